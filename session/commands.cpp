/*
 * Carries out the commands that act on an AnalysisState: opening and loading a test, finding,
 * optimizing, rescreening and editing modes, and setting band and threshold. openTest comes first
 * and a load second, since the analysis commands work on the settings and spectra these leave in
 * state. Commands that fit, optimize or rescreen the list finish in assessed, which brings
 * state.quality in line with it. The edits check their arguments before touching the list, then
 * share fitEditedList.
 */
#include "session/commands.h"

#include <algorithm>
#include <cmath>

#include "analysis/automatic_analysis.h"
#include "analysis/mode_quality.h"
#include "analysis/optimization.h"
#include "analysis/shape_fit.h"
#include "platform/parallel.h"
#include "session/pipeline.h"
#include "session/view_start.h"

namespace zor {
namespace {

// The list as a command leaves it, assessed (analysis/mode_quality.h).
StageStatus assessed(AnalysisState& state, StageStatus status) {
  assessModes(state.inputs(), state.modes, state.fit, state.stabilization, state.quality);
  return status;
}

}  // namespace

StageStatus openTest(const HostContext& host, const ProfileReader& profile, AnalysisState& state,
                     AnalysisUi& ui) {
  state.settings = loadSettings(profile);
  // Without a positive count the worker threads stay as the caller set them.
  if (state.settings.threads > 0) setWorkerThreads(state.settings.threads);
  return startView(host, state, ui);
}

StageStatus loadTestData(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui) {
  return runPipeline(state, grouping, ui);
}

StageStatus loadFrfValues(AnalysisState& state, const FrfSetValues& values, AnalysisUi& ui) {
  return runPipelineOnFrfs(state, values, ui);
}

StageStatus switchWay(AnalysisState& state, int omaWay, GroupingDialog* grouping, AnalysisUi& ui) {
  state.spectra.omaWay = omaWay;
  return runPipeline(state, grouping, ui);
}

StageStatus autoAnalysis(AnalysisState& state, AnalysisUi& ui,
                         const std::function<void(const char* step)>& stepStarts) {
  if (stepStarts) stepStarts("automatic analysis");
  // The old list is emptied and the display told before the search, so a search that finds nothing
  // leaves no earlier modes behind. runAnalysis relies on this when it reads modeCount == 0 as no
  // mode found.
  state.modes.modeCount = 0;
  ui.partChanged(StatePart::modes);
  const StageStatus found = runAutomaticAnalysis(state.inputs(), state.modes, state.fit,
                                                 state.stabilization, state.flags, ui);
  // A list to optimize exists now, even when STOP ends the command here, during the search.
  if (state.modes.modeCount > 0) state.flags.optimizationEnabled = 1;
  // The optimization clears STOP when it starts: one pressed during the search ends here.
  if (found.failedWithMessage() || state.flags.stopRequested != 0) return assessed(state, found);
  if (stepStarts) stepStarts("optimization");
  StageStatus optimized =
      runOptimization(state.inputs(), state.groups, state.modes, state.fit, state.flags, ui);
  if (stepStarts) stepStarts("assessment");
  return assessed(state, std::move(optimized));
}

StageStatus optimizeModes(AnalysisState& state, AnalysisUi& ui) {
  state.flags.shapesCurrent = 0;
  return assessed(state, runOptimization(state.inputs(), state.groups, state.modes, state.fit,
                                         state.flags, ui));
}

StageStatus applyParameters(AnalysisState& state, const AnalyticalParameters& parameters,
                            AnalysisUi& ui) {
  // Stored first, since the rescreening gets the new values through state.inputs().
  storeParameters(parameters, state.settings);
  return assessed(state, rescreenModes(state.inputs(), state.modes, state.fit, state.flags, ui));
}

namespace {

// The list's shapes and errors for the list as it is now; a list without data or without
// modes is only shown.
StageStatus fitEditedList(AnalysisState& state, AnalysisUi& ui) {
  ui.partChanged(StatePart::modes);
  state.flags.shapesCurrent = 0;
  if (state.modes.modeCount > 0) state.flags.optimizationEnabled = 1;
  // Fitting needs modes, loaded spectra and a band sized to the same number of lines. Otherwise
  // the edit stands, nothing is fitted or assessed, and the command still succeeds.
  if (state.modes.modeCount == 0 || !state.spectra.loaded() ||
      state.band.lineCount() != state.spectra.lineCount)
    return StageStatus::done();
  state.flags.progressCaption = state.test.text("Get initial shape", "得到初始的振型");
  showProgress(ui, state.flags);
  fitModeList(state.inputs(), state.modes, state.fit, state.flags, ui);
  ui.showProgress(state.test.text("Mode list edited", "模态列表已修改"));
  return assessed(state, StageStatus::done());
}

}  // namespace

StageStatus addMode(AnalysisState& state, double frequency, double damping, AnalysisUi& ui) {
  Modes& modes = state.modes;
  // The comparisons are negated so that NaN, for which they are false, is refused as well. A
  // damping of 0 is accepted, 1 is not.
  if (!(frequency > 0) || !std::isfinite(frequency) || !(damping >= 0) || !(damping < 1))
    return failWith(ui, state.test.text("This pole is no mode.", "该极点不是模态。"));
  if (modes.full())
    return failWith(ui, state.test.text("The mode list is full.", "模态列表已满。"));
  // Searches for the insertion point from the end; a mode of equal frequency stays ahead of the
  // new one. Adding 20 Hz to 10 and 30 Hz gives at = 1.
  int at = modes.modeCount;
  while (at > 0 && modes.modeFrequency[static_cast<size_t>(at - 1)] > frequency) --at;
  modes.append(frequency, damping);
  // append put the new mode last, and each rotation moves that last entry to at and shifts the
  // ones behind it up by one: 10, 30, 20 becomes 10, 20, 30. The three arrays must be turned
  // alike, or frequency, damping and energy would no longer belong to the same mode.
  std::rotate(modes.modeFrequency.begin() + at, modes.modeFrequency.begin() + modes.modeCount - 1,
              modes.modeFrequency.begin() + modes.modeCount);
  std::rotate(modes.modeDamping.begin() + at, modes.modeDamping.begin() + modes.modeCount - 1,
              modes.modeDamping.begin() + modes.modeCount);
  std::rotate(modes.modeEnergy.begin() + at, modes.modeEnergy.begin() + modes.modeCount - 1,
              modes.modeEnergy.begin() + modes.modeCount);
  return fitEditedList(state, ui);
}

StageStatus addModeFromPole(AnalysisState& state, int row, int index, AnalysisUi& ui) {
  const StabilizationDiagram& diagram = state.stabilization.diagram;
  // The row is also held against the rows the table really has, which may be fewer than
  // stabilizationRows. The row tests stand first so that poleCount is not read with a row out of
  // range.
  if (row < 0 || row >= stabilizationRows || row >= diagram.frequency.rows() || index < 0 ||
      index >= std::min(diagram.poleCount[static_cast<size_t>(row)], diagram.capacity))
    return failWith(ui, state.test.text("There is no such pole.", "没有这个极点。"));
  return addMode(state, diagram.frequency[row][index], diagram.damping[row][index], ui);
}

StageStatus addModeFromColumn(AnalysisState& state, double frequency, double tolerance,
                              AnalysisUi& ui) {
  const ColumnPole column = columnPole(state.stabilization, frequency, tolerance);
  if (column.poles == 0)
    return failWith(ui, state.test.text("There is no pole here.", "此处没有极点。"));
  return addMode(state, column.frequency, column.damping, ui);
}

StageStatus changeMode(AnalysisState& state, int index, double frequency, double damping,
                       AnalysisUi& ui) {
  if (index < 0 || index >= state.modes.modeCount)
    return failWith(ui, state.test.text("There is no such mode.", "没有这个模态。"));
  if (!(frequency > 0) || !std::isfinite(frequency) || !(damping >= 0) || !(damping < 1))
    return failWith(ui, state.test.text("This pole is no mode.", "该极点不是模态。"));
  state.modes.modeFrequency[static_cast<size_t>(index)] = frequency;
  state.modes.modeDamping[static_cast<size_t>(index)] = damping;
  return fitEditedList(state, ui);
}

StageStatus removeMode(AnalysisState& state, int index, AnalysisUi& ui) {
  if (index < 0 || index >= state.modes.modeCount)
    return failWith(ui, state.test.text("There is no such mode.", "没有这个模态。"));
  state.modes.erase(index);
  return fitEditedList(state, ui);
}

StageStatus setBand(AnalysisState& state, double low, double high, AnalysisUi& ui) {
  const double step = state.spectra.frequencyStep;
  const int lines = state.band.lineCount();
  if (low > high) std::swap(low, high);
  // The lines are worked out in double and kept to the spectrum before they become integers.
  const double first = std::max(std::ceil(low / step - 1e-9), 1.0);
  const double last = std::min(std::floor(high / step + 1e-9), lines - 2.0);
  // A zero step is caught after the divisions, which is fine in double, and a NaN limit fails
  // first <= last. The band has not been touched yet, so a refusal keeps the earlier one.
  if (lines < 3 || !(step > 0) || !(first <= last))
    return failWith(ui, state.test.text("No line lies in this band.", "该频段内没有谱线。"));
  const int from = static_cast<int>(first);
  const int to = static_cast<int>(last);
  state.band.selectRange(from, to + 1);
  state.flags.shapesCurrent = 0;
  ui.partChanged(StatePart::band);
  return StageStatus::done();
}

void setThreshold(AnalysisState& state, double threshold) {
  const SettingSpec& spec = settingNamed("mifThreshHold");
  // A value that is not finite becomes the lower limit, because std::clamp would let NaN through.
  // The mode list is not screened again here.
  state.settings.mifThreshold =
      std::isfinite(threshold) ? std::clamp(threshold, spec.lower, spec.upper) : spec.lower;
}

ColumnPole columnPole(const Stabilization& stabilization, double frequency, double tolerance) {
  const StabilizationDiagram& diagram = stabilization.diagram;
  ColumnPole stable, any;
  if (diagram.capacity <= 0 || diagram.frequency.rows() < stabilizationRows) return {};
  for (int row = 0; row < stabilizationRows; ++row) {
    const int count = std::min(diagram.poleCount[static_cast<size_t>(row)], diagram.capacity);
    int nearest = -1;
    for (int k = 0; k < count; ++k) {
      const double distance = std::abs(diagram.frequency[row][k] - frequency);
      // The strict comparison keeps the first of two equally near poles.
      if (distance <= tolerance &&
          (nearest < 0 || distance < std::abs(diagram.frequency[row][nearest] - frequency)))
        nearest = k;
    }
    if (nearest < 0) continue;
    // A marked pole counts in both sums; for the others the null entry leaves stable alone.
    for (ColumnPole* sums : {&any, diagram.mark[row][nearest] == 2 ? &stable : nullptr}) {
      if (sums == nullptr) continue;
      sums->frequency += diagram.frequency[row][nearest];
      sums->damping += diagram.damping[row][nearest];
      ++sums->poles;
    }
  }
  ColumnPole column = stable.poles > 0 ? stable : any;
  if (column.poles > 0) {
    column.frequency /= column.poles;
    column.damping /= column.poles;
  }
  return column;
}

}  // namespace zor
