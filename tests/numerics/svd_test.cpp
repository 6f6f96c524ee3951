#include "numerics/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "support/test_support.h"

namespace zor {
namespace {

using testing::nearRelative;
using testing::testSeed;

Matrix copyOf(const std::vector<double>& values, int m, int n) {
  Matrix a = allocMatrix(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = values[i * n + j];
  return a;
}

// ‖U·diag(w)·Vᵀ − A‖_F / ‖A‖_F, and the largest deviations of UᵀU and VᵀV from I. For m < n
// U has more columns than rows, so only the reconstruction is meaningful there.
struct Check {
  double reconstruction = 0.0;
  double uOrthogonality = 0.0;
  double vOrthogonality = 0.0;
};

Check checkDecomposition(const std::vector<double>& original, int m, int n, const Matrix& u,
                         const double* w, const Matrix& v) {
  Check check;
  double difference = 0.0, norm = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += u[i][k] * w[k] * v[j][k];
      const double delta = sum - original[i * n + j];
      difference += delta * delta;
      norm += original[i * n + j] * original[i * n + j];
    }
  check.reconstruction = norm > 0.0 ? std::sqrt(difference / norm) : std::sqrt(difference);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      double uu = 0.0, vv = 0.0;
      for (int i = 0; i < m; ++i) uu += u[i][a] * u[i][b];
      for (int i = 0; i < n; ++i) vv += v[i][a] * v[i][b];
      const double identity = a == b ? 1.0 : 0.0;
      check.uOrthogonality = std::fmax(check.uOrthogonality, std::fabs(uu - identity));
      check.vOrthogonality = std::fmax(check.vOrthogonality, std::fabs(vv - identity));
    }
  return check;
}

TEST(SingularValueDecomposition, ColumnsAreOrderedByValue) {
  // The second column is the larger: w comes out (3, 1) with the columns of U and V exchanged.
  Matrix a = copyOf({1, 0, 0, 3, 0, 0}, 3, 2);
  Matrix v = allocMatrix(2, 2);
  double w[2];
  ASSERT_TRUE(singularValueDecomposition(a, 3, 2, w, v));
  EXPECT_TRUE(nearRelative(w[0], 3.0, 1e-15));
  EXPECT_TRUE(nearRelative(w[1], 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(std::fabs(v[1][0]), 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(std::fabs(v[0][1]), 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(std::fabs(a[1][0]), 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(std::fabs(a[0][1]), 1.0, 1e-15));
  EXPECT_LE(checkDecomposition({1, 0, 0, 3, 0, 0}, 3, 2, a, w, v).reconstruction, 1e-15);

  // Already ordered by norm: nothing to exchange, and still consistent.
  Matrix b = copyOf({3, 0, 0, 1, 0, 0}, 3, 2);
  ASSERT_TRUE(singularValueDecomposition(b, 3, 2, w, v));
  EXPECT_TRUE(nearRelative(w[0], 3.0, 1e-15));
  EXPECT_TRUE(nearRelative(w[1], 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(std::fabs(v[0][0]), 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(std::fabs(b[0][0]), 1.0, 1e-15));
  EXPECT_LE(checkDecomposition({3, 0, 0, 1, 0, 0}, 3, 2, b, w, v).reconstruction, 1e-15);
}

TEST(SingularValueDecomposition, NonFiniteInputFails) {
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    Matrix a = copyOf({1, 2, bad, 4}, 2, 2);
    Matrix v = allocMatrix(2, 2);
    double w[2];
    EXPECT_FALSE(singularValueDecomposition(a, 2, 2, w, v)) << bad;
  }
}

// Random, rank-deficient and zero matrices of small, awkward and large sizes: the factors
// reproduce A, U and V are orthonormal, w is non-negative and decreasing, Σw² = ‖A‖²_F.
TEST(SingularValueDecomposition, RandomMatricesFactorExactly) {
  const unsigned seed = testSeed();
  std::printf("seed %u (ZOR_TEST_SEED)\n", seed);
  std::mt19937 rng(seed + 3);
  std::normal_distribution<double> normal;
  enum Kind { kRandom, kRankTwo, kZero, kGraded };
  struct Case {
    int m, n;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {1, 1, kRandom},     {2, 1, kRandom},     {2, 2, kRandom},    {3, 2, kRandom},
      {3, 3, kRandom},     {7, 3, kRandom},     {13, 13, kRandom},  {97, 31, kRandom},
      {201, 201, kRandom}, {400, 400, kRandom}, {12, 12, kRankTwo}, {60, 40, kRankTwo},
      {4, 3, kZero},       {50, 50, kGraded},   {2, 3, kRandom},    {5, 9, kRandom}};
  for (const Case& c : cases) {
    const int m = c.m, n = c.n;
    SCOPED_TRACE(::testing::Message() << m << " x " << n << " kind " << c.kind);
    std::vector<double> original(static_cast<size_t>(m) * n, 0.0);
    if (c.kind == kRankTwo) {
      std::vector<double> x(2 * m), y(2 * n);
      for (double& value : x) value = normal(rng);
      for (double& value : y) value = normal(rng);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) original[i * n + j] = x[i] * y[j] + x[m + i] * y[n + j];
    } else if (c.kind != kZero) {
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          original[i * n + j] = normal(rng) * (c.kind == kGraded ? std::pow(10.0, -0.25 * j) : 1.0);
    }
    Matrix a = copyOf(original, m, n);
    Matrix v = allocMatrix(n, n);
    std::vector<double> w(n, -1.0);
    ASSERT_TRUE(singularValueDecomposition(a, m, n, w.data(), v));

    const Check check = checkDecomposition(original, m, n, a, w.data(), v);
    EXPECT_LE(check.reconstruction, 1e-14 * std::sqrt(n));
    if (m >= n) {
      EXPECT_LE(check.uOrthogonality, 1e-14 * std::sqrt(m));
    }
    EXPECT_LE(check.vOrthogonality, 1e-14 * std::sqrt(n));
    double squares = 0.0, frobenius = 0.0;
    for (int k = 0; k < n; ++k) {
      EXPECT_GE(w[k], 0.0);
      if (k > 0) {
        EXPECT_LE(w[k], w[k - 1]) << "w[" << k << "]";
      }
      squares += w[k] * w[k];
    }
    for (double value : original) frobenius += value * value;
    EXPECT_LE(std::fabs(squares - frobenius), 1e-13 * frobenius);
    if (c.kind == kRankTwo) {
      for (int k = 2; k < n; ++k) EXPECT_LE(w[k], 1e-14 * w[0]) << "w[" << k << "]";
    }
    if (c.kind == kZero) {
      for (int k = 0; k < n; ++k) EXPECT_EQ(w[k], 0.0);
    }
  }
}

// V·W⁻¹·Vᵀ·e_c by the vector-only sweeps against the same sum over the full decomposition,
// for awkward sizes, several columns and a graded matrix.
TEST(SingularInverseColumn, AgreesWithTheFullDecomposition) {
  const unsigned seed = testSeed();
  std::printf("seed %u (ZOR_TEST_SEED)\n", seed);
  std::mt19937 rng(seed + 5);
  std::normal_distribution<double> normal;
  struct Case {
    int n;
    bool graded;
  };
  for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{17, false},
                        Case{64, true}, Case{201, false}}) {
    const int n = c.n;
    SCOPED_TRACE(::testing::Message() << "n " << n << (c.graded ? " graded" : ""));
    std::vector<double> original(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        original[i * n + j] = normal(rng) * (c.graded ? std::pow(10.0, -0.2 * j) : 1.0);
    Matrix a = copyOf(original, n, n);
    Matrix v = allocMatrix(n, n);
    std::vector<double> w(n);
    ASSERT_TRUE(singularValueDecomposition(a, n, n, w.data(), v));
    for (int column : {n - 1, 0, n / 2}) {
      Matrix b = copyOf(original, n, n);
      std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
      ASSERT_TRUE(singularInverseColumn(b, n, column, out.data()));
      double largest = 0.0;
      std::vector<double> expected(n, 0.0);
      for (int r = 0; r < n; ++r) {
        for (int k = 0; k < n; ++k) expected[r] += v[r][k] * v[column][k] / w[k];
        largest = std::max(largest, std::fabs(expected[r]));
      }
      for (int r = 0; r < n; ++r)
        EXPECT_NEAR(out[r], expected[r], 1e-13 * largest * n)
            << "column " << column << " row " << r;
    }
  }
}

// A matrix with an exactly zero singular value: its term is left out, so the result is the
// pseudo-inverse's column, and a non-finite input fails.
TEST(SingularInverseColumn, ZeroSingularValueIsLeftOutAndNonFiniteFails) {
  Matrix a = copyOf({2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 4.0}, 3, 3);
  double out[3];
  ASSERT_TRUE(singularInverseColumn(a, 3, 2, out));
  EXPECT_DOUBLE_EQ(out[2], 0.25);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  Matrix b = copyOf({1.0, std::numeric_limits<double>::infinity(), 0.0, 1.0}, 2, 2);
  EXPECT_FALSE(singularInverseColumn(b, 2, 1, out));
}

}  // namespace
}  // namespace zor
