#include "session/picture_writer.h"

namespace zor {

// Built without the views: the runner draws no pictures.
PictureWriter linkedPictureWriter() { return nullptr; }

}  // namespace zor
