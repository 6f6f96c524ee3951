#pragma once
// What the stages and the window tell each other about the run: whether the user asked it to
// stop, and what the last stage left ready.

#include <atomic>
#include <string>

#include "platform/analysis_ui.h"

namespace zor {

struct RunFlags {
  std::atomic<int> stopRequested = 0;  // set by STOP while a stage runs, read by the stage
  int shapesCurrent = 0;               // the shapes fit the mode list and the band
  int resultsReady = 0;
  // Ask "Continue?" after every optimization step; the window's check box sets it while a
  // stage runs.
  std::atomic<int> permitInteraction = 1;
  int classicalAvailable = 1;   // the test has an FRF set
  int optimizationEnabled = 1;  // off at start when no earlier modal summary opens
  std::string progressCaption;
};

// Shows progressCaption, followed by a line break and detail when there is one.
inline void showProgress(AnalysisUi& ui, const RunFlags& flags, const std::string& detail = {}) {
  ui.showProgress(detail.empty() ? flags.progressCaption : flags.progressCaption + "\n" + detail);
}

}  // namespace zor
