#include "session/pipeline.h"

#include <algorithm>

#include "analysis/shape_fit.h"
#include "grouping/reference_groups.h"
#include "identification/denominator_model.h"
#include "identification/mode_indicator.h"
#include "identification/noise_floor.h"
#include "input/frf_reader.h"
#include "input/half_spectra.h"
#include "session/band_choice.h"

namespace zor {
namespace {

enum class Loaded { data, nothing, refused, failed };

Loaded loadClassical(AnalysisState& view, AnalysisUi& ui) {
  switch (readFrfSet(view.test, view.spectra, view.model, ui)) {
    case FrfLoad::loaded:
      return Loaded::data;
    case FrfLoad::noSet:
      return Loaded::nothing;
    case FrfLoad::refused:
      return Loaded::refused;
    case FrfLoad::failed:
      break;
  }
  return Loaded::failed;
}

Loaded fromHalfSpectra(HalfSpectraLoad load) {
  switch (load) {
    case HalfSpectraLoad::loaded:
      return Loaded::data;
    case HalfSpectraLoad::absent:
    case HalfSpectraLoad::refused:
      return Loaded::refused;
    case HalfSpectraLoad::failed:
      break;
  }
  return Loaded::failed;
}

Loaded loadOma(AnalysisState& view, GroupingDialog* grouping, AnalysisUi& ui) {
  ui.showProgress(view.test.text("Load reference data!", "调入参考点数据!"));
  const GroupsLoad groups = loadReferenceGroups(view.test, view.groups, grouping, ui);
  ui.partChanged(StatePart::groups);
  if (groups == GroupsLoad::refused) return Loaded::refused;
  if (groups == GroupsLoad::notAvailable)
    ui.showProgress(view.test.text("Input reference data!", "输入参考点数据!"));
  view.spectra.pointCount = view.groups.groupedPointCount;
  // A cancelled form leaves no usable grouping (groupCount 0), although the one-group form
  // has counted the test's points already: there are no point names to load.
  if (view.groups.groupedPointCount == 0 || view.groups.groupCount == 0) return Loaded::nothing;
  HalfSpectraLoad spectra = readHalfSpectra(view.test, view.groups, view.spectra, view.model, ui);
  if (spectra == HalfSpectraLoad::absent)
    spectra = computeHalfSpectra(view.test, view.groups, view.spectra, view.model, ui);
  return fromHalfSpectra(spectra);
}

// The band and the fit take the geometry of a newly loaded data set.
bool sizeForData(AnalysisState& view) {
  return view.band.reset(view.spectra.lineCount) &&
         allocFitArrays(view.fit, view.spectra, view.test.inputCount);
}

// With one input the band lies 20 lines around the modes.
void selectBandAroundModes(AnalysisState& view) {
  const auto [first, end] =
      bandAroundModes(view.modes, view.spectra.frequencyStep, view.spectra.lineCount);
  view.band.selectRange(first, end);
}

StageStatus stop(AnalysisState& view, StageStatus status) {
  view.flags.busy = 0;
  return status;
}

}  // namespace

StageStatus runPipeline(AnalysisState& view, GroupingDialog* grouping, AnalysisUi& ui) {
  // A second run must not free the arrays under this one.
  if (view.flags.busy != 0) return StageStatus::busy();
  view.flags.busy = 1;

  Loaded loaded = Loaded::nothing;
  if (view.flags.omaWay == 0) loaded = loadClassical(view, ui);
  if (view.flags.omaWay == 1) loaded = loadOma(view, grouping, ui);
  if (loaded == Loaded::failed) view.modes.modeCount = 0;
  if (loaded == Loaded::refused || loaded == Loaded::failed)
    return stop(view, StageStatus::failed("the data could not be loaded"));

  if (loaded == Loaded::data) {
    view.spectra.halfSpectra = view.flags.omaWay != 0;
    if (!sizeForData(view)) {
      view.modes.modeCount = 0;
      return stop(view, failWith(ui, "out of memory"));
    }
    ui.partChanged(StatePart::data);
    ui.partChanged(StatePart::band);
    const StageStatus indicator =
        computeMultivariateMif(view.test, view.spectra, view.flags.omaWay, view.model.mifTable, ui);
    if (!indicator.ok()) return stop(view, indicator);
    estimateNoiseFloor(view.spectra, view.test.inputCount * view.spectra.pointCount,
                       view.flags.omaWay == 0 && view.settings.noiseFloorFactor > 0, view.model);
    if (view.test.inputCount > 1 &&
        !buildDenominatorModel(view.test, view.spectra, view.band, view.model, view.flags, ui))
      return stop(view, failWith(ui, "No effective data"));
  }

  if (view.modes.modeCount > 0) {
    ui.partChanged(StatePart::modes);
    // Shapes need spectra: a mode list without a loaded data set is only listed.
    if (view.spectra.loaded()) {
      if (view.test.inputCount == 1) selectBandAroundModes(view);
      ui.partChanged(StatePart::band);
      view.flags.progressCaption = view.test.text("Get initial shape", "得到初始的振型");
      showProgress(ui, view.flags);
      fitModeList(view.data(), view.modes, view.fit, view.flags, ui);
    }
  }

  view.flags.resultsReady = 1;
  ui.showProgress(view.test.text("\nChoosed frequency district for analysis please!",
                                 "\n请选择分析频率区间！"));
  ui.partChanged(StatePart::flags);
  view.flags.busy = 0;
  return StageStatus::done();
}

}  // namespace zor
