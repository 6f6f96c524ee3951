#pragma once
// One headless analysis of a test, as `zor analyze` and the Python module run it: open the
// test, load the data of its way (or of the way chosen), select the band (the one given,
// else the one the pipeline proposed, else every line but the ends), then "Auto analysis"
// (or "Optimization" of the summary's list). The result files are written as by the window.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "core/stage_status.h"
#include "grouping/grouping_table.h"
#include "input/frf_file.h"
#include "platform/profile.h"

namespace zor {

struct AnalysisChoices {
  std::optional<int> omaWay;                      // default: the way view start chooses
  std::optional<std::pair<double, double>> band;  // Hz
  bool optimizeOnly = false;                      // optimize the summary's mode list
  bool permitInteraction = false;                 // the loop asks before every step
  // FRFs held in memory, analysed in the Classical way instead of the test's data files (the
  // test's folder still receives the result files).
  const FrfSetValues* frfs = nullptr;
};

// How a run ended. analysed: the analysis command ran and left modes; its status says whether
// it failed after finding them (the summary could not be written, say) and holds its
// warnings. stageFailed: opening the test or loading its data failed, after the stage's
// message. The other ends stop before any analysis, `why` saying why.
enum class AnalysisEnd { analysed, stageFailed, noData, emptyBand, noModeFound, noModeToOptimize };

struct AnalysisOutcome {
  AnalysisEnd end = AnalysisEnd::stageFailed;
  StageStatus status;  // of the last command: its warnings, or why it failed
  std::string why;     // for noData, emptyBand, noModeFound, noModeToOptimize
};

// stepStarts hears "view start", "pipeline", "automatic analysis" and "optimization" as each
// begins (the runner's --timings).
AnalysisOutcome runAnalysis(const HostContext& host, const ProfileReader& settings,
                            GroupingDialog* grouping, const AnalysisChoices& choices,
                            AnalysisState& state, AnalysisUi& ui,
                            const std::function<void(const char* step)>& stepStarts = {});

// The band LO … HI Hz as a drag over its lines would select it; false (and the band empty)
// when it holds no line of the data, with why saying so.
bool selectBandHz(AnalysisState& state, std::pair<double, double> band, std::string& why);

}  // namespace zor
