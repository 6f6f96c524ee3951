#include "session/commands.h"

#include "analysis/automatic_analysis.h"
#include "analysis/optimization.h"
#include "platform/parallel.h"
#include "session/pipeline.h"
#include "session/view_start.h"

namespace zor {

StageStatus openTest(const HostContext& host, const ProfileReader& profile, AnalysisState& state,
                     AnalysisUi& ui) {
  state.settings = loadSettings(profile);
  if (state.settings.threads > 0) setWorkerThreads(state.settings.threads);
  return startView(host, state, ui);
}

StageStatus loadTestData(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui) {
  return runPipeline(state, grouping, ui);
}

StageStatus switchWay(AnalysisState& state, int omaWay, GroupingDialog* grouping, AnalysisUi& ui) {
  state.spectra.omaWay = omaWay;
  return runPipeline(state, grouping, ui);
}

StageStatus autoAnalysis(AnalysisState& state, AnalysisUi& ui,
                         const std::function<void(const char* step)>& stepStarts) {
  if (stepStarts) stepStarts("automatic analysis");
  state.modes.modeCount = 0;
  ui.partChanged(StatePart::modes);
  const StageStatus found = runAutomaticAnalysis(state.inputs(), state.modes, state.fit,
                                                 state.stabilization, state.flags, ui);
  // A list to optimize exists now, even when STOP ends the command here, during the search.
  if (state.modes.modeCount > 0) state.flags.optimizationEnabled = 1;
  // The optimization clears STOP when it starts: one pressed during the search ends here.
  if (found.failedWithMessage() || state.flags.stopRequested != 0) return found;
  if (stepStarts) stepStarts("optimization");
  return runOptimization(state.inputs(), state.groups, state.modes, state.fit, state.flags, ui);
}

StageStatus optimizeModes(AnalysisState& state, AnalysisUi& ui) {
  state.flags.shapesCurrent = 0;
  return runOptimization(state.inputs(), state.groups, state.modes, state.fit, state.flags, ui);
}

StageStatus applyParameters(AnalysisState& state, const AnalyticalParameters& parameters,
                            AnalysisUi& ui) {
  storeParameters(parameters, state.settings);
  return rescreenModes(state.inputs(), state.modes, state.fit, state.flags, ui);
}

}  // namespace zor
