#pragma once
// The analysis state: everything the stages share, as parts that each keep their own
// invariants. The window's analysis view owns one; the runner and the tests make their own,
// and view start fills its test identity from the host; the owner loads the settings.
// A stage takes the parts it reads as const& (most read them together as a StageInputs) and
// the parts it writes as &.

#include "core/band.h"
#include "core/measurement_groups.h"
#include "core/modal_fit.h"
#include "core/mode_quality.h"
#include "core/modes.h"
#include "core/run_flags.h"
#include "core/settings.h"
#include "core/spectra.h"
#include "core/stabilization.h"
#include "core/test_identity.h"
#include "platform/analysis_ui.h"

namespace zor {

// What the analysis stages read and never write: the test, the settings, the data set with
// its models, and the band.
struct StageInputs {
  const TestIdentity& test;
  const Settings& settings;
  const Spectra& spectra;
  const SpectraModel& model;
  const Band& band;
  // The fit's placed poles above the band, or none: the fixed ones (upperResidualPolesOf).
  const UpperPoles* upperPoles = nullptr;

  int inputCount() const { return test.inputCount; }
  int rowCount() const { return test.inputCount * spectra.pointCount; }
  const char* text(const char* english, const char* chinese) const {
    return test.text(english, chinese);
  }
  // Whether the records' summed power at line lies below noiseFloorFactor times their summed
  // noise floor: no mode can be told from the noise there. Never with the factor 0 or without
  // a noise floor.
  bool noModeAt(int line) const {
    const double factor = settings.noiseFloorFactor;
    if (!(factor > 0) || line < 0 || line >= static_cast<int>(model.lineNoise.size()) ||
        line >= static_cast<int>(model.linePower.size()))
      return false;
    return model.linePower[static_cast<size_t>(line)] <
           factor * model.lineNoise[static_cast<size_t>(line)];
  }
};

// The weight of record row in the noise floor's sums (SpectraModel::recordWeight): 1 without
// weights.
inline double recordWeight(const StageInputs& data, int row) {
  const std::vector<double>& weights = data.model.recordWeight;
  return row >= 0 && row < static_cast<int>(weights.size()) ? weights[static_cast<size_t>(row)]
                                                            : 1.0;
}

struct AnalysisState {
  AnalysisState() = default;
  AnalysisState(const AnalysisState&) = delete;
  AnalysisState& operator=(const AnalysisState&) = delete;

  StageInputs inputs() const { return {test, settings, spectra, model, band, &fit.upperPoles}; }

  TestIdentity test;
  Settings settings;
  Spectra spectra;
  SpectraModel model;
  Band band;
  Modes modes;
  ModalFit fit;
  ModeQualities quality;  // of the list as the last command left it
  Stabilization stabilization;
  MeasurementGroups groups;
  RunFlags flags;
};

// Sizes the band, the spectra and the fit arrays for the spectra's geometry.
bool allocAnalysisArrays(AnalysisState& state);

}  // namespace zor
