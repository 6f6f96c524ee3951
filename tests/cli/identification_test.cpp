// The identification stages on simulated tests: one PolyLSCF row, and the MIMO model with
// participation for the true poles.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/shape_fit.h"
#include "core/test_description.h"
#include "identification/polylscf.h"
#include "numerics/fft.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/band_choice.h"
#include "session/commands.h"
#include "session/pipeline.h"
#include "session/view_start.h"
#include "simulation/simulate.h"
#include "support/test_support.h"

namespace zor {
namespace {

struct TrueMode {
  double frequency, damping;
  bool inDefaultBand = true;
};

// A simulated test loaded as the window loads it, with every line but the ends in the band.
class LoadedTest {
 public:
  LoadedTest(const SimulationOptions& options, const char* name) {
    std::string error;
    EXPECT_EQ(simulateTest(options, dir_.path().string(), error), SimulationResult::written)
        << error;
    description_ = readTestDescription(dir_.file(std::string(name) + ".ini"), error);
    EXPECT_TRUE(description_) << error;
    state_ = std::make_unique<AnalysisState>();
    EXPECT_TRUE(openTest(description_->host, profile_, *state_, ui_).ok());
    EXPECT_EQ(loadTestData(*state_, nullptr, ui_).kind, StageStatus::Kind::done);
    selectAllLines(*state_);
    std::ifstream in(dir_.file("truth.json"));
    const nlohmann::json truth = nlohmann::json::parse(in);
    for (const auto& mode : truth["modes"])
      truth_.push_back({mode["frequency"].get<double>(), mode["damping"].get<double>(),
                        mode.value("inDefaultBand", true)});
  }
  AnalysisState& state() { return *state_; }
  HeadlessUi& ui() { return ui_; }
  const std::vector<TrueMode>& truth() const { return truth_; }

 private:
  testing::ScratchDir dir_;
  std::optional<TestDescription> description_;
  HeadlessUi ui_{nullptr};
  MemoryProfile profile_;
  std::unique_ptr<AnalysisState> state_;
  std::vector<TrueMode> truth_;
};

// The power function of the first stabilization row (no extra window): every record's
// spectrum, normalised to its energy and weighted by its mean square.
std::vector<double> powerFunction(const AnalysisState& state) {
  const int n = state.spectra.blockSize;
  std::vector<double> power(static_cast<size_t>(state.spectra.lineCount)), re(n), im(n);
  for (int row = 0; row < state.test.inputCount * state.spectra.pointCount; ++row) {
    double meanSquare = 0;
    for (int t = 0; t < n; ++t) {
      re[t] = state.spectra.timeResponses[row][t];
      im[t] = 0;
      meanSquare += re[t] * re[t];
    }
    meanSquare /= n;
    fftInPlace(re.data(), im.data(), n, -1);
    double energy = 0;
    for (int k = 0; k < state.spectra.lineCount; ++k) energy += re[k] * re[k] + im[k] * im[k];
    for (int k = 0; k < state.spectra.lineCount; ++k)
      power[k] += meanSquare * (re[k] * re[k] + im[k] * im[k]) / energy;
  }
  return power;
}

TEST(IdentificationOnSimulatedTests, OnePolyLscfRowHoldsEveryBeamMode) {
  LoadedTest test(SimulationOptions{}, "beam");
  AnalysisState& state = test.state();
  const std::vector<double> power = powerFunction(state);
  std::vector<double> frequency(200), damping(200);
  int count = 0;
  estimatePolyLscfPoles(state.inputs(), power.data(), frequency.data(), damping.data(), count, 100,
                        state.spectra.windowDecay, 200, state.test.reporter(test.ui()));
  ASSERT_GT(count, 0);
  ASSERT_EQ(test.truth().size(), 7u);
  for (const TrueMode& mode : test.truth()) {
    double closest = 1;
    for (int p = 0; p < count; ++p)
      closest = std::min(closest, std::fabs(frequency[p] / mode.frequency - 1));
    EXPECT_LT(closest, 0.005) << mode.frequency << " Hz";
  }
}

TEST(IdentificationOnSimulatedTests, PlateTruePolesGiveExactShapesWithTwoInputs) {
  SimulationOptions options;
  options.structure = SimulatedStructure::plate;
  options.modesAboveBand = false;  // exactly what the modal model can represent
  LoadedTest test(options, "plate");
  AnalysisState& state = test.state();
  ASSERT_EQ(state.test.inputCount, 2);
  ASSERT_GT(state.model.denominatorCount, 0);
  state.modes.modeCount = static_cast<int>(test.truth().size());
  ASSERT_EQ(state.modes.modeCount, 8);
  for (int m = 0; m < state.modes.modeCount; ++m) {
    state.modes.modeFrequency[m] = test.truth()[m].frequency;
    state.modes.modeDamping[m] = test.truth()[m].damping;
  }
  double errorF = 1, errorT = 1;
  EXPECT_TRUE(estimateParticipationMimo(
      state.inputs(), state.modes.modeCount, state.modes.modeFrequency.data(),
      state.modes.modeDamping.data(), state.fit,
      {state.fit.shapeRe, state.fit.shapeIm, errorF, errorT}, test.ui()));
  EXPECT_LT(errorF, 1e-6);
  EXPECT_LT(errorT, 1e-6);
}

// The free plate's exact FRFs hold, besides the 30 modes of its band, the modes above it, the
// nearest 1.5 % above the band's top. Started from the true poles, the optimization leaves
// every pole where it is when the fit has poles above the band; with the residual terms alone
// the misfit at the top drags the broad modes along, and the list loses some of them.
TEST(IdentificationOnSimulatedTests, FreePlatePolesStayWhereTheFitHasPolesAboveTheBand) {
  SimulationOptions options;
  options.structure = SimulatedStructure::freeplate;
  for (const int upper : {1, 0}) {
    SCOPED_TRACE(upper);
    LoadedTest test(options, "freeplate");
    AnalysisState& state = test.state();
    state.settings.upperResidualPoles = upper;
    std::vector<TrueMode> band;
    for (const TrueMode& mode : test.truth())
      if (mode.inDefaultBand) band.push_back(mode);
    ASSERT_EQ(band.size(), 30u);
    const double step = state.spectra.frequencyStep;
    state.band.selectRange(static_cast<int>(0.8 * band.front().frequency / step),
                           state.spectra.lineCount - 1);
    state.modes.modeCount = 0;
    for (const TrueMode& mode : band) state.modes.append(mode.frequency, mode.damping);

    ASSERT_TRUE(optimizeModes(state, test.ui()).ok());
    double worst = 0;
    for (const TrueMode& mode : band) {
      double nearest = 1;
      for (int m = 0; m < state.modes.modeCount; ++m)
        nearest = std::min(nearest, std::fabs(state.modes.modeFrequency[m] / mode.frequency - 1));
      worst = std::max(worst, nearest);
    }
    if (upper > 0) {
      EXPECT_EQ(state.modes.modeCount, 30);
      EXPECT_LT(worst, 1e-3);
      EXPECT_LT(state.fit.bestErrorF, 0.02);
    } else {
      EXPECT_TRUE(state.modes.modeCount < 30 || worst > 1e-3)
          << state.modes.modeCount << " modes, worst " << worst;
    }
  }
}

}  // namespace
}  // namespace zor
