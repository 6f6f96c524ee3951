/*
 * Checks the model that fits matrix polynomials H·A = B to frequency response data over all
 * measured points. A long double solver sums the weighted normal equations line by line,
 * eliminates each point's numerators and solves for the shared denominator, giving reference
 * coefficients for the build under test. The other tests pin what surrounds the numbers: matrix
 * counts, the line selection the build leaves behind, progress texts, the failure message,
 * allocation and equal bits across thread counts. Each test fills a synthetic state first and then
 * runs the build, which writes its results into that same state.
 */
#include "identification/denominator_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/parallel.h"
#include "support/modal_synthesis.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::SyntheticState;
using LongMatrix = std::vector<std::vector<long double>>;

// Runs the build on the parts of one state. It replaces the band's line selection as well as the
// model, so anything that depends on the selected lines has to be read after this call.
bool buildModel(SyntheticState& synthetic) {
  AnalysisState& state = *synthetic.state;
  return buildDenominatorModel(state.test, state.spectra, state.band, state.model, state.flags,
                               synthetic.ui);
}

// The highest matrix is fixed to the identity, so count matrices of size inputs × inputs give
// inputs·(count − 1) poles. An odd input count therefore needs an odd matrix count: 3 inputs with
// 67 matrices give 3·66 = 198 poles, 13 with 17 give 208.
TEST(DenominatorMatrixCount, KeepsTheNumberOfPolesEven) {
  const struct {
    int inputs;
    int count;
  } cases[] = {{2, 101}, {3, 67}, {4, 51}, {5, 41}, {13, 17}, {15, 15}, {20, 11}};
  for (const auto& c : cases) {
    EXPECT_EQ(denominatorMatrixCount(c.inputs), c.count) << c.inputs << " inputs";
    EXPECT_EQ(c.inputs * (c.count - 1) % 2, 0) << c.inputs << " inputs";
  }
}

// Solves a·x = b (a: n × n, b: n × r, both destroyed) by Gaussian elimination with partial
// pivoting in long double; b becomes x.
void solveReference(LongMatrix& a, LongMatrix& b) {
  const size_t n = a.size();
  for (size_t col = 0; col < n; ++col) {
    // Taking the largest remaining entry of the column keeps every factor at most 1 in magnitude,
    // which limits rounding growth. The matrix must be nonsingular, as each pivot is divided by
    // without a test.
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (size_t r = col + 1; r < n; ++r) {
      const long double factor = a[r][col] / a[col][col];
      for (size_t k = col; k < n; ++k) a[r][k] -= factor * a[col][k];
      for (size_t k = 0; k < b[r].size(); ++k) b[r][k] -= factor * b[col][k];
    }
  }
  // The test runs before the decrement, so the body sees n − 1 down to 0 and the unsigned index
  // never wraps inside it. Rows below the current one already hold solutions in b.
  for (size_t row = n; row-- > 0;) {
    for (size_t k = 0; k < b[row].size(); ++k) {
      long double sum = b[row][k];
      for (size_t j = row + 1; j < n; ++j) sum -= a[row][j] * b[j][k];
      b[row][k] = sum / a[row][row];
    }
  }
}

// The denominator coefficients α (M − c rows × c) of H_p·A = B_p fitted by least squares,
// from normal equations summed directly over the band's lines, numerators eliminated.
LongMatrix referenceCoefficients(const AnalysisState& state) {
  using Z = std::complex<long double>;
  const int c = state.test.inputCount;
  const int points = state.spectra.pointCount;
  const int count = denominatorMatrixCount(c);
  // With 2 inputs there are 101 matrices: size is 202 and reduced 200, since the last c unknown
  // rows belong to the highest matrix, which is fixed to the identity.
  const int size = c * count;
  const int reduced = size - c;
  // Summed over all points because they share one denominator, while each point has numerators of
  // its own that are eliminated before its share is added.
  LongMatrix accumulated(size, std::vector<long double>(size, 0));
  for (int p = 0; p < points; ++p) {
    LongMatrix basis(count, std::vector<long double>(count, 0));
    LongMatrix cross(count, std::vector<long double>(size, 0));
    LongMatrix product(size, std::vector<long double>(size, 0));
    std::vector<Z> omega(count), column(size);
    for (int s = 0; s < state.band.selectedLineCount(); ++s) {
      const int k = state.band.selectedLines()[s];
      const long double theta = 2 * std::numbers::pi_v<long double> * k / state.spectra.blockSize;
      const long double w = state.spectra.lineWeight[p][k];
      for (int a = 0; a < count; ++a) omega[a] = std::polar(1.0L, theta * a);
      // Unknowns are ordered by power first and input second, at c·b + i. Records are ordered by
      // input first: with 3 points, input 1 and point 2 are record 5.
      for (int b = 0; b < count; ++b)
        for (int i = 0; i < c; ++i)
          column[c * b + i] = omega[b] * Z(state.spectra.frfRe[i * points + p][k],
                                           state.spectra.frfIm[i * points + p][k]);
      // The coefficients are real, so the real part of each conjugate product adds up the
      // equations of the real and imaginary parts together.
      for (int a = 0; a < count; ++a) {
        for (int b = 0; b < count; ++b) basis[a][b] += w * (std::conj(omega[a]) * omega[b]).real();
        for (int q = 0; q < size; ++q) cross[a][q] -= w * (std::conj(omega[a]) * column[q]).real();
      }
      for (int q = 0; q < size; ++q)
        for (int r = 0; r < size; ++r)
          product[q][r] += w * (std::conj(column[q]) * column[r]).real();
    }
    // The solver overwrites both arguments, and the untouched cross is still needed below. basis
    // may be destroyed, being built anew for each point.
    LongMatrix solved = cross;
    solveReference(basis, solved);
    // Schur complement: product − crossᵀ·basis⁻¹·cross is what remains of this point's normal
    // equations once its numerators take their best values. The minus sign in cross cancels, as
    // cross enters twice.
    for (int q = 0; q < size; ++q) {
      for (int r = 0; r < size; ++r) {
        long double sum = 0;
        for (int a = 0; a < count; ++a) sum += cross[a][q] * solved[a][r];
        accumulated[q][r] += product[q][r] - sum;
      }
    }
  }
  LongMatrix system(reduced, std::vector<long double>(reduced));
  LongMatrix alpha(reduced, std::vector<long double>(c));
  // With the highest matrix equal to the identity, its c columns are known and move to the right
  // side with their sign changed. For 2 inputs these are columns 200 and 201.
  for (int r = 0; r < reduced; ++r) {
    for (int k = 0; k < reduced; ++k) system[r][k] = accumulated[r][k];
    for (int q = 0; q < c; ++q) alpha[r][q] = -accumulated[r][reduced + q];
  }
  solveReference(system, alpha);
  return alpha;
}

// Random spectra make the normal equations well conditioned, so the model must agree with a
// direct evaluation of the least-squares problem to near rounding; the table also covers a
// point whose line weights differ from the others'.
TEST(BuildDenominatorModel, MatchesDirectLeastSquaresSolution) {
  const struct {
    int inputs;
    int points;
    bool varyWeights;
  } cases[] = {{2, 3, false}, {3, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inputs << " inputs, seed " << testing::testSeed());
    SyntheticState synthetic(c.inputs, c.points, 256, 512.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    std::mt19937 random(testing::testSeed());
    std::normal_distribution<double> normal;
    for (int r = 0; r < c.inputs * c.points; ++r)
      for (int k = 0; k < state.spectra.lineCount; ++k) {
        state.spectra.frfRe[r][k] = normal(random);
        state.spectra.frfIm[r][k] = normal(random);
      }
    // Weights of 0.5, 1.5 and 2.5 in turn, on point 1 alone, would expose a build that reuses one
    // point's weights for another.
    if (c.varyWeights)
      for (int k = 0; k < state.spectra.lineCount; ++k)
        state.spectra.lineWeight[1][k] = 0.5 + (k % 3);

    ASSERT_TRUE(buildModel(synthetic));
    const int count = denominatorMatrixCount(c.inputs);
    ASSERT_EQ(state.model.denominatorCount, count);

    // Must follow the build, because the reference sums over the line selection that the build
    // leaves in the band.
    const LongMatrix alpha = referenceCoefficients(state);
    long double largest = 0;
    for (const auto& row : alpha)
      for (long double value : row) largest = std::max(largest, std::fabs(value));
    // The model stores each matrix transposed relative to α: for 2 inputs, matrix 1, row 1, column
    // 0 is α[2][1]. The tolerance scales with the largest coefficient, so tiny entries are not
    // held to a relative error of their own.
    for (int m = 0; m + 1 < count; ++m)
      for (int q = 0; q < c.inputs; ++q)
        for (int i = 0; i < c.inputs; ++i)
          ASSERT_NEAR(state.model.denominatorMatrices[m][q][i],
                      static_cast<double>(alpha[c.inputs * m + i][q]), 1e-9 * largest)
              << "matrix " << m << " row " << q << " column " << i;
    for (int q = 0; q < c.inputs; ++q)
      for (int i = 0; i < c.inputs; ++i)
        EXPECT_EQ(state.model.denominatorMatrices[count - 1][q][i], q == i ? 1.0 : 0.0);
  }
}

TEST(BuildDenominatorModel, SelectsAllLinesButTheEndsAndReportsEveryPoint) {
  for (int english : {1, 0}) {
    SyntheticState synthetic(2, 3, 256, 512.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    state.test.englishUi = english;
    synthetic.selectBand(40, 50);
    std::mt19937 random(testing::testSeed());
    std::normal_distribution<double> normal;
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < state.spectra.lineCount; ++k) state.spectra.frfRe[r][k] = normal(random);

    ASSERT_TRUE(buildModel(synthetic));
    EXPECT_EQ(state.band.selectedLineCount(), state.spectra.lineCount - 2);
    EXPECT_FALSE(state.band.lineSelected(0));
    EXPECT_FALSE(state.band.lineSelected(state.spectra.lineCount - 1));
    for (int k = 1; k <= state.spectra.lineCount - 2; ++k) {
      EXPECT_TRUE(state.band.lineSelected(k));
      EXPECT_EQ(state.band.selectedLines()[k - 1], k);
    }
    const std::vector<std::string>& progress = synthetic.ui.progressTexts();
    ASSERT_EQ(progress.size(), 3u);
    if (english != 0) {
      EXPECT_EQ(progress[0], "Using 1 FRF Construct Matrix\n Total 3 points");
      EXPECT_EQ(progress[2], "Using 3 FRF Construct Matrix\n Total 3 points");
    } else {
      EXPECT_EQ(progress[1], "用 2 FRF 构造系数矩阵\n 共 3 点");
    }
    EXPECT_EQ(state.flags.progressCaption, progress.back());
    EXPECT_TRUE(synthetic.ui.messages().empty());
  }
}

// Zero weights make every sum of the normal equations zero, so no pivot can be found. The count is
// preset to 101 to show that a failed build resets it to 0, and both points being unusable still
// yields a single message.
TEST(BuildDenominatorModel, ZeroWeightsEndWithTheFactorizationMessage) {
  SyntheticState synthetic(2, 2, 256, 512.0);
  ASSERT_TRUE(synthetic.ok);
  AnalysisState& state = *synthetic.state;
  state.spectra.lineWeight.zero();
  state.model.denominatorCount = 101;
  EXPECT_FALSE(buildModel(synthetic));
  EXPECT_EQ(state.model.denominatorCount, 0);
  ASSERT_EQ(synthetic.ui.messages().size(), 1u);
  EXPECT_EQ(synthetic.ui.messages()[0], "No nonzero max element!");
}

// The points shared out over threads give the same model bits as one thread, and a point
// whose weights cannot be factored ends the model there: progress up to it, its one message.
TEST(BuildDenominatorModel, SameBitsForEveryThreadCountAndStopsAtTheFailingPoint) {
  struct Outcome {
    bool built;
    std::vector<double> coefficients;
    std::vector<std::string> progress, messages;
  };
  // The seed is the same on every call, so outcomes differ only through the thread count and the
  // failing point, a zero-based index where −1 means none.
  auto build = [](int threads, int failingPoint) {
    SyntheticState synthetic(2, 9, 256, 512.0);
    AnalysisState& state = *synthetic.state;
    std::mt19937 random(testing::testSeed());
    std::normal_distribution<double> normal;
    for (int r = 0; r < 18; ++r)
      for (int k = 0; k < state.spectra.lineCount; ++k) {
        state.spectra.frfRe[r][k] = normal(random);
        state.spectra.frfIm[r][k] = normal(random);
      }
    if (failingPoint >= 0)
      for (int k = 0; k < state.spectra.lineCount; ++k)
        state.spectra.lineWeight[failingPoint][k] = 0;
    setWorkerThreads(threads);
    Outcome outcome{buildModel(synthetic), {}, synthetic.ui.progressTexts(),
                    synthetic.ui.messages()};
    // The thread setting lives outside the synthetic state, so it is put back to 0 before other
    // tests run.
    setWorkerThreads(0);
    for (int m = 0; m < state.model.denominatorCount; ++m)
      for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 2; ++i)
          outcome.coefficients.push_back(state.model.denominatorMatrices[m][q][i]);
    return outcome;
  };
  // Compared with exact equality, so even a different order of summing the points would show.
  const Outcome one = build(1, -1), many = build(4, -1);
  ASSERT_TRUE(one.built);
  EXPECT_EQ(many.built, true);
  EXPECT_EQ(many.coefficients, one.coefficients);
  EXPECT_EQ(many.progress, one.progress);
  EXPECT_EQ(one.progress.size(), 9u);

  for (const int threads : {1, 4}) {
    // Index 5 is the sixth point: its own progress text still appears, giving six, and nothing
    // from points 7 to 9 may show even when four threads share the work.
    const Outcome failed = build(threads, 5);
    EXPECT_FALSE(failed.built);
    ASSERT_EQ(failed.progress.size(), 6u) << threads;
    EXPECT_EQ(failed.progress.back(), "Using 6 FRF Construct Matrix\n Total 9 points");
    ASSERT_EQ(failed.messages.size(), 1u) << threads;
    EXPECT_EQ(failed.messages[0], "No nonzero max element!");
  }
}

// Starts from an empty matrix list, so the build has to create the storage itself, at least count
// matrices of the right size. The list may be longer than count, hence the last matrix is found
// through count and not through the list's end.
TEST(BuildDenominatorModel, AllocatesMissingCoefficientMatrices) {
  for (const auto& [inputs, count] : {std::pair{4, 51}, std::pair{13, 17}}) {
    SCOPED_TRACE(::testing::Message() << inputs << " inputs");
    SyntheticState synthetic(inputs, 2, 256, 512.0);
    ASSERT_TRUE(synthetic.ok);
    AnalysisState& state = *synthetic.state;
    state.model.denominatorMatrices.clear();
    std::mt19937 random(testing::testSeed());
    std::normal_distribution<double> normal;
    for (int r = 0; r < 2 * inputs; ++r)
      for (int k = 0; k < state.spectra.lineCount; ++k) state.spectra.frfIm[r][k] = normal(random);
    ASSERT_TRUE(buildModel(synthetic));
    ASSERT_EQ(state.model.denominatorCount, count);
    ASSERT_GE(state.model.denominatorMatrices.size(), static_cast<size_t>(count));
    const Matrix& last = state.model.denominatorMatrices[count - 1];
    ASSERT_EQ(last.rows(), inputs);
    for (int q = 0; q < inputs; ++q)
      for (int i = 0; i < inputs; ++i) EXPECT_EQ(last[q][i], q == i ? 1.0 : 0.0);
  }
}

}  // namespace
}  // namespace zor
