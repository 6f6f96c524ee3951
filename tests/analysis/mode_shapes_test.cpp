#include "analysis/mode_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "analysis/optimization.h"
#include "analysis/shape_fit.h"
#include "tests/analysis/shape_fixture.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::ShapeFixture;
using testing::TestMode;

// |z − expected| ≤ tolerance·scale, for complex values whose parts may be near zero.
::testing::AssertionResult nearComplex(Complex actual, Complex expected, double tolerance,
                                       double scale) {
  if (std::abs(actual - expected) <= tolerance * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " differs from " << expected;
}

// The shapes of the fixture's mode list into the current fit; true when they were fitted.
bool fit(ShapeFixture& fixture) {
  AnalysisState& state = *fixture.state;
  return estimateModeShapes(state.inputs(), state.modes.modeCount, state.modes.modeFrequency.data(),
                            state.modes.modeDamping.data(), state.fit, currentShapes(state.fit),
                            fixture.ui, state.flags.progressCaption);
}

struct SingleModeCase {
  const char* name;
  double windowDecay;
  double frequency;
  double damping;
};

class SingleModeFit : public ::testing::TestWithParam<SingleModeCase> {};

TEST_P(SingleModeFit, ExactModelIsFittedWithZeroErrorAndZeroResidualTerms) {
  const SingleModeCase& param = GetParam();
  ShapeFixture fixture(1, 3, 257, 0.5, param.windowDecay);
  ASSERT_TRUE(fixture.ok);
  const std::vector<Complex> shape = {{1.0, 0.2}, {-0.4, 0.7}, {0.05, -1.3}};
  fixture.synthesize({{param.frequency, param.damping, shape}});
  fixture.selectBand(static_cast<int>(param.frequency / 0.5) - 20,
                     static_cast<int>(param.frequency / 0.5) + 20);
  AnalysisState& state = *fixture.state;
  state.flags.progressCaption = "Auto analysis";
  // The poles above the band would take a share of a zero in rounding over 40 lines.
  state.settings.upperResidualPoles = 0;
  for (int row = 0; row < 3; ++row)
    state.fit.residualRe[row][0] = state.fit.residualIm[row][0] = 7.5;

  ASSERT_TRUE(fit(fixture));

  EXPECT_LT(state.fit.fitErrorF, 1e-9);
  EXPECT_LT(state.fit.fitErrorT, 1e-9);
  for (int t = 0; t < 3; ++t) {
    EXPECT_TRUE(
        nearComplex({state.fit.shapeRe[t][0], state.fit.shapeIm[t][0]}, shape[t], 1e-9, 1.0))
        << "point " << t;
    // Residual terms: b in the real part, a in the imaginary part of column modeCount.
    EXPECT_NEAR(state.fit.shapeRe[t][1], 0.0, 1e-9 * std::abs(state.spectra.frfRe[t][1]) + 1e-12);
    EXPECT_NEAR(state.fit.shapeIm[t][1], 0.0, 1e-9 * std::abs(state.spectra.frfIm[t][1]) + 1e-12);
    // Column 0 of the residual spectra is left alone.
    EXPECT_EQ(state.fit.residualRe[t][0], 7.5);
    EXPECT_EQ(state.fit.residualIm[t][0], 7.5);
  }
  const std::vector<std::string>& progress = fixture.ui.progressTexts();
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], "Auto analysis\nGet point 1  shape");
  EXPECT_EQ(progress[2], "Auto analysis\nGet point 3  shape");
}

INSTANTIATE_TEST_SUITE_P(Windows, SingleModeFit,
                         ::testing::Values(SingleModeCase{"NoWindow", 0.0, 40.3, 0.02},
                                           SingleModeCase{"Window", 3.5, 40.3, 0.02},
                                           SingleModeCase{"LightDamping", 1.0, 71.0, 0.002},
                                           SingleModeCase{"HeavyDamping", 0.0, 25.0, 0.15}),
                         [](const auto& info) { return std::string(info.param.name); });

// Several close modes with complex shapes and residual terms, one and two inputs (with
// participation factors): every modal constant and residual term comes back.
struct SeveralModesCase {
  const char* name;
  int inputs;
  double windowDecay;
};

class SeveralModesFit : public ::testing::TestWithParam<SeveralModesCase> {};

TEST_P(SeveralModesFit, ModalConstantsAndResidualTermsAreRecovered) {
  const SeveralModesCase& param = GetParam();
  const int points = 5;
  ShapeFixture fixture(param.inputs, points, 513, 0.25, param.windowDecay);
  ASSERT_TRUE(fixture.ok);
  std::mt19937 random(testing::testSeed());
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  SCOPED_TRACE(::testing::Message() << "seed " << testing::testSeed());
  std::vector<TestMode> modes;
  for (double frequency : {21.3, 24.1, 30.7, 33.0}) {
    TestMode mode{frequency, 0.01 + 0.01 * std::abs(value(random)), {}, {}};
    for (int t = 0; t < points; ++t) mode.shape.emplace_back(value(random), value(random));
    for (int i = 0; i < param.inputs && param.inputs > 1; ++i)
      mode.factors.emplace_back(1.0 + 0.5 * value(random), 0.5 * value(random));
    modes.push_back(mode);
  }
  const int rows = param.inputs * points;
  std::vector<double> b, a;
  for (int row = 0; row < rows; ++row) {
    b.push_back(1e-3 * value(random));
    a.push_back(0.05 * value(random));
  }
  fixture.synthesize(modes, b, a);
  fixture.selectBand(60, 160);

  ASSERT_TRUE(fit(fixture));

  AnalysisState& state = *fixture.state;
  EXPECT_LT(state.fit.fitErrorF, 1e-8);
  EXPECT_LT(state.fit.fitErrorT, 1e-8);
  for (int i = 0; i < param.inputs; ++i) {
    for (int t = 0; t < points; ++t) {
      const int row = i * points + t;
      for (size_t r = 0; r < modes.size(); ++r) {
        const Complex expected = ShapeFixture::factor(modes[r], i) * modes[r].shape[t];
        EXPECT_TRUE(nearComplex({state.fit.shapeRe[row][r], state.fit.shapeIm[row][r]}, expected,
                                1e-7, 1.0))
            << "row " << row << " mode " << r;
      }
      EXPECT_NEAR(state.fit.shapeRe[row][modes.size()], b[row], 1e-8) << "row " << row;
      EXPECT_NEAR(state.fit.shapeIm[row][modes.size()], a[row], 1e-7) << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SeveralModesFit,
                         ::testing::Values(SeveralModesCase{"OneInput", 1, 0.0},
                                           SeveralModesCase{"OneInputWindow", 1, 2.0},
                                           SeveralModesCase{"TwoInputs", 2, 0.0},
                                           SeveralModesCase{"ThreeInputsWindow", 3, 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModeShapes, LinesOutsideTheBandReachOnlyErrorTAndTheResiduals) {
  ShapeFixture fixture(1, 2, 257, 0.5);
  ASSERT_TRUE(fixture.ok);
  fixture.synthesize({{30.0, 0.02, {{1.0, 0.5}, {-0.5, 0.25}}}});
  fixture.selectBand(40, 80);
  AnalysisState& state = *fixture.state;
  // A disturbance far outside the band, and one at the last line, which error t leaves out.
  state.spectra.frfRe[0][200] += 0.01;
  state.spectra.frfIm[1][256] += 5.0;

  fit(fixture);

  EXPECT_LT(state.fit.fitErrorF, 1e-9);
  EXPECT_GT(state.fit.fitErrorT, 1e-4);
  EXPECT_TRUE(
      nearComplex({state.fit.shapeRe[0][0], state.fit.shapeIm[0][0]}, {1.0, 0.5}, 1e-9, 1.0));
  EXPECT_NEAR(state.fit.residualRe[0][200], 0.01, 1e-9);
  EXPECT_NEAR(state.fit.residualIm[1][256], 5.0, 1e-9);

  // Error t without the disturbance at line 200 is zero: the last line does not count.
  state.spectra.frfRe[0][200] -= 0.01;
  fit(fixture);
  EXPECT_LT(state.fit.fitErrorT, 1e-9);
  EXPECT_NEAR(state.fit.residualIm[1][256], 5.0, 1e-9);
}

TEST(ModeShapes, EmptyModeListChangesNothing) {
  ShapeFixture fixture(1, 2, 65, 1.0);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fixture.selectBand(1, 63);
  state.modes.modeCount = 0;
  state.fit.shapeRe[0][0] = 3.0;
  state.fit.fitErrorF = 0.25;
  state.fit.fitErrorT = 0.5;

  EXPECT_FALSE(fit(fixture));

  EXPECT_EQ(state.fit.shapeRe[0][0], 3.0);
  EXPECT_EQ(state.fit.fitErrorF, 0.25);
  EXPECT_EQ(state.fit.fitErrorT, 0.5);
  EXPECT_TRUE(fixture.ui.progressTexts().empty());
}

TEST(ModeShapes, NoMeasuredSignalGivesZeroErrorsNotNaN) {
  ShapeFixture fixture(1, 2, 129, 0.5);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fixture.selectBand(20, 60);
  state.modes.modeCount = 1;
  state.modes.modeFrequency[0] = 20.0;
  state.modes.modeDamping[0] = 0.01;
  state.fit.participationRe[0][0] = 1.0;
  state.fit.fitErrorF = state.fit.fitErrorT = 0.75;

  EXPECT_TRUE(fit(fixture));

  EXPECT_EQ(state.fit.fitErrorF, 0.0);
  EXPECT_EQ(state.fit.fitErrorT, 0.0);
  EXPECT_EQ(state.fit.shapeRe[0][0], 0.0);
}

TEST(ModeShapes, EmptyBandIsReportedAndLeavesTheOutputs) {
  ShapeFixture fixture(1, 2, 129, 0.5);
  ASSERT_TRUE(fixture.ok);
  fixture.synthesize({{30.0, 0.02, {{1.0, 0.5}, {-0.5, 0.25}}}});
  fixture.selectBand(1, 0);
  AnalysisState& state = *fixture.state;
  state.fit.shapeRe[0][0] = 9.0;
  state.fit.fitErrorF = 0.125;

  EXPECT_FALSE(fit(fixture));

  ASSERT_EQ(fixture.ui.messages().size(), 1u);
  EXPECT_EQ(fixture.ui.messages()[0], "No nonzero max element!");
  EXPECT_EQ(state.fit.shapeRe[0][0], 9.0);
  EXPECT_EQ(state.fit.fitErrorF, 0.125);
}

TEST(ModeShapes, OutputWithoutRoomForTheResidualTermsIsRefused) {
  ShapeFixture fixture(1, 2, 129, 0.5);
  ASSERT_TRUE(fixture.ok);
  fixture.synthesize({{30.0, 0.02, {{1.0, 0.5}, {-0.5, 0.25}}}});
  fixture.selectBand(40, 80);
  AnalysisState& state = *fixture.state;
  Matrix narrowRe = allocMatrix(2, 1), narrowIm = allocMatrix(2, 1);
  double errorF = 0.25, errorT = 0.5;

  EXPECT_FALSE(estimateModeShapes(state.inputs(), state.modes.modeCount,
                                  state.modes.modeFrequency.data(), state.modes.modeDamping.data(),
                                  state.fit, ShapeTarget{narrowRe, narrowIm, errorF, errorT},
                                  fixture.ui));

  ASSERT_EQ(fixture.ui.messages().size(), 1u);
  EXPECT_EQ(fixture.ui.messages()[0], "Too many modes for the shape storage");
  EXPECT_EQ(narrowRe[0][0], 0.0);
  EXPECT_EQ(errorF, 0.25);
  EXPECT_EQ(errorT, 0.5);
}

TEST(ModeShapes, ChineseProgressText) {
  ShapeFixture fixture(1, 1, 129, 0.5);
  ASSERT_TRUE(fixture.ok);
  fixture.state->test.englishUi = 0;
  fixture.synthesize({{30.0, 0.02, {{1.0, 0.5}}}});
  fixture.selectBand(40, 80);
  fixture.state->flags.progressCaption = "优化";

  fit(fixture);

  ASSERT_EQ(fixture.ui.progressTexts().size(), 1u);
  EXPECT_EQ(fixture.ui.progressTexts()[0], "优化\n得到1点振型");
}

// The fit of the mode list itself: with one input every factor is 1; once fitted, the shapes
// are current and the initial errors are the ones shown. A fit that fails changes neither.
TEST(FitModeList, FittedListHasCurrentShapesAndShowsItsInitialErrors) {
  ShapeFixture fixture(1, 2, 129, 0.5);
  ASSERT_TRUE(fixture.ok);
  fixture.synthesize({{30.0, 0.02, {{1.0, 0.5}, {-0.5, 0.25}}}});
  AnalysisState& state = *fixture.state;
  state.fit.participationRe[0][0] = 3.0;
  state.fit.participationIm[0][0] = 1.0;
  state.fit.currentErrorsShown = true;
  fixture.selectBand(1, 0);

  EXPECT_FALSE(fitModeList(state.inputs(), state.modes, state.fit, state.flags, fixture.ui));
  EXPECT_EQ(state.flags.shapesCurrent, 0);
  EXPECT_FALSE(state.fit.initialErrorsShown);
  EXPECT_TRUE(state.fit.currentErrorsShown);
  EXPECT_EQ(fixture.ui.changes(StatePart::fit), 0);

  fixture.selectBand(40, 80);
  ASSERT_TRUE(fitModeList(state.inputs(), state.modes, state.fit, state.flags, fixture.ui));
  EXPECT_EQ(state.flags.shapesCurrent, 1);
  EXPECT_TRUE(state.fit.initialErrorsShown);
  EXPECT_FALSE(state.fit.currentErrorsShown);
  EXPECT_EQ(state.fit.participationRe[0][0], 1.0);
  EXPECT_EQ(state.fit.participationIm[0][0], 0.0);
  EXPECT_LT(state.fit.fitErrorF, 1e-9);
  EXPECT_TRUE(
      nearComplex({state.fit.shapeRe[1][0], state.fit.shapeIm[1][0]}, {-0.5, 0.25}, 1e-9, 1.0));
  EXPECT_GE(fixture.ui.changes(StatePart::fit), 1);
}

// The third residual term of each response kind: a mode in the band plus b + j·a/K + e·g(K)
// over the whole spectrum, g = 1/K² (displacement), j·K (velocity), K² (acceleration). The
// band's fit recovers every term; beyond the band the model keeps g at its band-edge value.
// Half spectra are transforms of sampled correlations, Σ_n Q·e^(λ·nΔ)·e^(−jω·nΔ)·Δ per pole:
// their spectrum repeats every sampling rate. Two modes near the Nyquist frequency (128 Hz)
// fit exactly with the poles' images and the pole refinement finds its way back to them;
// FRFs of the same poles, without images, cannot follow such spectra.
TEST(ModeShapes, HalfSpectraFitTheirPolesWithTheImagesOfTheSampling) {
  ShapeFixture fixture(1, 2, 257, 0.5);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  const std::vector<TestMode> modes = {{96.0, 0.02, {{0.0, 1.0}, {0.4, -0.7}}},
                                       {117.5, 0.015, {{0.8, 0.2}, {-0.5, 0.3}}}};
  fixture.synthesize(modes);
  const double period = 1 / state.spectra.sampleRate;
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 257; ++k) {
      const Complex z = std::exp(Complex(0, -2 * M_PI * k * 0.5 * period));
      Complex value;
      for (const TestMode& mode : modes) {
        const double w = 2 * M_PI * mode.frequency;
        const Complex pole(-w * mode.damping, w * std::sqrt(1 - mode.damping * mode.damping));
        const Complex q = mode.shape[t];
        value += q * period / (1.0 - std::exp(pole * period) * z) +
                 std::conj(q) * period / (1.0 - std::exp(std::conj(pole) * period) * z);
      }
      state.spectra.frfRe[t][k] = value.real();
      state.spectra.frfIm[t][k] = value.imag();
    }
  fixture.selectBand(140, 250);  // 70 … 125 Hz

  state.spectra.omaWay = 1;
  ASSERT_TRUE(fit(fixture));
  EXPECT_LT(state.fit.fitErrorF, 1e-9);
  for (int t = 0; t < 2; ++t)
    for (int r = 0; r < 2; ++r)
      EXPECT_TRUE(nearComplex({state.fit.shapeRe[t][r], state.fit.shapeIm[t][r]}, modes[r].shape[t],
                              1e-8, 1))
          << "point " << t << ", mode " << r;

  double frequencies[] = {96.4, 117.2}, dampings[] = {0.025, 0.012};
  for (int step = 0; step < 60; ++step) {
    ASSERT_TRUE(estimateModeShapes(state.inputs(), 2, frequencies, dampings, state.fit,
                                   currentShapes(state.fit), fixture.ui,
                                   state.flags.progressCaption));
    ASSERT_TRUE(refinePoles(state.inputs(), state.fit, 2, state.flags.progressCaption, frequencies,
                            dampings, fixture.ui));
  }
  for (int r = 0; r < 2; ++r) {
    EXPECT_NEAR(frequencies[r], modes[r].frequency, 1e-7 * modes[r].frequency) << r;
    EXPECT_NEAR(dampings[r], modes[r].damping, 1e-6 * modes[r].damping) << r;
  }

  // Without the images (and without the poles above the band, which would stand in for them)
  // the fit misses.
  state.spectra.omaWay = 0;
  state.settings.upperResidualPoles = 0;
  ASSERT_TRUE(fit(fixture));
  EXPECT_GT(state.fit.fitErrorF, 1e-3);
}

struct ThirdTermCase {
  const char* name;
  int responseKind;
  double e;                // coefficient of the third term per unit g
  Complex (*g)(double k);  // the term without the band-edge clamp
};

class ThirdResidualTerm : public ::testing::TestWithParam<ThirdTermCase> {};

TEST_P(ThirdResidualTerm, IsFittedOverTheBandAndKeptAtTheBandEdgeBeyondIt) {
  const ThirdTermCase& c = GetParam();
  ShapeFixture fixture(1, 2, 257, 0.5);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  state.test.responseKind = c.responseKind;
  const std::vector<Complex> shape = {{0.0, 1.0}, {0.3, -0.6}};
  fixture.synthesize({{40.3, 0.02, shape}}, {0.02, -0.01}, {1.5, 0.5});
  for (int t = 0; t < 2; ++t)
    for (int k = 1; k < 257; ++k) {
      const Complex third = (t == 0 ? c.e : -2 * c.e) * c.g(k);
      state.spectra.frfRe[t][k] += third.real();
      state.spectra.frfIm[t][k] += third.imag();
    }
  fixture.selectBand(40, 140);  // 20 … 70 Hz

  ASSERT_TRUE(fit(fixture));
  EXPECT_LT(state.fit.fitErrorF, 1e-8);
  for (int t = 0; t < 2; ++t) {
    EXPECT_TRUE(nearComplex({state.fit.shapeRe[t][0], state.fit.shapeIm[t][0]}, shape[t], 1e-7, 1))
        << "point " << t;
    EXPECT_TRUE(testing::nearRelative(state.fit.shapeRe[t][2], t == 0 ? c.e : -2 * c.e, 1e-6))
        << "point " << t;
    EXPECT_EQ(state.fit.shapeIm[t][2], 0);
  }
  const double* f = state.modes.modeFrequency.data();
  const double* z = state.modes.modeDamping.data();
  for (int k : {1, 39, 40, 100, 140, 141, 256}) {
    const Complex model =
        modelValue(state.inputs(), 1, f, z, state.fit.shapeRe, state.fit.shapeIm, 0, k);
    const Complex measured(state.spectra.frfRe[0][k], state.spectra.frfIm[0][k]);
    EXPECT_TRUE(nearComplex(measured - model,
                            {state.fit.residualRe[0][k], state.fit.residualIm[0][k]}, 1e-9,
                            std::abs(measured)))
        << "line " << k;
    const int edge = std::clamp(k, 40, 140);
    EXPECT_TRUE(nearComplex(measured - model, c.e * (c.g(k) - c.g(edge)), 1e-7, std::abs(measured)))
        << "line " << k;
  }

  // Without the term the band's fit cannot follow it; half spectra never have it.
  state.settings.responseResidual = 0;
  ASSERT_TRUE(fit(fixture));
  EXPECT_GT(state.fit.fitErrorF, 1e-4);
  state.settings.responseResidual = 1;
  EXPECT_TRUE(thirdResidualOf(state.inputs()).has_value());
  state.spectra.omaWay = 1;
  EXPECT_FALSE(thirdResidualOf(state.inputs()).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    ResponseKinds, ThirdResidualTerm,
    ::testing::Values(
        ThirdTermCase{"Displacement", 0, -40.0, [](double k) { return Complex(1 / (k * k), 0); }},
        ThirdTermCase{"Velocity", 1, 2e-4, [](double k) { return Complex(0, k); }},
        ThirdTermCase{"Acceleration", 2, 3e-6, [](double k) { return Complex(k * k, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor
