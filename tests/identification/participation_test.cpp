#include "identification/participation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "analysis/shape_fit.h"
#include "identification/denominator_model.h"
#include "support/modal_synthesis.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::SyntheticMode;
using testing::SyntheticState;

std::vector<Complex> participationOf(const AnalysisState& state, int mode) {
  std::vector<Complex> factors;
  for (int j = 0; j < state.test.inputCount; ++j)
    factors.emplace_back(state.fit.participationRe[j][mode], state.fit.participationIm[j][mode]);
  return factors;
}

// |⟨u, v⟩| / (‖u‖·‖v‖): 1 when u and v differ by a complex factor only.
double alignment(const std::vector<Complex>& u, const std::vector<Complex>& v) {
  Complex inner = 0;
  double uu = 0, vv = 0;
  for (size_t k = 0; k < u.size(); ++k) {
    inner += std::conj(u[k]) * v[k];
    uu += std::norm(u[k]);
    vv += std::norm(v[k]);
  }
  return std::abs(inner) / std::sqrt(uu * vv);
}

// S = α_0 + α_1·z with z = 1: [[2, 1], [1, 2]], eigenvalues 3 and 1; the factor vector is
// the eigenvector of 1 scaled by 1/√1.
TEST(EstimateParticipationFactors, TakesTheEigenvectorOfTheSmallestEigenvalue) {
  SyntheticState synthetic(2, 1, 256, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  state.model.denominatorCount = 2;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      state.model.denominatorMatrices[0][r][c] = 1;
      state.model.denominatorMatrices[1][r][c] = r == c;
    }
  const double frequency = 0, damping = 0;
  ASSERT_TRUE(estimateParticipationFactors(state.inputs(), 1, &frequency, &damping,
                                           state.fit.participationRe, state.fit.participationIm,
                                           synthetic.ui));
  EXPECT_NEAR(state.fit.participationRe[0][0], -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(state.fit.participationRe[1][0], std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(state.fit.participationIm[0][0], 0, 1e-12);
  EXPECT_NEAR(state.fit.participationIm[1][0], 0, 1e-12);
}

TEST(EstimateParticipationMimo, WithoutModesOrModelWritesNothing) {
  SyntheticState synthetic(2, 2, 256, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  state.fit.participationRe[0][0] = 7;
  state.fit.shapeRe[0][0] = 5;
  state.fit.fitErrorF = 3;
  state.fit.fitErrorT = 4;
  const double frequency = 40, damping = 0.01;

  state.model.denominatorCount = 101;
  EXPECT_FALSE(estimateParticipationMimo(state.inputs(), 0, &frequency, &damping, state.fit,
                                         currentShapes(state.fit), synthetic.ui));
  state.model.denominatorCount = 0;
  EXPECT_FALSE(estimateParticipationMimo(state.inputs(), 1, &frequency, &damping, state.fit,
                                         currentShapes(state.fit), synthetic.ui));
  EXPECT_EQ(state.fit.participationRe[0][0], 7);
  EXPECT_EQ(state.fit.shapeRe[0][0], 5);
  EXPECT_EQ(state.fit.fitErrorF, 3);
  EXPECT_EQ(state.fit.fitErrorT, 4);
  EXPECT_TRUE(synthetic.ui.messages().empty());
}

// Two inputs, two close modes with different participation, noise-free spectra of the
// engine's modal model: the denominator model evaluated at the true poles gives the true
// participation directions, and the shapes fitted with them reproduce the data.
class CloseModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    state.spectra.windowDecay = 0.5;
    std::mt19937 random(testing::testSeed());
    std::normal_distribution<double> normal;
    modes = {{100.0, 0.010, {{1.0, 0.0}, {0.5, 0.3}}, {}},
             {101.5, 0.012, {{0.4, -0.2}, {1.0, 0.0}}, {}}};
    for (SyntheticMode& mode : modes)
      for (int t = 0; t < state.spectra.pointCount; ++t)
        mode.shape.emplace_back(normal(random), normal(random));
    synthetic.fillModalFrfs(modes);
    ASSERT_TRUE(buildDenominatorModel(state.test, state.spectra, state.band, state.model,
                                      state.flags, synthetic.ui));
    state.modes.modeCount = 2;
    for (int r = 0; r < 2; ++r) {
      state.modes.modeFrequency[r] = modes[r].frequency;
      state.modes.modeDamping[r] = modes[r].damping;
    }
  }

  SyntheticState synthetic{2, 6, 2048, 1024.0};
  std::vector<SyntheticMode> modes;
};

TEST_F(CloseModes, TruePolesGiveTrueParticipationAndAnExactFit) {
  AnalysisState& state = *synthetic.state;
  ASSERT_TRUE(estimateParticipationMimo(
      state.inputs(), state.modes.modeCount, state.modes.modeFrequency.data(),
      state.modes.modeDamping.data(), state.fit, currentShapes(state.fit), synthetic.ui));
  for (int r = 0; r < 2; ++r)
    EXPECT_NEAR(alignment(participationOf(state, r), modes[r].participation), 1.0, 1e-9)
        << "mode " << r;
  EXPECT_LT(state.fit.fitErrorF, 1e-6);
  EXPECT_TRUE(synthetic.ui.messages().empty());
}

TEST_F(CloseModes, SwappingTwoModesSwapsTheirColumns) {
  AnalysisState& state = *synthetic.state;
  ASSERT_TRUE(estimateParticipationFactors(
      state.inputs(), state.modes.modeCount, state.modes.modeFrequency.data(),
      state.modes.modeDamping.data(), state.fit.participationRe, state.fit.participationIm,
      synthetic.ui));
  const std::vector<Complex> first = participationOf(state, 0);
  const std::vector<Complex> second = participationOf(state, 1);
  std::swap(state.modes.modeFrequency[0], state.modes.modeFrequency[1]);
  std::swap(state.modes.modeDamping[0], state.modes.modeDamping[1]);
  ASSERT_TRUE(estimateParticipationFactors(
      state.inputs(), state.modes.modeCount, state.modes.modeFrequency.data(),
      state.modes.modeDamping.data(), state.fit.participationRe, state.fit.participationIm,
      synthetic.ui));
  EXPECT_EQ(participationOf(state, 0), second);
  EXPECT_EQ(participationOf(state, 1), first);
}

}  // namespace
}  // namespace zor
