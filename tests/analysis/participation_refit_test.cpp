/*
 * Checks that refitParticipation recovers how strongly each of two inputs drives each mode, from
 * synthesized spectra whose answer is known. A test writes wrong factors into the fit state,
 * measures the fit error, runs the refit in place on the same arrays and compares the result with
 * the factors used for the synthesis. The error is measured again afterwards, which first
 * estimates new shapes for the new factors. Exact data, noisy data with unequal record weights,
 * and a single input are covered.
 */
#include "analysis/participation_refit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/mode_shapes.h"
#include "tests/analysis/shape_fixture.h"

namespace zor {
namespace {

using testing::Complex;
using testing::ShapeFixture;
using testing::TestMode;

// 1 when the two vectors are parallel (any complex factor), less otherwise.
double alignment(const std::vector<Complex>& u, const std::vector<Complex>& v) {
  // By the Cauchy-Schwarz inequality the quotient is at most 1. A common complex factor only
  // scales and turns the overlap, and the norms and the absolute value cancel that. Neither vector
  // may be all zero, or the result is 0/0.
  Complex overlap;
  double uu = 0, vv = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    overlap += std::conj(u[i]) * v[i];
    uu += std::norm(u[i]);
    vv += std::norm(v[i]);
  }
  return std::abs(overlap) / std::sqrt(uu * vv);
}

std::vector<Complex> factorsOf(const AnalysisState& state, int mode) {
  return {{state.fit.participationRe[0][mode], state.fit.participationIm[0][mode]},
          {state.fit.participationRe[1][mode], state.fit.participationIm[1][mode]}};
}

void setFactors(AnalysisState& state, int mode, const std::vector<Complex>& factors) {
  for (int i = 0; i < 2; ++i) {
    state.fit.participationRe[i][mode] = factors[i].real();
    state.fit.participationIm[i][mode] = factors[i].imag();
  }
}

// Shapes are estimated from the factors now in the state, overwriting the earlier shapes and
// error, so the factors must be set before the call.
double fitErrorF(ShapeFixture& fixture) {
  AnalysisState& state = *fixture.state;
  EXPECT_TRUE(estimateModeShapes(state.inputs(), state.modes.modeCount,
                                 state.modes.modeFrequency.data(), state.modes.modeDamping.data(),
                                 state.fit, currentShapes(state.fit), fixture.ui));
  return state.fit.fitErrorF;
}

// Two close modes seen from two inputs; the factors start where a noisy denominator model
// might put them, and the refit brings back the true ratios of the inputs.
class ParticipationRefit : public ::testing::Test {
 protected:
  ParticipationRefit() : fixture(2, 5, 257, 0.5) {
    fixture.synthesize(modes);
    fixture.selectBand(60, 110);
  }

  void addNoise(double fraction) {
    AnalysisState& state = *fixture.state;
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    for (int row = 0; row < fixture.rows(); ++row) {
      double power = 0;
      for (int line = 1; line < 257; ++line)
        power += std::norm(Complex(state.spectra.frfRe[row][line], state.spectra.frfIm[row][line]));
      const double level = fraction * std::sqrt(power / 256);
      for (int line = 1; line < 257; ++line) {
        state.spectra.frfRe[row][line] += level * normal(random);
        state.spectra.frfIm[row][line] += level * normal(random);
      }
    }
  }

  const std::vector<TestMode> modes = {
      {40.0, 0.02, {{1, 0}, {0.8, 0.1}, {0.3, 0}, {-0.4, 0.2}, {-1, 0}}, {{1, 0}, {0.6, 0.3}}},
      {42.5, 0.015, {{0.5, 0}, {-0.7, 0}, {1, 0.1}, {0.2, 0}, {0.9, -0.2}}, {{0.4, 0}, {-1, 0.2}}}};
  // Against the true factors these have alignments of about 0.889 and 0.965.
  const std::vector<std::vector<Complex>> startFactors = {{{1, 0}, {0.2, -0.1}},
                                                          {{0.4, 0}, {-0.5, 0.5}}};
  ShapeFixture fixture;
};

TEST_F(ParticipationRefit, RecoversTheTrueRatiosAndTheExactFit) {
  AnalysisState& state = *fixture.state;
  for (int r = 0; r < 2; ++r) setFactors(state, r, startFactors[r]);
  // Shows that the start is really wrong; otherwise the small error at the end would prove
  // nothing.
  ASSERT_GT(fitErrorF(fixture), 0.05);

  ASSERT_TRUE(refitParticipation(state.inputs(), 2, state.modes.modeFrequency.data(),
                                 state.modes.modeDamping.data(), state.fit.participationRe,
                                 state.fit.participationIm));
  for (int r = 0; r < 2; ++r) {
    const std::vector<Complex> refit = factorsOf(state, r);
    EXPECT_NEAR(alignment(refit, modes[r].factors), 1.0, 1e-10) << "mode " << r;
    // The norm of the given vector is kept, its phase nearly.
    EXPECT_NEAR(std::norm(refit[0]) + std::norm(refit[1]),
                std::norm(startFactors[r][0]) + std::norm(startFactors[r][1]), 1e-12);
    // A refit vector turned by 180° would pass both the alignment and the norm check; only the
    // sign of this product reveals it.
    EXPECT_GT((std::conj(refit[0]) * startFactors[r][0] + std::conj(refit[1]) * startFactors[r][1])
                  .real(),
              0);
  }
  EXPECT_LT(fitErrorF(fixture), 1e-8);
}

TEST_F(ParticipationRefit, NoisySpectraAndWeighedRecordsStillLeadToTheTrueRatios) {
  addNoise(0.02);
  AnalysisState& state = *fixture.state;
  // One weight for each of the 2 × 5 records.
  state.model.recordWeight = {1, 2, 1, 0.5, 1, 1, 3, 1, 1, 0.5};
  for (int r = 0; r < 2; ++r) setFactors(state, r, startFactors[r]);
  const double before = fitErrorF(fixture);

  ASSERT_TRUE(refitParticipation(state.inputs(), 2, state.modes.modeFrequency.data(),
                                 state.modes.modeDamping.data(), state.fit.participationRe,
                                 state.fit.participationIm));
  for (int r = 0; r < 2; ++r)
    EXPECT_GT(alignment(factorsOf(state, r), modes[r].factors), 0.999) << "mode " << r;
  // The noise stays in the residual, so the bound is relative to the start error.
  EXPECT_LT(fitErrorF(fixture), 0.5 * before);
}

// A single input has no ratio to find: the refit returns false, and the 0.7 must survive unscaled.
TEST(ParticipationRefitInputs, OneInputIsLeftAlone) {
  ShapeFixture fixture(1, 3, 129, 0.5);
  fixture.synthesize({{20.0, 0.02, {{1, 0}, {0.5, 0}, {-1, 0}}}});
  fixture.selectBand(20, 60);
  AnalysisState& state = *fixture.state;
  state.fit.participationRe[0][0] = 0.7;
  EXPECT_FALSE(refitParticipation(state.inputs(), 1, state.modes.modeFrequency.data(),
                                  state.modes.modeDamping.data(), state.fit.participationRe,
                                  state.fit.participationIm));
  EXPECT_EQ(state.fit.participationRe[0][0], 0.7);
}

}  // namespace
}  // namespace zor
