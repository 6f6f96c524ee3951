#include "analysis/mode_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/mode_shapes.h"
#include "analysis/pole_refinement.h"
#include "tests/analysis/shape_fixture.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::ShapeFixture;
using testing::TestMode;

TEST(ModeQuality, PhaseCollinearityAndMeanPhaseDeviation) {
  struct Case {
    std::vector<Complex> shape;
    double mpc, mpd;
  };
  const Complex turn = std::polar(2.0, 1.1);
  const double pi = std::numbers::pi;
  const std::vector<Case> cases = {
      {{{1, 0}, {-2, 0}, {0.5, 0}}, 1.0, 0.0},          // a real mode
      {{turn, -2.0 * turn, 0.5 * turn}, 1.0, 0.0},      // the same, turned
      {{{1, 0}, std::polar(1.0, pi / 6)}, 0.75, 15.0},  // 30° apart: 15° each way
      {{{1, 0}, {0, 1}}, 0.0, 45.0},                    // in quadrature
      {{{3, 0}, {0, 1}}, 0.64, 22.5},                   // weighted by magnitude
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(modalPhaseCollinearity(c.shape), c.mpc, 1e-12);
    EXPECT_NEAR(meanPhaseDeviation(c.shape), c.mpd, 1e-9);
  }
  EXPECT_TRUE(std::isnan(modalPhaseCollinearity({{0, 0}})));
  EXPECT_TRUE(std::isnan(meanPhaseDeviation({})));
}

double deviation(const std::vector<double>& values) {
  double mean = 0, sum = 0;
  for (double v : values) mean += v / values.size();
  for (double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / (values.size() - 1));
}

double rms(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v * v / values.size();
  return std::sqrt(sum);
}

struct SpreadCase {
  const char* name;
  int inputs;
  std::vector<TestMode> modes;
};

// The predicted σ of frequency, damping and a point's modal constant against the spread of the
// estimates over noise seeds: records of unequal noise (one four times another), the poles
// refined from the true ones to convergence for every seed.
class PoleUncertainty : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(PoleUncertainty, PredictedDeviationsMatchTheSpreadOverNoiseSeeds) {
  const SpreadCase& param = GetParam();
  constexpr int points = 6, seeds = 60;
  const int n = static_cast<int>(param.modes.size());
  std::mt19937 random(testing::testSeed());
  std::normal_distribution<double> normal;
  std::vector<std::vector<double>> frequencies(n), dampings(n), sigmaF(n), sigmaZ(n);
  // Point 1's modal constant of every input.
  std::vector<std::vector<std::vector<double>>> magnitudes(param.inputs), sigmaA(param.inputs);
  for (int i = 0; i < param.inputs; ++i) magnitudes[i].resize(n), sigmaA[i].resize(n);
  for (int seed = 0; seed < seeds; ++seed) {
    ShapeFixture fixture(param.inputs, points, 513, 0.1);
    ASSERT_TRUE(fixture.ok);
    fixture.synthesize(param.modes);
    fixture.selectBand(40, 260);
    AnalysisState& state = *fixture.state;
    for (int row = 0; row < fixture.rows(); ++row) {
      const double level = 2e-3 * (1 + row % 4);
      for (int k = 0; k < state.spectra.lineCount; ++k) {
        state.spectra.frfRe[row][k] += level * normal(random);
        state.spectra.frfIm[row][k] += level * normal(random);
      }
    }
    double* f = state.modes.modeFrequency.data();
    double* z = state.modes.modeDamping.data();
    for (int step = 0; step < 6; ++step) {
      ASSERT_TRUE(estimateModeShapes(state.inputs(), n, f, z, state.fit, currentShapes(state.fit),
                                     fixture.ui));
      ASSERT_TRUE(refinePoles(state.inputs(), state.fit, n, {}, f, z, fixture.ui));
    }
    ASSERT_TRUE(estimateModeShapes(state.inputs(), n, f, z, state.fit, currentShapes(state.fit),
                                   fixture.ui));
    ModeQualities quality;
    ASSERT_TRUE(estimatePoleUncertainty(state.inputs(), state.modes, state.fit, quality));
    for (int r = 0; r < n; ++r) {
      frequencies[r].push_back(f[r]);
      dampings[r].push_back(z[r]);
      sigmaF[r].push_back(quality.modes[r].sigmaFrequency);
      sigmaZ[r].push_back(quality.modes[r].sigmaDamping);
      ASSERT_EQ(quality.modes[r].sigmaShape.size(), static_cast<size_t>(fixture.rows()));
      for (int i = 0; i < param.inputs; ++i) {
        const int row = i * points + 1;
        magnitudes[i][r].push_back(
            std::hypot(state.fit.shapeRe[row][r], state.fit.shapeIm[row][r]));
        sigmaA[i][r].push_back(quality.modes[r].sigmaShape[row]);
      }
    }
  }
  for (int r = 0; r < n; ++r) {
    const double ratioF = rms(sigmaF[r]) / deviation(frequencies[r]);
    const double ratioZ = rms(sigmaZ[r]) / deviation(dampings[r]);
    for (int i = 0; i < param.inputs; ++i) {
      const double ratioA = rms(sigmaA[i][r]) / deviation(magnitudes[i][r]);
      EXPECT_GT(ratioA, 0.7) << "mode " << r << ", input " << i << ", seed " << testing::testSeed();
      EXPECT_LT(ratioA, 1.4) << "mode " << r << ", input " << i << ", seed " << testing::testSeed();
    }
    EXPECT_GT(ratioF, 0.7) << "mode " << r << ", seed " << testing::testSeed();
    EXPECT_LT(ratioF, 1.4) << "mode " << r << ", seed " << testing::testSeed();
    EXPECT_GT(ratioZ, 0.7) << "mode " << r << ", seed " << testing::testSeed();
    EXPECT_LT(ratioZ, 1.4) << "mode " << r << ", seed " << testing::testSeed();
  }
}

// Half spectra: their error is told by the spread over batches (Spectra::spreadRe/Im), here
// B batches of known noise whose mean is added to the model. Noise through the modes (a share
// of the response itself, as a spectral estimate's error) is what the fit's residual cannot
// show: the poles take much of it up.
struct BatchCase {
  const char* name;
  bool throughModes;
};

class BatchSpread : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchSpread, PredictedDeviationsMatchTheSpreadOverNoiseSeeds) {
  constexpr int points = 6, seeds = 60, batches = 8;
  const std::vector<Complex> one = {{1, 0}, {0.8, 0}, {0.3, 0}, {-0.4, 0}, {-0.9, 0}, {-1, 0}};
  const std::vector<Complex> two = {{0.5, 0}, {-0.7, 0}, {-1, 0}, {-0.6, 0}, {0.4, 0}, {1, 0}};
  const std::vector<TestMode> modes = {{10, 0.01, one}, {18, 0.02, two}};
  const int n = static_cast<int>(modes.size());
  std::mt19937 random(testing::testSeed());
  std::normal_distribution<double> normal;
  std::vector<std::vector<double>> frequencies(n), dampings(n), sigmaF(n), sigmaZ(n);
  for (int seed = 0; seed < seeds; ++seed) {
    ShapeFixture fixture(1, points, 513, 0.1);
    ASSERT_TRUE(fixture.ok);
    fixture.synthesize(modes);
    fixture.selectBand(40, 260);
    AnalysisState& state = *fixture.state;
    Spectra& spectra = state.spectra;
    spectra.omaWay = 1;
    ModeQualities quality;
    EXPECT_FALSE(estimatePoleUncertainty(state.inputs(), state.modes, state.fit, quality));
    for (int b = 0; b < batches; ++b) {
      spectra.spreadRe.push_back(allocMatrix(fixture.rows(), spectra.lineCount));
      spectra.spreadIm.push_back(allocMatrix(fixture.rows(), spectra.lineCount));
    }
    for (int row = 0; row < fixture.rows(); ++row)
      for (int k = 0; k < spectra.lineCount; ++k) {
        const Complex model(spectra.frfRe[row][k], spectra.frfIm[row][k]);
        std::vector<Complex> noise(batches);
        Complex mean;
        for (Complex& value : noise) {
          value = Complex(normal(random), normal(random)) *
                  (GetParam().throughModes ? 0.05 * model : Complex(4e-3, 0));
          mean += value / static_cast<double>(batches);
        }
        spectra.frfRe[row][k] += mean.real();
        spectra.frfIm[row][k] += mean.imag();
        for (int b = 0; b < batches; ++b) {
          const Complex spread = (noise[b] - mean) / std::sqrt(batches * (batches - 1.0));
          spectra.spreadRe[b][row][k] = spread.real();
          spectra.spreadIm[b][row][k] = spread.imag();
        }
      }
    double* f = state.modes.modeFrequency.data();
    double* z = state.modes.modeDamping.data();
    for (int step = 0; step < 12; ++step) {
      ASSERT_TRUE(estimateModeShapes(state.inputs(), n, f, z, state.fit, currentShapes(state.fit),
                                     fixture.ui));
      ASSERT_TRUE(refinePoles(state.inputs(), state.fit, n, {}, f, z, fixture.ui));
    }
    ASSERT_TRUE(estimateModeShapes(state.inputs(), n, f, z, state.fit, currentShapes(state.fit),
                                   fixture.ui));
    ASSERT_TRUE(estimatePoleUncertainty(state.inputs(), state.modes, state.fit, quality));
    for (int r = 0; r < n; ++r) {
      frequencies[r].push_back(f[r]);
      dampings[r].push_back(z[r]);
      sigmaF[r].push_back(quality.modes[r].sigmaFrequency);
      sigmaZ[r].push_back(quality.modes[r].sigmaDamping);
      ASSERT_EQ(quality.modes[r].sigmaShape.size(), static_cast<size_t>(fixture.rows()));
    }
  }
  for (int r = 0; r < n; ++r) {
    const double ratioF = rms(sigmaF[r]) / deviation(frequencies[r]);
    const double ratioZ = rms(sigmaZ[r]) / deviation(dampings[r]);
    EXPECT_GT(ratioF, 0.7) << "mode " << r << ", seed " << testing::testSeed();
    EXPECT_LT(ratioF, 1.4) << "mode " << r << ", seed " << testing::testSeed();
    EXPECT_GT(ratioZ, 0.7) << "mode " << r << ", seed " << testing::testSeed();
    EXPECT_LT(ratioZ, 1.4) << "mode " << r << ", seed " << testing::testSeed();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchSpread,
                         ::testing::Values(BatchCase{"WhiteNoise", false},
                                           BatchCase{"NoiseThroughTheModes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

const std::vector<Complex> first = {{1, 0}, {0.8, 0}, {0.3, 0}, {-0.4, 0}, {-0.9, 0}, {-1, 0}};
const std::vector<Complex> second = {{0.5, 0}, {-0.7, 0}, {-1, 0}, {-0.6, 0}, {0.4, 0}, {1, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PoleUncertainty,
    ::testing::Values(SpreadCase{"OneInputTwoModes", 1, {{10, 0.01, first}, {18, 0.02, second}}},
                      // Two modes 2 % apart, each driven mostly by another input.
                      SpreadCase{"TwoInputsCloseModes",
                                 2,
                                 {{15, 0.01, first, {{1, 0}, {0.2, 0}}},
                                  {15.3, 0.01, second, {{0.3, 0}, {1, 0}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor
