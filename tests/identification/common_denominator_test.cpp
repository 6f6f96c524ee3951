#include "identification/common_denominator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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

// Impulse responses h_t[n] = Σ_r 2·Re(A_tr·z_r^n) of random complex residues into the state's
// time responses.
void setImpulseResponses(AnalysisState& state, const std::vector<TruePole>& poles, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  const double twoPi = 2 * std::numbers::pi;
  for (int t = 0; t < state.spectra.pointCount; ++t) {
    double* h = state.spectra.timeResponses[t];
    for (int n = 0; n < state.spectra.blockSize; ++n) h[n] = 0;
    for (const TruePole& p : poles) {
      const Complex residue(normal(random), normal(random));
      const Complex s(-twoPi * p.frequency * p.damping,
                      twoPi * p.frequency * std::sqrt(1 - p.damping * p.damping));
      const Complex z = std::exp(s / state.spectra.sampleRate);
      Complex power = 1;
      for (int n = 0; n < state.spectra.blockSize; ++n) {
        h[n] += 2 * (residue * power).real();
        power *= z;
      }
    }
  }
}

struct Row {
  std::vector<double> frequency, damping;
  int count = 0;
};

// The rows of denominator degree `orders` of one fit at basis degree `fitOrder`.
std::vector<Row> estimateRows(SyntheticState& synthetic, int fitOrder,
                              const std::vector<int>& orders, double decay) {
  const AnalysisState& state = *synthetic.state;
  CommonDenominatorBasis basis;
  EXPECT_TRUE(prepareCommonDenominatorBasis(state.inputs(), fitOrder, basis));
  std::vector<double> window(state.spectra.blockSize);
  for (int n = 0; n < state.spectra.blockSize; ++n)
    window[n] = std::exp(-decay * n / state.spectra.sampleRate);
  CommonDenominatorFit fit;
  EXPECT_TRUE(fitCommonDenominator(state.inputs(), basis, window.data(), decay, fit));
  std::vector<Row> rows;
  for (const int order : orders) {
    Row row;
    row.frequency.assign(2 * order, 0.0);
    row.damping.assign(2 * order, 0.0);
    estimateCommonDenominatorPoles(state.inputs(), basis, fit, order, row.frequency.data(),
                                   row.damping.data(), row.count, 2 * order,
                                   state.test.reporter(synthetic.ui));
    rows.push_back(row);
  }
  return rows;
}

int nearest(const Row& row, double frequency) {
  int best = -1;
  for (int k = 0; k < row.count; ++k)
    if (best < 0 ||
        std::fabs(row.frequency[k] - frequency) < std::fabs(row.frequency[best] - frequency))
      best = k;
  return best;
}

// A broad mode 4 % above a sharp one, a 0.5 % pair and a lone mode: the common denominator
// of the complex spectra keeps every pole, whatever the extra window, the band (one that
// starts high leaves the high degrees without data below it) and the row's degree under the
// fit's.
TEST(EstimateCommonDenominatorPoles, KeepsABroadModeUnderASharpOneAndAClosePair) {
  const std::vector<TruePole> modes = {
      {40.0, 0.004}, {41.6, 0.045}, {80.0, 0.010}, {80.4, 0.012}, {130.0, 0.02}};
  const struct {
    int fitOrder;
    std::vector<int> orders;
    double decay;
    int firstLine, lastLine;
  } cases[] = {{40, {40, 24}, 0.0, 20, 600},
               {60, {60, 44}, 1.5, 20, 600},
               {40, {40}, 0.0, 100, 400},
               {160, {160, 120}, 0.0, 100, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.fitOrder << " decay " << c.decay << " band "
                                      << c.firstLine << "…" << c.lastLine);
    SyntheticState synthetic(1, 6, 4096, 1024.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    synthetic.selectBand(c.firstLine, c.lastLine);  // mifTable is 0: the indicator confirms all
    setImpulseResponses(state, modes, testing::testSeed());
    const std::vector<Row> rows = estimateRows(synthetic, c.fitOrder, c.orders, c.decay);
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(::testing::Message() << "row of degree " << c.orders[r]);
      const Row& row = rows[r];
      ASSERT_GT(row.count, 0);
      for (int k = 1; k < row.count; ++k) EXPECT_LE(row.frequency[k - 1], row.frequency[k]);
      for (const TruePole& mode : modes) {
        const double lineFrequency = mode.frequency / state.spectra.frequencyStep;
        if (lineFrequency < c.firstLine || lineFrequency > c.lastLine) continue;
        const int k = nearest(row, mode.frequency);
        ASSERT_GE(k, 0);
        EXPECT_TRUE(testing::nearRelative(row.frequency[k], mode.frequency, 2e-4))
            << mode.frequency << " Hz: " << row.frequency[k];
        EXPECT_TRUE(testing::nearRelative(row.damping[k], mode.damping, 0.01))
            << mode.frequency << " Hz: " << row.damping[k];
      }
    }
  }
}

// White noise on the records and a degree far above the modes': without a noise floor the row
// holds the poles the noise lends it; with the records' noise floor every pole left is one
// of the modes, and every mode is there with its damping.
TEST(EstimateCommonDenominatorPoles, LeavesOutThePolesOfTheNoise) {
  const std::vector<TruePole> modes = {{40.0, 0.01}, {41.6, 0.03}, {90.0, 0.015}, {130.0, 0.02}};
  const int points = 8, blockSize = 4096;
  const double noise = 0.02;  // standard deviation per sample
  for (const unsigned seed :
       {testing::testSeed(), testing::testSeed() + 1, testing::testSeed() + 2}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SyntheticState synthetic(1, points, blockSize, 1024.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    synthetic.selectBand(20, 800);
    setImpulseResponses(state, modes, seed);
    std::mt19937 random(seed + 100);
    std::normal_distribution<double> normal(0.0, noise);
    for (int t = 0; t < points; ++t)
      for (int n = 0; n < blockSize; ++n) state.spectra.timeResponses[t][n] += normal(random);
    const Row noisy = estimateRows(synthetic, 80, {80}, 0.0)[0];
    // The noise power of a line in the records' spectra is blockSize·σ²; the noise floor is
    // kept in the FRFs' scale, blockSize²/2 below.
    state.model.lineNoise.assign(state.spectra.lineCount, points * 2 * noise * noise / blockSize);
    const Row row = estimateRows(synthetic, 80, {80}, 0.0)[0];
    auto offModes = [&modes](const Row& r) {
      int count = 0;
      for (int k = 0; k < r.count; ++k) {
        bool onMode = false;
        for (const TruePole& mode : modes)
          onMode = onMode || testing::nearRelative(r.frequency[k], mode.frequency, 0.005);
        count += onMode ? 0 : 1;
      }
      return count;
    };
    EXPECT_GT(offModes(noisy), 20);
    EXPECT_LE(offModes(row), offModes(noisy) / 4);
    for (const TruePole& mode : modes) {
      const int k = nearest(row, mode.frequency);
      ASSERT_GE(k, 0);
      EXPECT_TRUE(testing::nearRelative(row.frequency[k], mode.frequency, 1e-3))
          << mode.frequency << " Hz: " << row.frequency[k];
      EXPECT_TRUE(testing::nearRelative(row.damping[k], mode.damping, 0.1))
          << mode.frequency << " Hz: " << row.damping[k];
    }
  }
}

// Several inputs: the modes' residues are a shape times a row of participations. A pole at
// 65 Hz whose residues are no such product (each input drives another point alone) is a pole
// of the data, yet none of a mode: the row leaves it out, and keeps it when its residues are
// a product like the modes'.
TEST(EstimateCommonDenominatorPoles, WithSeveralInputsKeepsOnlyPolesWithAModesResidues) {
  const int inputs = 4, points = 6;
  const std::vector<TruePole> modes = {{40.0, 0.01}, {90.0, 0.015}, {130.0, 0.02}};
  const TruePole other{65.0, 0.02};
  for (const bool product : {true, false}) {
    SCOPED_TRACE(product ? "residues a product" : "residues of rank four");
    SyntheticState synthetic(inputs, points, 4096, 1024.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    synthetic.selectBand(20, 800);
    std::mt19937 random(testing::testSeed());
    std::normal_distribution<double> normal;
    auto draw = [&](int count) {
      std::vector<Complex> values;
      for (int k = 0; k < count; ++k) values.emplace_back(normal(random), normal(random));
      return values;
    };
    std::vector<std::vector<Complex>> residues;  // per pole, record input·points + point
    std::vector<TruePole> poles = modes;
    poles.push_back(other);
    for (const TruePole& pole : poles) {
      const std::vector<Complex> shape = draw(points), participation = draw(inputs);
      std::vector<Complex> r;
      for (int i = 0; i < inputs; ++i)
        for (int t = 0; t < points; ++t)
          r.push_back(&pole != &poles.back() || product ? shape[t] * participation[i]
                                                        : Complex(t == i ? 2.0 : 0.0));
      residues.push_back(r);
    }
    const double twoPi = 2 * std::numbers::pi;
    for (int record = 0; record < inputs * points; ++record) {
      double* h = state.spectra.timeResponses[record];
      for (int n = 0; n < state.spectra.blockSize; ++n) h[n] = 0;
      for (size_t p = 0; p < poles.size(); ++p) {
        const double zeta = poles[p].damping;
        const Complex s(-twoPi * poles[p].frequency * zeta,
                        twoPi * poles[p].frequency * std::sqrt(1 - zeta * zeta));
        const Complex z = std::exp(s / state.spectra.sampleRate);
        Complex power = residues[p][static_cast<size_t>(record)];
        for (int n = 0; n < state.spectra.blockSize; ++n, power *= z) h[n] += 2 * power.real();
      }
    }
    const Row row = estimateRows(synthetic, 40, {40}, 0.0)[0];
    for (const TruePole& mode : modes) {
      const int k = nearest(row, mode.frequency);
      ASSERT_GE(k, 0);
      EXPECT_TRUE(testing::nearRelative(row.frequency[k], mode.frequency, 1e-4))
          << mode.frequency << " Hz: " << row.frequency[k];
    }
    const int k = nearest(row, other.frequency);
    ASSERT_GE(k, 0);
    EXPECT_EQ(static_cast<bool>(testing::nearRelative(row.frequency[k], other.frequency, 0.01)),
              product)
        << row.frequency[k];
  }
}

TEST(CommonDenominatorOrder, LoweredToWhatTheBandCarries) {
  SyntheticState synthetic(1, 2, 256, 256.0);
  ASSERT_TRUE(synthetic.ok);
  synthetic.selectBand(10, 20);
  EXPECT_EQ(commonDenominatorOrder(synthetic.state->inputs(), 200), 10);
  synthetic.selectBand(1, 128);
  EXPECT_EQ(commonDenominatorOrder(synthetic.state->inputs(), 40), 40);
  EXPECT_EQ(commonDenominatorOrder(synthetic.state->inputs(), 1000), 127);
}

}  // namespace
}  // namespace zor
