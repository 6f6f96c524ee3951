#include "identification/noise_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/parallel.h"
#include "support/modal_synthesis.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::SyntheticMode;
using testing::SyntheticState;

// Two points, one input, 1025 lines of 0.5 Hz: a mode at 100 Hz and one at 300 Hz.
struct NoisyState : SyntheticState {
  NoisyState() : SyntheticState(1, 2, 2048, 1024.0) {
    fillModalFrfs({{100, 0.01, {Complex(1, 0)}, {Complex(0, 200), Complex(0, 100)}},
                   {300, 0.01, {Complex(1, 0)}, {Complex(0, 300), Complex(0, -300)}}});
  }

  // Adds complex white noise of power noisePower[row] per line (E|ε|² = noisePower).
  void addNoise(const std::vector<double>& noisePower, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    for (int row = 0; row < 2; ++row) {
      const double scale = std::sqrt(noisePower[row] / 2);
      for (int k = 0; k < state->spectra.lineCount; ++k) {
        state->spectra.frfRe[row][k] += scale * normal(random);
        state->spectra.frfIm[row][k] += scale * normal(random);
      }
    }
  }
};

TEST(NoiseFloor, EstimatesTheSummedNoisePowerOfWhiteNoiseAtEveryLine) {
  const unsigned seed = testing::testSeed();
  SCOPED_TRACE(seed);
  NoisyState synthetic;
  ASSERT_TRUE(synthetic.ok);
  const std::vector<double> noisePower = {0.04, 0.01};
  synthetic.addNoise(noisePower, seed);
  estimateNoiseFloor(synthetic.state->spectra, 2, false, synthetic.state->model);
  const SpectraModel& model = synthetic.state->model;
  ASSERT_EQ(model.lineNoise.size(), 1025u);
  // The running median of 65 exponential values scatters by about 18 % (25 % at the ends,
  // where the window is one-sided), and neighbouring medians share most of their values:
  // the typical line lies close, none far off.
  std::vector<double> ratios;
  for (int k = 0; k < 1025; ++k) {
    if (std::abs(k - 200) < 40 || std::abs(k - 600) < 40) continue;
    ratios.push_back(model.lineNoise[k] / 0.05);
    EXPECT_TRUE(ratios.back() > 0.4 && ratios.back() < 2.5)
        << "line " << k << ": " << ratios.back();
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  EXPECT_TRUE(testing::nearRelative(ratios[ratios.size() / 2], 1.0, 0.2));
  // Around the peaks at 100 and 300 Hz (lines 200 and 600, 6 lines wide) the response's own
  // curvature lifts it, but it stays far below the response there.
  for (int k : {200, 600}) {
    EXPECT_LT(model.lineNoise[k], 4 * 0.05) << "line " << k;
    EXPECT_GT(model.linePower[k], 1000 * model.lineNoise[k]) << "line " << k;
  }
  // The power is the records' own, noise included.
  const Spectra& spectra = synthetic.state->spectra;
  for (int k : {0, 200, 777}) {
    double power = 0;
    for (int row = 0; row < 2; ++row)
      power += spectra.frfRe[row][k] * spectra.frfRe[row][k] +
               spectra.frfIm[row][k] * spectra.frfIm[row][k];
    EXPECT_DOUBLE_EQ(model.linePower[k], power) << "line " << k;
  }
}

TEST(NoiseFloor, MarksTheLinesWhereThePowerDoesNotRiseAboveKappaTimesTheNoise) {
  NoisyState synthetic;
  ASSERT_TRUE(synthetic.ok);
  synthetic.addNoise({1.0, 0.25}, 7);
  estimateNoiseFloor(synthetic.state->spectra, 2, false, synthetic.state->model);
  AnalysisState& state = *synthetic.state;
  state.settings.noiseFloorFactor = 2;
  // At the peaks the response stands far above the noise; far above the upper mode its tail
  // sinks into it.
  EXPECT_FALSE(state.inputs().noModeAt(200));
  EXPECT_FALSE(state.inputs().noModeAt(600));
  EXPECT_TRUE(state.inputs().noModeAt(1000));
  int marked = 0;
  for (int k = 900; k < 1025; ++k) marked += state.inputs().noModeAt(k) ? 1 : 0;
  EXPECT_GT(marked, 100);
  // κ = 0 marks nothing; lines outside the spectrum are never marked.
  state.settings.noiseFloorFactor = 0;
  for (int k = 0; k < 1025; ++k) ASSERT_FALSE(state.inputs().noModeAt(k)) << k;
  state.settings.noiseFloorFactor = 2;
  EXPECT_FALSE(state.inputs().noModeAt(-1));
  EXPECT_FALSE(state.inputs().noModeAt(1025));
}

TEST(NoiseFloor, NoiseFreeResponsesAreNeverMarked) {
  NoisyState synthetic;
  ASSERT_TRUE(synthetic.ok);
  estimateNoiseFloor(synthetic.state->spectra, 2, false, synthetic.state->model);
  AnalysisState& state = *synthetic.state;
  state.settings.noiseFloorFactor = 100;
  for (int k = 1; k < 1024; ++k) ASSERT_FALSE(state.inputs().noModeAt(k)) << "line " << k;
}

// The upper mode stands 250 times above the quiet record's noise at its peak and a quarter of
// the loud record's: the plain sums bury it, the weighed ones keep it.
TEST(NoiseFloor, RecordsWeighedByTheirNoiseKeepAModeOnlyTheQuietRecordShows) {
  const unsigned seed = testing::testSeed();
  SCOPED_TRACE(seed);
  auto marksAroundUpperMode = [](const AnalysisState& state) {
    int marked = 0;
    for (int k = 595; k <= 605; ++k) marked += state.inputs().noModeAt(k) ? 1 : 0;
    return marked;
  };
  NoisyState synthetic;
  ASSERT_TRUE(synthetic.ok);
  synthetic.addNoise({1e4, 0.1}, seed);
  AnalysisState& state = *synthetic.state;
  state.settings.noiseFloorFactor = 1.25;

  estimateNoiseFloor(state.spectra, 2, false, state.model);
  EXPECT_TRUE(state.model.recordWeight.empty());
  EXPECT_GE(marksAroundUpperMode(state), 3);

  estimateNoiseFloor(state.spectra, 2, true, state.model);
  ASSERT_EQ(state.model.recordWeight.size(), 2u);
  const std::vector<double>& w = state.model.recordWeight;
  EXPECT_TRUE(testing::nearRelative(w[0] + w[1], 2.0, 1e-12));
  EXPECT_TRUE(w[1] / w[0] > 1e5 / 3 && w[1] / w[0] < 3e5) << w[1] / w[0];
  EXPECT_EQ(marksAroundUpperMode(state), 0);
  EXPECT_DOUBLE_EQ(recordWeight(state.inputs(), 1), w[1]);
  EXPECT_EQ(recordWeight(state.inputs(), 2), 1.0);  // no such record

  // The rows and the blocks of lines shared out over threads give the same bits.
  for (const int threads : {1, 4}) {
    SpectraModel again;
    setWorkerThreads(threads);
    estimateNoiseFloor(state.spectra, 2, true, again);
    setWorkerThreads(0);
    EXPECT_EQ(again.recordWeight, state.model.recordWeight) << threads;
    EXPECT_EQ(again.linePower, state.model.linePower) << threads;
    EXPECT_EQ(again.lineNoise, state.model.lineNoise) << threads;
  }
}

// Where most lines stand clear of the noise the records keep their plain sums, so that data
// with little or no noise give what they gave before the weights.
TEST(NoiseFloor, RecordsMostlyAboveTheirNoiseAreNotWeighed) {
  NoisyState synthetic;
  ASSERT_TRUE(synthetic.ok);
  synthetic.addNoise({1e-6, 1e-8}, 3);
  SpectraModel plain, weighed;
  estimateNoiseFloor(synthetic.state->spectra, 2, false, plain);
  estimateNoiseFloor(synthetic.state->spectra, 2, true, weighed);
  EXPECT_TRUE(weighed.recordWeight.empty());
  EXPECT_EQ(weighed.linePower, plain.linePower);
  EXPECT_EQ(weighed.lineNoise, plain.lineNoise);
}

TEST(NoiseFloor, NothingToEstimateLeavesNoFloor) {
  NoisyState synthetic;
  ASSERT_TRUE(synthetic.ok);
  synthetic.state->model.lineNoise.assign(3, 1.0);
  estimateNoiseFloor(synthetic.state->spectra, 3, false, synthetic.state->model);  // a row too many
  EXPECT_TRUE(synthetic.state->model.lineNoise.empty());
  EXPECT_TRUE(synthetic.state->model.linePower.empty());
  EXPECT_FALSE(synthetic.state->inputs().noModeAt(5));
  synthetic.state->spectra.lineCount = 2;
  estimateNoiseFloor(synthetic.state->spectra, 2, false, synthetic.state->model);
  EXPECT_TRUE(synthetic.state->model.lineNoise.empty());
}

}  // namespace
}  // namespace zor
