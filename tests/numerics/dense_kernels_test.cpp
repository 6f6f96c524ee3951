#include "numerics/dense_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/headless_ui.h"
#include "support/test_support.h"

namespace zor {
namespace {

Matrix matrixOf(const std::vector<std::vector<double>>& rows) {
  const int n = static_cast<int>(rows.size());
  Matrix m = allocMatrix(n, static_cast<int>(rows[0].size()));
  for (int i = 0; i < n; ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) m[i][j] = rows[i][j];
  return m;
}

Matrix randomMatrix(int n, std::mt19937& random) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Matrix m = allocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = value(random);
  return m;
}

Matrix copyOf(const Matrix& a, int n) {
  Matrix m = allocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
  return m;
}

std::vector<double> contents(const Matrix& a, int n) {
  std::vector<double> all;
  for (int i = 0; i < n; ++i) all.insert(all.end(), a[i], a[i] + n);
  return all;
}

// P·A with the pivots applied in order, as the factorisation exchanged the rows.
Matrix permuted(const Matrix& a, int n, const std::vector<int>& pivots) {
  Matrix m = copyOf(a, n);
  for (int j = 0; j < n; ++j)
    if (pivots[j] != j)
      for (int k = 0; k < n; ++k) std::swap(m[j][k], m[pivots[j]][k]);
  return m;
}

// Largest |(L·U − P·A)[i][j]| for the packed factors.
double reconstructionError(const Matrix& factors, const Matrix& original, int n,
                           const std::vector<int>& pivots) {
  const Matrix pa = permuted(original, n, pivots);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      long double sum = 0.0L;
      for (int k = 0; k <= std::min(i, j); ++k)
        sum += static_cast<long double>(k == i ? 1.0 : factors[i][k]) * factors[k][j];
      worst = std::max(worst, std::fabs(static_cast<double>(sum) - pa[i][j]));
    }
  }
  return worst;
}

TEST(LuDecompose, ZeroRowShowsTheMessageInTheHostLanguageAndLeavesTheMatrix) {
  struct Case {
    int englishUi;
    const char* message;
  };
  for (const Case c : {Case{1, "No nonzero max element!"}, Case{0, "没有非零最大元素"}}) {
    HeadlessUi ui(nullptr);
    const Reporter reporter{&ui, c.englishUi};
    Matrix a = matrixOf({{1, 2, 3}, {4, 5, 6}, {0, 0, 0}});
    const std::vector<double> before = contents(a, 3);
    std::vector<int> pivots(3, -7);
    EXPECT_FALSE(luDecompose(reporter, a, 3, pivots.data()));
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0], c.message);
    EXPECT_EQ(contents(a, 3), before);
    EXPECT_EQ(pivots, std::vector<int>(3, -7));
  }
}

TEST(LuDecompose, SingularMatrixWithNonzeroRowsGetsATinyPivot) {
  HeadlessUi ui(nullptr);
  Matrix a = matrixOf({{1, 2}, {2, 4}});
  std::vector<int> pivots(2);
  ASSERT_TRUE(luDecompose(Reporter{&ui, 1}, a, 2, pivots.data()));
  EXPECT_TRUE(ui.messages().empty());
  // Scaled candidates tie at 1/2 and 2/4, so row 1 is the pivot; then 1 − 0.5·2 = 0 exactly.
  EXPECT_EQ(pivots, (std::vector<int>{1, 1}));
  EXPECT_EQ(a[1][1], 1e-20);
  EXPECT_EQ(a[0][0], 2.0);
  EXPECT_EQ(a[1][0], 0.5);
}

TEST(LuDecompose, AmongEqualScaledCandidatesTheLastRowWins) {
  // Column 0 gives scaled candidates 1, 1, 1 (rows scaled by their largest element).
  Matrix a = matrixOf({{2, 1, 0}, {-3, 1, 2}, {1, 0.5, 0.25}});
  const Matrix original = copyOf(a, 3);
  std::vector<int> pivots(3);
  ASSERT_TRUE(luDecompose(Reporter{}, a, 3, pivots.data()));
  EXPECT_EQ(pivots[0], 2);
  EXPECT_LE(reconstructionError(a, original, 3, pivots), 1e-15);
}

TEST(LuDecompose, FactorsReconstructThePermutedMatrix) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  for (const int n : {1, 2, 3, 7, 64, 199, 400}) {
    Matrix a = randomMatrix(n, random);
    const Matrix original = copyOf(a, n);
    std::vector<int> pivots(n);
    ASSERT_TRUE(luDecompose(Reporter{}, a, n, pivots.data())) << "n " << n;
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(pivots[j], j) << "n " << n;
      EXPECT_LT(pivots[j], n) << "n " << n;
    }
    // Implicit pivoting keeps every multiplier at most 1 in size relative to the row scale;
    // the reconstruction error stays near rounding of the row sizes.
    EXPECT_LE(reconstructionError(a, original, n, pivots), 1e-13 * n)
        << "n " << n << " seed " << seed;
  }
}

// Textbook Crout, column by column with inner products, as the reference for the row-wise
// order of luDecompose.
bool textbookCrout(Matrix& a, int n, std::vector<int>& pivots) {
  std::vector<double> scale(n);
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i][j]));
    if (big == 0.0) return false;
    scale[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    int chosen = j;
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      if (scale[i] * std::fabs(sum) >= big) {
        big = scale[i] * std::fabs(sum);
        chosen = i;
      }
    }
    if (chosen != j) {
      for (int k = 0; k < n; ++k) std::swap(a[chosen][k], a[j][k]);
      scale[chosen] = scale[j];
    }
    pivots[j] = chosen;
    if (a[j][j] == 0.0) a[j][j] = 1e-20;
    if (j != n - 1)
      for (int i = j + 1; i < n; ++i) a[i][j] *= 1.0 / a[j][j];
  }
  return true;
}

TEST(LuDecompose, SameFactorsAndPivotsAsTextbookCrout) {
  // Small integers give many exact ties and exact zero pivots in later columns.
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> small(-2, 2);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {1, 2, 3, 4, 5, 6, 9, 33, 130}) {
    for (const bool integers : {false, true}) {
      Matrix a = allocMatrix(n, n);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a[i][j] = integers ? small(random) : value(random);
        a[i][i] = integers && a[i][i] == 0.0 ? 1.0 : a[i][i];  // no zero rows
      }
      Matrix reference = copyOf(a, n);
      std::vector<int> pivots(n);
      std::vector<int> referencePivots(n);
      ASSERT_TRUE(textbookCrout(reference, n, referencePivots));
      ASSERT_TRUE(luDecompose(Reporter{}, a, n, pivots.data()));
      EXPECT_EQ(pivots, referencePivots) << "n " << n << " seed " << seed;
      EXPECT_EQ(contents(a, n), contents(reference, n)) << "n " << n << " seed " << seed;
    }
  }
}

TEST(LuSolve, SolvesRandomSystemsAndZeroRightHandSides) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {1, 2, 5, 50, 400}) {
    Matrix a = randomMatrix(n, random);
    const Matrix original = copyOf(a, n);
    std::vector<int> pivots(n);
    ASSERT_TRUE(luDecompose(Reporter{}, a, n, pivots.data()));
    // Leading zeros exercise the skip of the forward substitution.
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = i < n / 2 ? 0.0 : value(random);
    std::vector<double> b(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) b[i] += original[i][j] * x[j];
    luSolve(pivots.data(), b.data(), a, n);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(b[i], x[i], 1e-10) << "n " << n << " i " << i << " seed " << seed;
    std::vector<double> zero(n, 0.0);
    luSolve(pivots.data(), zero.data(), a, n);
    EXPECT_EQ(zero, std::vector<double>(n, 0.0));
  }
}

TEST(SolveColumns, SolvesEveryColumnAndLeavesXOnFailure) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  const int n = 40;
  Matrix a = randomMatrix(n, random);
  const Matrix original = copyOf(a, n);
  const Matrix rhs = randomMatrix(n, random);
  Matrix x = allocMatrix(n, n);
  ASSERT_TRUE(solveColumns(x, n, Reporter{}, a, rhs));
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < n; ++c) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += original[i][k] * x[k][c];
      EXPECT_NEAR(sum, rhs[i][c], 1e-10) << i << ", " << c;
    }
  }

  HeadlessUi ui(nullptr);
  Matrix singular = matrixOf({{1, 2}, {0, 0}});
  Matrix untouched = matrixOf({{9, 9}, {9, 9}});
  const Matrix twoRhs = matrixOf({{1, 0}, {0, 1}});
  EXPECT_FALSE(solveColumns(untouched, 2, Reporter{&ui, 1}, singular, twoRhs));
  EXPECT_EQ(contents(untouched, 2), std::vector<double>(4, 9.0));
  EXPECT_EQ(ui.messages().size(), 1u);
}

TEST(SolveColumns, AgreesBitForBitWithLuSolveOfEachColumn) {
  // Several column blocks, a size that is not a multiple of four, and right-hand sides whose
  // columns start with runs of zeros (some negative) of every length, or are all zeros, where
  // even the signs of the zeros must come out as luSolve gives them.
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const int n = 151;
  Matrix a = randomMatrix(n, random);
  Matrix factors = copyOf(a, n);
  Matrix rhs = allocMatrix(n, n);
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < n; ++i)
      rhs[i][c] = c % 10 == 9       ? -0.0
                  : c % 10 == 8     ? (i % 2 == 0 ? -0.0 : 0.0)
                  : i < (c * 7) % n ? (i % 3 == 0 ? -0.0 : 0.0)
                                    : value(random);
  Matrix x = allocMatrix(n, n);
  ASSERT_TRUE(solveColumns(x, n, Reporter{}, a, rhs));

  std::vector<int> pivots(n);
  ASSERT_TRUE(luDecompose(Reporter{}, factors, n, pivots.data()));
  std::vector<double> column(n);
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i) column[i] = rhs[i][c];
    luSolve(pivots.data(), column.data(), factors, n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::signbit(x[i][c]), std::signbit(column[i])) << i << ", " << c;
      ASSERT_EQ(x[i][c], column[i]) << i << ", " << c << " seed " << seed;
    }
  }
}

// One factorisation serves many right-hand sides: solveFactoredColumns with luDecompose's
// factors gives solveColumns' result to the last bit.
TEST(SolveFactoredColumns, AgreesBitForBitWithSolveColumns) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed + 1);
  for (int n : {1, 5, 67, 130}) {
    SCOPED_TRACE(::testing::Message() << "n " << n);
    Matrix a = randomMatrix(n, random);
    Matrix factors = copyOf(a, n);
    std::vector<int> pivots(n);
    ASSERT_TRUE(luDecompose(Reporter{}, factors, n, pivots.data()));
    for (int round = 0; round < 2; ++round) {
      const Matrix rhs = randomMatrix(n, random);
      Matrix consumed = copyOf(a, n);
      Matrix expected = allocMatrix(n, n);
      Matrix x = allocMatrix(n, n);
      ASSERT_TRUE(solveColumns(expected, n, Reporter{}, consumed, rhs));
      ASSERT_TRUE(solveFactoredColumns(x, n, pivots.data(), factors, rhs));
      EXPECT_EQ(contents(x, n), contents(expected, n)) << "seed " << seed;
    }
  }
}

TEST(InvertMatrix, InverseTimesMatrixIsTheIdentity) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  for (const int n : {1, 2, 3, 17, 128, 400}) {
    Matrix a = randomMatrix(n, random);
    const Matrix original = copyOf(a, n);
    ASSERT_TRUE(invertMatrix(Reporter{}, a, n)) << "n " << n;
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += a[i][k] * original[k][j];
        worst = std::max(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
      }
    }
    EXPECT_LE(worst, 1e-9) << "n " << n << " seed " << seed;
  }
}

TEST(InvertMatrix, ZeroRowLeavesTheMatrixAndReportsOnce) {
  HeadlessUi ui(nullptr);
  Matrix a = matrixOf({{0, 0, 0}, {1, 2, 3}, {4, 5, 7}});
  const std::vector<double> before = contents(a, 3);
  EXPECT_FALSE(invertMatrix(Reporter{&ui, 0}, a, 3));
  EXPECT_EQ(contents(a, 3), before);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0], "没有非零最大元素");
}

TEST(MultiplyTransposed, GivesTheTransposedProduct) {
  const Matrix identity = matrixOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  Matrix p = matrixOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  multiplyTransposed(p, identity, 3);
  EXPECT_EQ(contents(p, 3), (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));

  // pᵀ·q against the definition, and pᵀ·p with q the same matrix as p.
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  const int n = 9;
  Matrix left = randomMatrix(n, random);
  const Matrix right = randomMatrix(n, random);
  const Matrix original = copyOf(left, n);
  multiplyTransposed(left, right, n);
  Matrix self = copyOf(original, n);
  multiplyTransposed(self, self, n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      double product = 0.0;
      double gram = 0.0;
      for (int j = 0; j < n; ++j) {
        product += original[j][i] * right[j][k];
        gram += original[j][i] * original[j][k];
      }
      EXPECT_EQ(left[i][k], product) << i << ", " << k;
      EXPECT_EQ(self[i][k], gram) << i << ", " << k;
    }
  }
}

TEST(SortIndices, ExchangeOrderIncludingTies) {
  struct Case {
    std::vector<double> values;
    bool descending;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{3, 1, 2}, false, {1, 2, 0}},
      {{3, 1, 2}, true, {0, 2, 1}},
      {{1, 1}, false, {0, 1}},
      {{1, 1}, true, {0, 1}},
      {{5}, false, {0}},
      {{}, true, {}},
      // The exchanges do not keep ties in input order: (1a, 1b, 0) moves 0 to the front
      // by exchanging it with 1a, which then stays behind 1b.
      {{1, 1, 0}, false, {2, 1, 0}},
      {{1, 1, 2}, true, {2, 1, 0}},
      {{2, 1, 1}, false, {1, 2, 0}},
      {{1, 2, 0, 1}, false, {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> out(c.values.size(), -1);
    const std::vector<double> before = c.values;
    sortIndices(c.values.data(), static_cast<int>(c.values.size()), out.data(), c.descending);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(c.values, before);
  }
}

}  // namespace
}  // namespace zor
