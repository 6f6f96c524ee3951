#include "session/pipeline.h"

#include <algorithm>

#include "analysis/shape_fit.h"
#include "grouping/reference_groups.h"
#include "identification/denominator_model.h"
#include "identification/mode_indicator.h"
#include "identification/noise_floor.h"
#include "input/frf_file.h"
#include "input/half_spectra.h"
#include "session/band_choice.h"

namespace zor {
namespace {

// Half spectra that neither exist nor can be computed leave nothing to analyse.
Load computedIfAbsent(Load load) { return load == Load::absent ? Load::refused : load; }

Load loadOma(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui) {
  ui.showProgress(state.test.text("Load reference data!", "调入参考点数据!"));
  const Load groups = loadReferenceGroups(state.test, state.groups, grouping, ui);
  ui.partChanged(StatePart::groups);
  if (groups == Load::refused) return Load::refused;
  if (groups == Load::absent)
    ui.showProgress(state.test.text("Input reference data!", "输入参考点数据!"));
  state.spectra.pointCount = state.groups.groupedPointCount;
  // A cancelled form leaves no usable grouping (groupCount 0), although the one-group form
  // has counted the test's points already: there are no point names to load.
  if (state.groups.groupedPointCount == 0 || state.groups.groupCount == 0) return Load::absent;
  Load spectra = readHalfSpectra(state.test, state.groups, state.spectra, state.model, ui);
  if (spectra == Load::absent)
    spectra = computeHalfSpectra(state.test, state.groups, state.spectra, state.model, ui);
  return computedIfAbsent(spectra);
}

// The band and the fit take the geometry of a newly loaded data set.
bool sizeForData(AnalysisState& state) {
  return state.band.reset(state.spectra.lineCount) &&
         allocFitArrays(state.fit, state.spectra, state.test.inputCount);
}

// With one input the band lies 20 lines around the modes.
void selectBandAroundModes(AnalysisState& state) {
  const auto [first, end] =
      bandAroundModes(state.modes, state.spectra.frequencyStep, state.spectra.lineCount);
  state.band.selectRange(first, end);
}

// What follows loading the data: the models of a newly loaded set, the shapes of a mode list,
// the prompt for the band.
StageStatus prepareData(AnalysisState& state, Load loaded, AnalysisUi& ui) {
  if (loaded == Load::failed) state.modes.modeCount = 0;
  if (loaded == Load::refused || loaded == Load::failed)
    return StageStatus::failed("the data could not be loaded");

  if (loaded == Load::loaded) {
    if (!sizeForData(state)) {
      state.modes.modeCount = 0;
      return failWith(ui, "out of memory");
    }
    ui.partChanged(StatePart::data);
    ui.partChanged(StatePart::band);
    const StageStatus indicator = computeMultivariateMif(
        state.test, state.spectra, state.spectra.omaWay, state.model.mifTable, ui);
    if (!indicator.ok()) return indicator;
    estimateNoiseFloor(state.spectra, state.test.inputCount * state.spectra.pointCount,
                       state.spectra.omaWay == 0 && state.settings.noiseFloorFactor > 0,
                       state.model);
    if (state.test.inputCount > 1 &&
        !buildDenominatorModel(state.test, state.spectra, state.band, state.model, state.flags, ui))
      return failWith(ui, "No effective data");
  }

  if (state.modes.modeCount > 0) {
    ui.partChanged(StatePart::modes);
    // Shapes need spectra: a mode list without a loaded data set is only listed.
    if (state.spectra.loaded()) {
      if (state.test.inputCount == 1) selectBandAroundModes(state);
      ui.partChanged(StatePart::band);
      state.flags.progressCaption = state.test.text("Get initial shape", "得到初始的振型");
      showProgress(ui, state.flags);
      fitModeList(state.inputs(), state.modes, state.fit, state.flags, ui);
    }
  }

  state.flags.resultsReady = 1;
  ui.showProgress(state.test.text("\nChoosed frequency district for analysis please!",
                                  "\n请选择分析频率区间！"));
  ui.partChanged(StatePart::flags);
  return StageStatus::done();
}

}  // namespace

StageStatus runPipeline(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui) {
  Load loaded = Load::absent;
  if (state.spectra.omaWay == 0) loaded = readFrfSet(state.test, state.spectra, state.model, ui);
  if (state.spectra.omaWay == 1) loaded = loadOma(state, grouping, ui);
  return prepareData(state, loaded, ui);
}

StageStatus runPipelineOnFrfs(AnalysisState& state, const FrfSetValues& values, AnalysisUi& ui) {
  state.spectra.omaWay = 0;
  state.flags.classicalAvailable = 1;
  return prepareData(state, placeFrfSet(state.test, values, state.spectra, state.model, ui), ui);
}

}  // namespace zor
