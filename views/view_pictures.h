#pragma once
// The pictures of a finished analysis without a window, for `zor analyze --pictures DIR`:
// the analysis view, the compare view (first point, first input, log style, the window of
// the band) and, after a stabilization diagram, the stabilization page, each as the 1-bit
// BMP a pane saves and as a PNG in the screen colours, drawn by the panes' own code. Needs a
// Qt application (the runner makes one on the offscreen platform).

#include <cstdio>
#include <string>
#include <vector>

namespace zor {

struct AnalysisState;

// Writes the pictures into folder (made when missing), named like the panes' default
// picture files after the test's label ("plate#Optimization.bmp", "plate#Compare.png", …),
// and names each file written on log. false after a message on log when a file cannot be
// written.
bool writeViewPictures(const AnalysisState& state, const std::string& folder, std::FILE* log,
                       std::vector<std::string>* written = nullptr);

}  // namespace zor
