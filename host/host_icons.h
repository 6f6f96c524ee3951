#pragma once
// zorhost's icons, drawn rather than shipped as files: the application's (also the icon the
// module's views draw beside their plots, resource 996) and the compare view's (resource 135,
// on its printed pages and pictures).

#include <QIcon>

namespace zor {

// A measured frequency response with two resonance peaks, on blue.
QIcon applicationIcon();
// A beam bending in its second mode over its rest line, on green.
QIcon compareIcon();

}  // namespace zor
