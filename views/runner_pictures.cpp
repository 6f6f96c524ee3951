// The runner's picture writer: the views' drawing on Qt's offscreen platform, in an
// application made for the pictures alone.

#include <QGuiApplication>
#include <clocale>
#include <memory>

#include "session/picture_writer.h"
#include "views/view_pictures.h"

namespace zor {
namespace {

bool writeOffscreen(const AnalysisState& state, const std::string& folder, std::FILE* log) {
  std::unique_ptr<QGuiApplication> application;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 3;
    static char name[] = "zor", platform[] = "-platform", offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    application = std::make_unique<QGuiApplication>(argc, argv);
    // Qt took the locale from the environment; the engine reads and writes numbers in "C".
    std::setlocale(LC_NUMERIC, "C");
  }
  return writeViewPictures(state, folder, log);
}

}  // namespace

PictureWriter linkedPictureWriter() { return &writeOffscreen; }

}  // namespace zor
