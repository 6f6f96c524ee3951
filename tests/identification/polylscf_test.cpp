#include "identification/polylscf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "support/modal_synthesis.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::SyntheticState;

struct TruePole {
  double frequency;
  double damping;
};

// Sum over points of |H_t(θ)|² for the impulse responses h_t[n] = Σ_r 2·Re(A_tr·z_r^n),
// whose poles z_r = e^((−2π·f·ζ − extraDecay + j·2π·f·√(1 − ζ²))/fs) carry the extra decay
// of an exponential window.
std::vector<double> modalPower(const AnalysisState& state, const std::vector<TruePole>& poles,
                               int points, double extraDecay, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<std::vector<Complex>> residues(points, std::vector<Complex>(poles.size()));
  for (auto& row : residues)
    for (Complex& a : row) a = {normal(random), normal(random)};
  const double twoPi = 2 * std::numbers::pi;
  std::vector<Complex> z;
  for (const TruePole& p : poles) {
    const Complex s(-twoPi * p.frequency * p.damping - extraDecay,
                    twoPi * p.frequency * std::sqrt(1 - p.damping * p.damping));
    z.push_back(std::exp(s / state.spectra.sampleRate));
  }
  std::vector<double> power(state.spectra.lineCount, 0.0);
  for (int l = 0; l < state.spectra.lineCount; ++l) {
    const Complex back = std::polar(1.0, -twoPi * l / state.spectra.blockSize);
    for (int t = 0; t < points; ++t) {
      Complex h = 0;
      for (size_t r = 0; r < poles.size(); ++r)
        h += residues[t][r] / (1.0 - z[r] * back) +
             std::conj(residues[t][r]) / (1.0 - std::conj(z[r]) * back);
      power[l] += std::norm(h);
    }
  }
  return power;
}

struct Row {
  std::vector<double> frequency, damping;
  int count = 0;
};

Row estimateRow(SyntheticState& synthetic, const std::vector<double>& power, int order,
                double totalDecay, int capacity = -1) {
  const AnalysisState& state = *synthetic.state;
  Row row;
  row.frequency.assign(2 * order, std::numeric_limits<double>::quiet_NaN());
  row.damping.assign(2 * order, std::numeric_limits<double>::quiet_NaN());
  estimatePolyLscfPoles(state.inputs(), power.data(), row.frequency.data(), row.damping.data(),
                        row.count, order, totalDecay, capacity, state.test.reporter(synthetic.ui));
  return row;
}

// Index of the reported pole nearest in frequency, or −1.
int nearest(const Row& row, double frequency) {
  int best = -1;
  for (int k = 0; k < row.count; ++k)
    if (best < 0 ||
        std::fabs(row.frequency[k] - frequency) < std::fabs(row.frequency[best] - frequency))
      best = k;
  return best;
}

const std::vector<TruePole> fiveModes = {
    {23.4, 0.010}, {41.7, 0.015}, {66.2, 0.008}, {90.5, 0.020}, {131.0, 0.012}};

TEST(EstimatePolyLscfPoles, FindsEveryModeOfASynthesizedSet) {
  const struct {
    int blockSize;
    int order;
    double extraDecay;
  } cases[] = {{4096, 100, 0.0}, {4096, 100, 1.5}, {1024, 199, 0.0}, {512, 100, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "N " << c.blockSize << " order " << c.order << " decay " << c.extraDecay);
    SyntheticState synthetic(1, 4, c.blockSize, 512.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    synthetic.selectBand(0,
                         state.spectra.lineCount - 1);  // mifTable is 0: the indicator confirms all
    const std::vector<double> power =
        modalPower(state, fiveModes, 4, c.extraDecay, testing::testSeed());
    const Row row = estimateRow(synthetic, power, c.order, c.extraDecay);
    ASSERT_GT(row.count, 0);
    for (int k = 1; k < row.count; ++k) EXPECT_LE(row.frequency[k - 1], row.frequency[k]);
    for (int k = 0; k < row.count; ++k) {
      EXPECT_GE(row.damping[k], 0.0);
      EXPECT_LT(row.damping[k], state.settings.maxDamping);
    }
    for (const TruePole& mode : fiveModes) {
      const int k = nearest(row, mode.frequency);
      ASSERT_GE(k, 0);
      EXPECT_TRUE(testing::nearRelative(row.frequency[k], mode.frequency, 0.005))
          << mode.frequency << " Hz";
      EXPECT_TRUE(testing::nearRelative(row.damping[k], mode.damping, 0.1))
          << mode.frequency << " Hz";
    }
  }
}

// Only poles that the indicator (within ±2 lines), the band and the damping limit confirm
// are reported.
TEST(EstimatePolyLscfPoles, ScreensByIndicatorBandAndDamping) {
  SyntheticState synthetic(2, 3, 4096, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  const double step = state.spectra.frequencyStep;
  synthetic.selectBand(0, state.spectra.lineCount - 1);
  const std::vector<double> power = modalPower(state, fiveModes, 3, 0.0, testing::testSeed());
  auto lineOf = [&](double f) { return static_cast<int>(f / step); };

  // Indicator below the threshold only at the line of each mode but the second, for the
  // second input only.
  for (int k = 0; k < state.spectra.lineCount; ++k)
    state.model.mifTable[0][k] = state.model.mifTable[1][k] = 1.0;
  for (size_t m = 0; m < fiveModes.size(); ++m)
    if (m != 1) state.model.mifTable[1][lineOf(fiveModes[m].frequency)] = 0.5;
  // The fifth mode's lines are out of the band, the fourth is more damped than allowed.
  state.band.toggle(lineOf(131.0) - 21, lineOf(131.0) + 20);
  for (int k = lineOf(131.0) - 20; k <= lineOf(131.0) + 20; ++k)
    ASSERT_FALSE(state.band.lineSelected(k)) << k;
  state.settings.maxDamping = 0.018;

  const Row row = estimateRow(synthetic, power, 100, 0.0);
  std::vector<int> found(fiveModes.size(), 0);
  for (int k = 0; k < row.count; ++k) {
    const int line = lineOf(row.frequency[k]);
    bool confirmed = false;
    for (size_t m = 0; m < fiveModes.size(); ++m) {
      if (std::abs(line - lineOf(fiveModes[m].frequency)) <= 2) {
        confirmed = m != 1;
        if (testing::nearRelative(row.frequency[k], fiveModes[m].frequency, 0.005)) ++found[m];
      }
    }
    EXPECT_TRUE(confirmed) << row.frequency[k] << " Hz";
    EXPECT_LT(row.damping[k], 0.018);
    EXPECT_TRUE(state.band.lineSelected(line));
  }
  EXPECT_GE(found[0], 1);
  EXPECT_EQ(found[1], 0);
  EXPECT_GE(found[2], 1);
  EXPECT_EQ(found[3], 0);
  EXPECT_EQ(found[4], 0);
}

TEST(EstimatePolyLscfPoles, KeepsTheLowestPolesWithinCapacity) {
  SyntheticState synthetic(1, 4, 4096, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  synthetic.selectBand(0, state.spectra.lineCount - 1);
  const std::vector<double> power = modalPower(state, fiveModes, 4, 0.0, testing::testSeed());
  const Row all = estimateRow(synthetic, power, 100, 0.0);
  ASSERT_GT(all.count, 2);
  const Row two = estimateRow(synthetic, power, 100, 0.0, 2);
  ASSERT_EQ(two.count, 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(two.frequency[k], all.frequency[k]);
    EXPECT_EQ(two.damping[k], all.damping[k]);
  }
  EXPECT_TRUE(std::isnan(two.frequency[2]));
}

TEST(EstimatePolyLscfPoles, RowWithoutAcceptedPolesLeavesTheOutputs) {
  SyntheticState synthetic(1, 2, 1024, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  synthetic.selectBand(0, state.spectra.lineCount - 1);
  for (int k = 0; k < state.spectra.lineCount; ++k) state.model.mifTable[0][k] = 1.0;  // above 0.85
  const std::vector<double> power = modalPower(state, fiveModes, 2, 0.0, testing::testSeed());
  const Row row = estimateRow(synthetic, power, 100, 0.0);
  EXPECT_EQ(row.count, 0);
  EXPECT_TRUE(std::isnan(row.frequency[0]));

  // A band of two lines carries no model at all.
  synthetic.selectBand(100, 101);
  for (int k = 0; k < state.spectra.lineCount; ++k) state.model.mifTable[0][k] = 0.0;
  EXPECT_EQ(estimateRow(synthetic, power, 100, 0.0).count, 0);
  EXPECT_TRUE(synthetic.ui.messages().empty());
}

// The basis matrix prepared once for a diagram gives every row exactly what the row finds on
// its own; a basis of another order is not used.
TEST(EstimatePolyLscfPoles, SharedBasisGivesTheRowsOwnResult) {
  SyntheticState synthetic(1, 4, 4096, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  synthetic.selectBand(40, state.spectra.lineCount - 1);
  PolyLscfBasis basis, otherOrder;
  ASSERT_TRUE(preparePolyLscfBasis(state.inputs(), 100, basis));
  ASSERT_TRUE(preparePolyLscfBasis(state.inputs(), 60, otherOrder));
  EXPECT_EQ(basis.size, 201);
  EXPECT_TRUE(basis.factored);
  for (double decay : {0.0, 0.7}) {
    const std::vector<double> power = modalPower(state, fiveModes, 4, decay, testing::testSeed());
    const Row own = estimateRow(synthetic, power, 100, decay);
    for (const PolyLscfBasis* shared : {&basis, &otherOrder}) {
      Row row;
      row.frequency.assign(200, 0.0);
      row.damping.assign(200, 0.0);
      estimatePolyLscfPoles(state.inputs(), power.data(), row.frequency.data(), row.damping.data(),
                            row.count, 100, decay, -1, state.test.reporter(synthetic.ui), shared);
      ASSERT_EQ(row.count, own.count);
      for (int k = 0; k < own.count; ++k) {
        EXPECT_EQ(row.frequency[k], own.frequency[k]);
        EXPECT_EQ(row.damping[k], own.damping[k]);
      }
    }
    EXPECT_GE(nearest(own, 41.7), 0);
  }
}

// A large assumed window decay leaves every decay rate negative: those poles are reported
// undamped.
TEST(EstimatePolyLscfPoles, DecayBelowTheWindowsGivesZeroDamping) {
  SyntheticState synthetic(1, 3, 4096, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  synthetic.selectBand(0, state.spectra.lineCount - 1);
  const std::vector<double> power = modalPower(state, fiveModes, 3, 0.0, testing::testSeed());
  const Row row = estimateRow(synthetic, power, 100, 1e4);
  ASSERT_GT(row.count, 0);
  for (int k = 0; k < row.count; ++k) EXPECT_EQ(row.damping[k], 0.0);
  EXPECT_GE(nearest(row, 66.2), 0);
  EXPECT_TRUE(testing::nearRelative(row.frequency[nearest(row, 66.2)], 66.2, 0.005));
}

// The acceptance of one pole: its line ⌊f/Δf⌋ in the spectrum and the band, ζ below the
// maximum, and the indicator below the threshold within ±2 lines on a line that can carry a
// mode. The noise floor here marks lines 300 … 309.
TEST(PolyLscfPoleAccepted, IndicatorLinesMarkedAsNoiseConfirmNothing) {
  SyntheticState synthetic(2, 1, 1024, 512.0);  // 513 lines of 0.5 Hz
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  synthetic.selectBand(1, 400);
  for (int k = 0; k < state.spectra.lineCount; ++k)
    state.model.mifTable[0][k] = state.model.mifTable[1][k] = 1.0;
  state.settings.noiseFloorFactor = 2;
  state.model.linePower.assign(513, 10.0);
  state.model.lineNoise.assign(513, 1.0);
  for (int k = 300; k < 310; ++k) state.model.lineNoise[k] = 6.0;  // power below 2·noise
  state.model.mifTable[1][100] = 0.5;
  state.model.mifTable[1][302] = 0.5;
  state.model.mifTable[0][311] = 0.5;

  const struct {
    double frequency, damping;
    bool accepted;
    const char* why;
  } cases[] = {
      {50.2, 0.01, true, "line 100, its own dip"},
      {49.0, 0.01, true, "line 98, dip two lines up"},
      {48.9, 0.01, false, "line 97, dip three lines up"},
      {50.2, 0.1, false, "damping not below maxDamping"},
      {151.2, 0.01, false, "line 302: its dip is on a marked line"},
      {154.6, 0.01, true, "line 309 (marked itself): the unmarked dip at 311 confirms it"},
      {-1.0, 0.01, false, "below the spectrum"},
      {300.0, 0.01, false, "beyond the spectrum"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(polyLscfPoleAccepted(state.inputs(), c.frequency, c.damping), c.accepted) << c.why;

  // κ = 0 marks nothing: the dip at 302 confirms again; out of the band nothing is accepted.
  state.settings.noiseFloorFactor = 0;
  EXPECT_TRUE(polyLscfPoleAccepted(state.inputs(), 151.2, 0.01));
  state.model.mifTable[1][450] = 0.5;
  EXPECT_FALSE(polyLscfPoleAccepted(state.inputs(), 225.2, 0.01));
}

}  // namespace
}  // namespace zor
