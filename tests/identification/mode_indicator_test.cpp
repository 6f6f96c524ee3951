#include "identification/mode_indicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"
#include "support/test_support.h"

namespace zor {
namespace {

using Complex = std::complex<double>;

// An analysis state with arrays for inputs × points spectra of lineCount lines.
class ModeIndicatorTest : public ::testing::Test {
 protected:
  void makeView(int inputs, int points, int lineCount) {
    state = std::make_unique<AnalysisState>();
    state->test.inputCount = inputs;
    state->spectra.pointCount = points;
    state->spectra.lineCount = lineCount;
    state->spectra.blockSize = 2 * lineCount - 2;
    ASSERT_TRUE(allocAnalysisArrays(*state));
  }
  void setSpectrum(int input, int point, int line, Complex value) {
    const int row = input * state->spectra.pointCount + point;
    state->spectra.frfRe[row][line] = value.real();
    state->spectra.frfIm[row][line] = value.imag();
  }
  StageStatus computeMif() {
    return computeMultivariateMif(state->test, state->spectra, state->spectra.omaWay,
                                  state->model.mifTable, ui);
  }
  int argMin(int row) const {
    int best = 0;
    for (int i = 1; i < state->spectra.lineCount; ++i)
      if (state->model.mifTable[row][i] < state->model.mifTable[row][best]) best = i;
    return best;
  }

  HeadlessUi ui{nullptr};
  std::unique_ptr<AnalysisState> state;
};

struct SingleLineCase {
  int responseKind;
  int omaWay;
  double expected[5];
};

class SingleInputLines : public ModeIndicatorTest,
                         public ::testing::WithParamInterface<SingleLineCase> {};

// One input, one point: the indicator is (chosen part)² / |H|² at each line.
TEST_P(SingleInputLines, IsTheChosenPartsShareOfThePower) {
  const SingleLineCase& c = GetParam();
  makeView(1, 1, 5);
  state->test.responseKind = c.responseKind;
  state->spectra.omaWay = c.omaWay;
  const Complex values[5] = {{3, 4}, {0, 2}, {5, 0}, {0, 0}, {-1, 1}};
  for (int line = 0; line < 5; ++line) setSpectrum(0, 0, line, values[line]);
  EXPECT_TRUE(computeMif().ok());
  EXPECT_TRUE(ui.messages().empty());
  for (int line = 0; line < 5; ++line)
    EXPECT_TRUE(testing::nearRelative(state->model.mifTable[0][line], c.expected[line], 1e-14, 1))
        << line;
}

INSTANTIATE_TEST_SUITE_P(ChosenParts, SingleInputLines,
                         ::testing::Values(
                             // Classical, even response kind: the real parts.
                             SingleLineCase{2, 0, {0.36, 0, 1, 1, 0.5}},
                             SingleLineCase{0, 0, {0.36, 0, 1, 1, 0.5}},
                             // Odd response kind or the OMA way: the imaginary parts.
                             SingleLineCase{1, 0, {0.64, 1, 0, 1, 0.5}},
                             SingleLineCase{2, 1, {0.64, 1, 0, 1, 0.5}}));

// Receptance of point k to input r: Σ over modes of φ_k·l_r / (ωm² − ω² + 2iζ·ωm·ω).
Complex receptance(double omega, const std::vector<double>& modeOmega, double damping,
                   const std::vector<std::vector<double>>& shapes, int point,
                   const std::vector<std::vector<double>>& participation, int input) {
  Complex sum = 0;
  for (size_t m = 0; m < modeOmega.size(); ++m) {
    const double wm = modeOmega[m];
    sum += shapes[m][point] * participation[m][input] /
           Complex(wm * wm - omega * omega, 2 * damping * wm * omega);
  }
  return sum;
}

TEST_F(ModeIndicatorTest, SingleModeMinimumLiesAtTheResonanceLine) {
  const int points = 4, lines = 257, resonance = 100;
  makeView(1, points, lines);
  state->test.responseKind = 0;
  const double step = 0.5;  // Hz per line
  const std::vector<double> modeOmega = {2 * M_PI * resonance * step};
  const std::vector<std::vector<double>> shapes = {{0.3, -1.0, 0.7, 0.1}};
  const std::vector<std::vector<double>> participation = {{1.0}};
  for (int line = 0; line < lines; ++line)
    for (int k = 0; k < points; ++k)
      setSpectrum(0, k, line,
                  receptance(2 * M_PI * line * step, modeOmega, 0.02, shapes, k, participation, 0));
  EXPECT_TRUE(computeMif().ok());
  EXPECT_EQ(argMin(0), resonance);
  EXPECT_LT(state->model.mifTable[0][resonance], 1e-20);
  // Far from the resonance the response is nearly real: no mode indicated.
  EXPECT_GT(state->model.mifTable[0][10], 0.99);
  EXPECT_GT(state->model.mifTable[0][250], 0.99);
}

// The two generalised eigenvalues of B·x = λ·A·x (2 × 2, symmetric) from the characteristic
// polynomial det(B − λA) = 0, larger first.
std::pair<long double, long double> pencilEigenvalues(const long double a[2][2],
                                                      const long double b[2][2]) {
  const long double q2 = a[0][0] * a[1][1] - a[0][1] * a[0][1];
  const long double q1 = -(a[0][0] * b[1][1] + a[1][1] * b[0][0] - 2 * a[0][1] * b[0][1]);
  const long double q0 = b[0][0] * b[1][1] - b[0][1] * b[0][1];
  const long double root = std::sqrt(std::max(0.0L, q1 * q1 - 4 * q2 * q0));
  return {(-q1 + root) / (2 * q2), (-q1 - root) / (2 * q2)};
}

TEST_F(ModeIndicatorTest, TwoInputsTwoModesMatchTheGeneralisedEigenproblem) {
  const int points = 6, lines = 257;
  makeView(2, points, lines);
  state->test.responseKind = 2;
  const double step = 0.5;
  const std::vector<double> modeOmega = {2 * M_PI * 60 * step, 2 * M_PI * 140 * step};
  const std::vector<std::vector<double>> shapes = {{1.0, 0.8, 0.5, 0.1, -0.4, -0.9},
                                                   {0.6, -0.2, -0.9, 0.3, 1.0, 0.4}};
  const std::vector<std::vector<double>> participation = {{1.0, 0.3}, {0.2, 1.0}};
  for (int line = 0; line < lines; ++line) {
    const double omega = 2 * M_PI * line * step;
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < points; ++k)  // accelerance −ω²·H
        setSpectrum(
            r, k, line,
            -omega * omega * receptance(omega, modeOmega, 0.01, shapes, k, participation, r));
  }
  EXPECT_TRUE(computeMif().ok());
  EXPECT_TRUE(ui.messages().empty());

  for (int line = 0; line < lines; ++line) {
    long double a[2][2] = {}, b[2][2] = {};
    for (int r = 0; r < 2; ++r)
      for (int s = 0; s < 2; ++s)
        for (int k = 0; k < points; ++k) {
          const long double reR = state->spectra.frfRe[r * points + k][line];
          const long double imR = state->spectra.frfIm[r * points + k][line];
          const long double reS = state->spectra.frfRe[s * points + k][line];
          const long double imS = state->spectra.frfIm[s * points + k][line];
          a[r][s] += reR * reS + imR * imS;
          b[r][s] += reR * reS;
        }
    if (a[0][0] == 0) {  // line 0: no data
      EXPECT_EQ(state->model.mifTable[0][line], 1.0);
      EXPECT_EQ(state->model.mifTable[1][line], 1.0);
      continue;
    }
    const auto [larger, smaller] = pencilEigenvalues(a, b);
    ASSERT_NEAR(state->model.mifTable[0][line], double(larger), 1e-9) << line;
    ASSERT_NEAR(state->model.mifTable[1][line], double(smaller), 1e-9) << line;
    ASSERT_GE(state->model.mifTable[0][line], state->model.mifTable[1][line]) << line;
  }
  // The smaller indicator dips at both modes and only there.
  EXPECT_LT(state->model.mifTable[1][60], 0.01);
  EXPECT_LT(state->model.mifTable[1][140], 0.01);
  EXPECT_GT(state->model.mifTable[1][100], 0.5);
  EXPECT_GT(state->model.mifTable[0][60], 0.5);
}

TEST_F(ModeIndicatorTest, ZeroRowStopsWithMessageAndKeepsLaterLines) {
  makeView(2, 2, 5);
  for (int line = 0; line < 5; ++line)
    for (int j = 0; j < 2; ++j) state->model.mifTable[j][line] = -7;
  const Complex data[2][2] = {{{1, 2}, {3, -1}}, {{0.5, 1}, {-2, 2}}};
  for (int line : {0, 2, 3, 4})
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k) setSpectrum(r, k, line, data[r][k]);
  // Line 1 holds nothing; at line 3 the second input holds nothing.
  for (int k = 0; k < 2; ++k) setSpectrum(1, k, 3, 0);
  const StageStatus status = computeMif();

  EXPECT_TRUE(status.failedWithMessage());
  EXPECT_EQ(status.message, "No effective data");
  ASSERT_FALSE(ui.messages().empty());
  EXPECT_EQ(ui.messages().back(), "No effective data");
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(state->model.mifTable[j][0], 0.0);
    EXPECT_EQ(state->model.mifTable[j][1], 1.0);
    EXPECT_EQ(state->model.mifTable[j][2], state->model.mifTable[j][0]);
    EXPECT_EQ(state->model.mifTable[j][3], -7.0);
    EXPECT_EQ(state->model.mifTable[j][4], -7.0);
  }
}

// Many inputs (more than any fixed scratch size would hold): the values are ordered, lie in
// [0, 1] and add up to trace(A⁻¹B), found here by elimination in long double.
TEST_F(ModeIndicatorTest, ManyInputsGiveOrderedValuesWithTheRightTrace) {
  const int inputs = 60, points = 64, lines = 3;
  makeView(inputs, points, lines);
  std::mt19937 random(testing::testSeed());
  std::normal_distribution<double> normal;
  for (int r = 0; r < inputs; ++r)
    for (int k = 0; k < points; ++k)
      for (int line = 0; line < lines; ++line)
        setSpectrum(r, k, line, Complex(normal(random), normal(random)));
  EXPECT_TRUE(computeMif().ok());
  EXPECT_TRUE(ui.messages().empty());

  for (int line = 0; line < lines; ++line) {
    std::vector<std::vector<long double>> a(inputs, std::vector<long double>(2 * inputs));
    for (int r = 0; r < inputs; ++r)
      for (int s = 0; s < inputs; ++s)
        for (int k = 0; k < points; ++k) {
          const long double reR = state->spectra.frfRe[r * points + k][line];
          const long double reS = state->spectra.frfRe[s * points + k][line];
          a[r][s] += reR * reS + (long double)state->spectra.frfIm[r * points + k][line] *
                                     state->spectra.frfIm[s * points + k][line];
          a[r][inputs + s] += reR * reS;
        }
    // Gauss–Jordan on [A | B] gives A⁻¹B on the right.
    for (int col = 0; col < inputs; ++col) {
      int pivot = col;
      for (int r = col + 1; r < inputs; ++r)
        if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
      std::swap(a[col], a[pivot]);
      for (int r = 0; r < inputs; ++r) {
        if (r == col) continue;
        const long double factor = a[r][col] / a[col][col];
        for (int c = col; c < 2 * inputs; ++c) a[r][c] -= factor * a[col][c];
      }
    }
    long double trace = 0;
    for (int r = 0; r < inputs; ++r) trace += a[r][inputs + r] / a[r][r];

    double sum = 0;
    for (int j = 0; j < inputs; ++j) {
      const double value = state->model.mifTable[j][line];
      sum += value;
      EXPECT_GE(value, -1e-9) << line << " " << j;
      EXPECT_LE(value, 1 + 1e-9) << line << " " << j;
      if (j > 0) {
        EXPECT_LE(value, state->model.mifTable[j - 1][line]) << line << " " << j;
      }
    }
    EXPECT_TRUE(testing::nearRelative(sum, double(trace), 1e-9)) << line;
  }
}

TEST_F(ModeIndicatorTest, NothingLoadedLeavesEverythingAlone) {
  state = std::make_unique<AnalysisState>();
  state->test.inputCount = 2;
  state->spectra.lineCount = 9;
  state->spectra.pointCount = 3;
  EXPECT_TRUE(computeMif().ok());  // no arrays: nothing to read or write
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_TRUE(state->model.mifTable.empty());
}

// Lines shared out over threads in runs: the table has the same bits for every thread count,
// and a singular line far into the band stops the table there, as one pass along the lines
// would.
TEST_F(ModeIndicatorTest, SameBitsForEveryThreadCountUpToASingularLine) {
  const int inputs = 3, points = 4, lines = 2049, singular = 1500;
  std::mt19937 random(testing::testSeed());
  std::normal_distribution<double> normal;
  struct Outcome {
    bool ok;
    std::vector<std::vector<double>> table;
    std::vector<std::string> messages;
  };
  auto run = [&](int threads, bool withSingular) {
    random.seed(testing::testSeed());
    makeView(inputs, points, lines);
    for (int i = 0; i < inputs; ++i)
      for (int k = 0; k < points; ++k)
        for (int line = 0; line < lines; ++line) setSpectrum(i, k, line, {normal(random), 0.3});
    if (withSingular)
      for (int k = 0; k < points; ++k) setSpectrum(2, k, singular, 0);
    for (int j = 0; j < inputs; ++j)
      for (int line = 0; line < lines; ++line) state->model.mifTable[j][line] = -7;
    const size_t before = ui.messages().size();
    setWorkerThreads(threads);
    Outcome outcome{computeMif().ok(), {}, {}};
    setWorkerThreads(0);
    for (int j = 0; j < inputs; ++j)
      outcome.table.emplace_back(state->model.mifTable[j], state->model.mifTable[j] + lines);
    outcome.messages.assign(ui.messages().begin() + static_cast<std::ptrdiff_t>(before),
                            ui.messages().end());
    return outcome;
  };
  for (const bool withSingular : {false, true}) {
    const Outcome one = run(1, withSingular), many = run(4, withSingular);
    EXPECT_EQ(one.ok, !withSingular);
    EXPECT_EQ(many.ok, one.ok);
    EXPECT_EQ(many.messages, one.messages);
    EXPECT_EQ(one.messages.empty(), !withSingular);
    for (int j = 0; j < inputs; ++j) {
      for (int line = 0; line < lines; ++line) {
        ASSERT_EQ(many.table[j][line], one.table[j][line]) << j << " " << line;
        if (withSingular) {
          ASSERT_EQ(one.table[j][line] == -7, line >= singular) << line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zor
