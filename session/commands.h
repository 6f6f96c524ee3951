#pragma once
// The user's commands, composed once: the window's controller, the runner, the UFF export and
// the tests call these and compose no stage of their own. Each runs on the caller's thread over
// a state the caller owns (the window runs them as jobs on its worker thread, under the state
// lock) and reports through ui; what follows a command (texts, pictures, an exit status) is
// the caller's.
//
// A command is one of the control panel's buttons, or opening a test:
//   openTest          the settings from the profile, then view start (the way probe, an earlier
//                     mode list); the window runs the pipeline a second later (timer 1), the
//                     runner at once through loadTestData or switchWay
//   loadTestData      the pipeline of the current way
//   loadFrfValues     the Classical way's pipeline on FRFs held in memory (the Python module)
//   switchWay         the way radios: the way, then the pipeline of that way
//   autoAnalysis      "Auto analysis": a new mode list, then its optimization
//   optimizeModes     "Optimization": the list there is, its shapes fitted anew, optimized
//   applyParameters   "Set parameters" accepted: the four values, then the list screened anew
//                     with them (the caller leaves the screening out while a stage runs)

#include <functional>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "core/stage_status.h"
#include "grouping/grouping_table.h"
#include "input/frf_file.h"
#include "platform/profile.h"

namespace zor {

// The settings from the profile, then view start for the host's test. Fails (after its
// message) only when view start cannot allocate its matrices.
StageStatus openTest(const HostContext& host, const ProfileReader& profile, AnalysisState& state,
                     AnalysisUi& ui);

// The pipeline of the current way: the data, the mode indicator, the MIMO model and, with a
// mode list, its shapes (see pipeline.h).
StageStatus loadTestData(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui);

// The Classical way's pipeline on FRFs held in memory instead of the test's files.
StageStatus loadFrfValues(AnalysisState& state, const FrfSetValues& values, AnalysisUi& ui);

// omaWay (0 Classical, 1 OMA), then its pipeline.
StageStatus switchWay(AnalysisState& state, int omaWay, GroupingDialog* grouping, AnalysisUi& ui);

// The mode list emptied and found anew by the automatic analysis in the band, then optimized
// and the results written. The optimization is left out when the search failed (its message
// shown) or STOP was pressed during it: the found list stands as it is. Returns the search's
// status then, else the optimization's. stepStarts, when given, hears "automatic analysis" and
// "optimization" as each begins (the runner's --timings).
StageStatus autoAnalysis(AnalysisState& state, AnalysisUi& ui,
                         const std::function<void(const char* step)>& stepStarts = {});

// The mode list there is, kept to the band and its shapes fitted anew, then optimized and the
// results written.
StageStatus optimizeModes(AnalysisState& state, AnalysisUi& ui);

// storeParameters, then the mode list screened anew with them (rescreenModes).
StageStatus applyParameters(AnalysisState& state, const AnalyticalParameters& parameters,
                            AnalysisUi& ui);

}  // namespace zor
