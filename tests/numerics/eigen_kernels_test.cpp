/*
 * Exercises the real eigenvalue, polynomial root, Chebyshev root and Hermitian eigenvector
 * kernels, with fixed cases where the answer is known in closed form and random ones judged by
 * properties. Random results are measured by backward error or residual, so a value passes when it
 * solves a nearby problem exactly; sums checked against traces or coefficients then catch a value
 * that is lost or repeated. The helpers work on row-major vectors or coefficient lists that the
 * tests keep, while the kernels get Matrix objects or raw arrays sized beforehand. Random tests
 * print their seed, and the Hermitian tests also watch the messages collected by a headless UI.
 */
#include "numerics/eigen_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "platform/headless_ui.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::nearRelative;
using testing::testSeed;
using Complex = std::complex<double>;

// The column count comes from the first row, so there must be at least one row and no later row
// may be longer than the first.
Matrix matrixFrom(const std::vector<std::vector<double>>& rows) {
  const int n = static_cast<int>(rows.size());
  Matrix a = allocMatrix(n, static_cast<int>(rows[0].size()));
  for (int i = 0; i < n; ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) a[i][j] = rows[i][j];
  return a;
}

// Keeps real and imaginary parts in separate arrays because the kernels write through two double
// pointers; the index operator joins them for complex arithmetic. Both vectors must have the same
// length, as size() looks at re alone.
struct Spectrum {
  std::vector<double> re;
  std::vector<double> im;
  Complex operator[](int k) const { return {re[k], im[k]}; }
  int size() const { return static_cast<int>(re.size()); }
};

// Complex values stand as (negative imaginary part, positive) pairs at adjacent positions,
// the real parts equal and the imaginary parts exact negatives.
::testing::AssertionResult pairsAdjacent(const Spectrum& s) {
  // Each pass starts on a real value or on the first of a pair. Imaginary parts {0, −1, 1} pass:
  // position 0 is skipped as real, position 1 matches its partner, and the extra increment steps
  // over position 2. {1, −1} fails at position 0. A NaN imaginary part fails too, since it equals
  // neither zero nor its partner's negative.
  for (int k = 0; k < s.size(); ++k) {
    if (s.im[k] == 0.0) continue;
    if (s.im[k] > 0.0 || k + 1 >= s.size() || s.re[k + 1] != s.re[k] || s.im[k + 1] != -s.im[k])
      return ::testing::AssertionFailure() << "position " << k << " " << s[k] << " is not the "
                                           << "first of a conjugate pair";
    ++k;
  }
  return ::testing::AssertionSuccess();
}

// ‖b‖ / (‖x‖·‖a‖_F) for (a − λI)·x = b, b random: λ is an exact eigenvalue of a matrix within
// that relative distance of a (up to the solve's own rounding). Complex LU, partial pivoting.
double backwardError(const std::vector<double>& a, int n, Complex lambda, std::mt19937& rng) {
  // Why the ratio bounds the error: if (a − λI)·x = b, then subtracting the rank-one matrix
  // b·xᴴ/‖x‖² from a makes λ an exact eigenvalue with eigenvector x, and that matrix has norm
  // ‖b‖/‖x‖. A good λ makes the system nearly singular, so x becomes huge and the ratio tiny.
  std::vector<Complex> lu(static_cast<size_t>(n) * n);
  double frobenius = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      lu[i * n + j] = a[i * n + j] - (i == j ? lambda : 0.0);
      frobenius += a[i * n + j] * a[i * n + j];
    }
  std::normal_distribution<double> normal;
  // Holds the right-hand side b at first and is overwritten by the solution, so ‖b‖² has to be
  // summed here, before elimination changes it.
  std::vector<Complex> x(n);
  double bNorm = 0.0;
  for (auto& value : x) {
    value = {normal(rng), normal(rng)};
    bNorm += std::norm(value);
  }
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(lu[i * n + k]) > std::abs(lu[pivot * n + k])) pivot = i;
    // No usable pivot is left in this column, so λ is an eigenvalue of the matrix as computed and
    // the error counts as zero. Going on would divide by zero.
    if (lu[pivot * n + k] == 0.0) return 0.0;  // exactly singular
    if (pivot != k) {
      // Whole rows are swapped, including columns already eliminated; those entries are stale but
      // are not read again. The right-hand side must be swapped along with them.
      for (int j = 0; j < n; ++j) std::swap(lu[k * n + j], lu[pivot * n + j]);
      std::swap(x[k], x[pivot]);
    }
    for (int i = k + 1; i < n; ++i) {
      const Complex factor = lu[i * n + k] / lu[k * n + k];
      // Starts right of the pivot column: the entry below the pivot is zero in theory and is left
      // unwritten, because neither later pivots nor the back substitution look at it. The factor
      // goes straight into x, so no multipliers need storing.
      for (int j = k + 1; j < n; ++j) lu[i * n + j] -= factor * lu[k * n + j];
      x[i] -= factor * x[k];
    }
  }
  double xNorm = 0.0;
  // Back substitution runs from the last row up, so each x[j] with j > i is already a solution
  // component when row i needs it.
  for (int i = n - 1; i >= 0; --i) {
    Complex sum = x[i];
    for (int j = i + 1; j < n; ++j) sum -= lu[i * n + j] * x[j];
    x[i] = sum / lu[i * n + i];
    xNorm += std::norm(x[i]);
  }
  // std::norm gives squared magnitudes, so bNorm, xNorm and frobenius are all sums of squares, and
  // the roots are taken once here.
  return std::sqrt(bNorm / xNorm) / std::sqrt(frobenius);
}

Spectrum eigenvaluesOf(const std::vector<double>& values, int n, bool* ok) {
  // The kernel works on its own copy, so the caller can still measure the results against the
  // untouched input values.
  Matrix a = allocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = values[i * n + j];
  Spectrum s{std::vector<double>(n), std::vector<double>(n)};
  *ok = realEigenvalues(n, a, s.re.data(), s.im.data());
  return s;
}

TEST(RealEigenvalues, SmallMatricesKeepTheirPositions) {
  // The characteristic polynomial of {{1, 2}, {3, 4}} is λ² − 5λ − 2, with roots (5 ± √33)/2,
  // about −0.372 and 5.372.
  const double root33 = std::sqrt(33.0);
  struct Case {
    const char* name;
    std::vector<std::vector<double>> a;
    std::vector<double> wr, wi;
  };
  // The expected order is part of the test: the diagonal matrix must return 3, 1, 2 unsorted, the
  // 2×2 block with a real pair gives the smaller value first, and the rotation gives −i before +i.
  const std::vector<Case> cases = {
      {"rotation", {{0, -1}, {1, 0}}, {0, 0}, {-1, 1}},
      {"diagonal, unsorted", {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}, {3, 1, 2}, {0, 0, 0}},
      {"triangular", {{1, 2}, {0, 3}}, {1, 3}, {0, 0}},
      {"real pair from one block", {{1, 2}, {3, 4}}, {(5 - root33) / 2, (5 + root33) / 2}, {0, 0}},
      {"one by one", {{-7.5}}, {-7.5}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.size());
    Matrix a = matrixFrom(c.a);
    // 99 is not an expected value in any case, so an entry the kernel fails to write shows up as a
    // mismatch.
    std::vector<double> wr(n, 99.0), wi(n, 99.0);
    ASSERT_TRUE(realEigenvalues(n, a, wr.data(), wi.data()));
    for (int k = 0; k < n; ++k) {
      EXPECT_TRUE(nearRelative(wr[k], c.wr[k], 1e-14, 1.0)) << "wr[" << k << "]";
      // Imaginary parts are compared exactly: a real eigenvalue must have a true zero there, since
      // pairsAdjacent and other callers of the layout tell real from complex by that.
      EXPECT_EQ(wi[k], c.wi[k]) << "wi[" << k << "]";
    }
  }
}

TEST(RealEigenvalues, NonFiniteInputFails) {
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Matrix a = matrixFrom({{1, 2, 0}, {0, bad, 1}, {4, 0, 1}});
    std::vector<double> wr(3), wi(3);
    EXPECT_FALSE(realEigenvalues(3, a, wr.data(), wi.data())) << bad;
  }
  // The leading coefficient 0.5 is finite and nonzero, so the refusal has to come from the NaN in
  // the middle.
  const double coefficients[] = {1.0, std::numeric_limits<double>::quiet_NaN(), 0.5};
  double re[2], im[2];
  EXPECT_FALSE(polynomialRoots(2, coefficients, re, im));
}

// Gaussian matrices: each value's backward error, the power sums Σλᵏ = trace(Aᵏ) for k = 1 … 3
// (which also catch a lost or doubled value), and the conjugate-pair layout.
TEST(RealEigenvalues, RandomMatricesAgreeWithTheirTraces) {
  const unsigned seed = testSeed();
  std::printf("seed %u (ZOR_TEST_SEED)\n", seed);
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal;
  for (int n : {2, 3, 4, 7, 16, 61, 128, 400}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    // The row factor 2^(i mod 5) and the column factor 2^−(j mod 7) together scale entries by 2^−6
    // to 2^4; powers of two add no rounding.
    std::vector<double> a(static_cast<size_t>(n) * n);
    // Spread the scales of rows and columns so that balancing has work to do.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i * n + j] = normal(rng) * std::ldexp(1.0, (i % 5) - (j % 7));
    bool ok = false;
    const Spectrum s = eigenvaluesOf(a, n, &ok);
    // Fatal on failure, because the checks below would otherwise judge meaningless values.
    ASSERT_TRUE(ok);
    EXPECT_TRUE(pairsAdjacent(s));

    std::vector<double> square(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) square[i * n + j] += a[i * n + k] * a[k * n + j];
    // Indexed by the power, so trace[k] belongs to Aᵏ.
    double trace[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      trace[1] += a[i * n + i];
      trace[2] += square[i * n + i];
      // trace(A³) is Σ (A²)ᵢₖ·Aₖᵢ, which needs just the diagonal of the product and saves a second
      // full matrix multiplication.
      for (int k = 0; k < n; ++k) trace[3] += square[i * n + k] * a[k * n + i];
    }
    for (int power = 1; power <= 3; ++power) {
      Complex sum = 0.0;
      double scale = 0.0;
      for (int k = 0; k < n; ++k) {
        sum += std::pow(s[k], power);
        // The power sum can cancel almost to zero while its terms are large, so the tolerance is
        // tied to Σ|λ|ᵏ and not to the sum itself.
        scale += std::pow(std::abs(s[k]), power);
      }
      EXPECT_LE(std::abs(sum - trace[power]), 1e-11 * scale) << "power " << power;
    }

    // Every value for small n, a spread of them for large n.
    const int step = n <= 64 ? 1 : n / 7;
    for (int k = 0; k < n; k += step)
      EXPECT_LE(backwardError(a, n, s[k], rng), 1e-13 * n) << "value " << k << " " << s[k];
  }
}

// The characteristic polynomial's value at each root, relative to Σ|cₖ|·|z|ᵏ (evaluated in 1/z
// outside the unit circle so that high degrees do not overflow).
double rootResidual(const std::vector<double>& c, Complex z) {
  // Coefficients are in ascending order, c[k] belonging to xᵏ, so the degree is one less than the
  // length.
  const int d = static_cast<int>(c.size()) - 1;
  const bool inside = std::abs(z) <= 1.0;
  // z = 0 counts as inside, so the reciprocal never divides by zero.
  const Complex x = inside ? z : 1.0 / z;
  Complex value = 0.0;
  double scale = 0.0;
  for (int k = 0; k <= d; ++k) {
    // Horner's rule takes the coefficients from the top inside the circle and from the bottom
    // outside, where it yields p(z)/z^d. The scale is divided by |z|^d as well, so the ratio stays
    // the same. For c = {2, −3, 1} and z = 2, x is 0.5 and value runs 2, −2, 0.
    const double coefficient = inside ? c[d - k] : c[k];
    value = value * x + coefficient;
    scale = scale * std::abs(x) + std::fabs(coefficient);
  }
  return std::abs(value) / scale;
}

TEST(PolynomialRoots, QuadraticGivesOneAndTwo) {
  // Ascending coefficients of x² − 3x + 2 = (x − 1)(x − 2).
  const double c[] = {2.0, -3.0, 1.0};
  double re[2], im[2];
  ASSERT_TRUE(polynomialRoots(2, c, re, im));
  // Sorting re without im is harmless here because both imaginary parts must be zero; the test
  // makes no demand on the order of the roots.
  std::sort(re, re + 2);
  EXPECT_TRUE(nearRelative(re[0], 1.0, 1e-15));
  EXPECT_TRUE(nearRelative(re[1], 2.0, 1e-15));
  EXPECT_EQ(im[0], 0.0);
  EXPECT_EQ(im[1], 0.0);
}

TEST(PolynomialRoots, ZeroLeadingCoefficientFails) {
  // The coefficient of x² is zero, so there are not two roots to return; the call must report
  // failure.
  const double c[] = {2.0, -3.0, 0.0};
  double re[2], im[2];
  EXPECT_FALSE(polynomialRoots(2, c, re, im));
}

// xⁿ − 1 has the cyclic shift as companion matrix, on which unshifted QR stands still: only
// the exceptional shifts get it moving.
TEST(PolynomialRoots, RootsOfUnityNeedTheExceptionalShifts) {
  for (int n = 2; n <= 12; ++n) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    std::vector<double> c(n + 1, 0.0);
    c[0] = -1.0;
    c[n] = 1.0;
    Spectrum s{std::vector<double>(n), std::vector<double>(n)};
    ASSERT_TRUE(polynomialRoots(n, c.data(), s.re.data(), s.im.data()));
    EXPECT_TRUE(pairsAdjacent(s));
    std::vector<bool> found(n, false);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(std::abs(s[k]), 1.0, 1e-13);
      // Measures the angle in steps of 1/n of a circle, so an exact root of unity gives a whole
      // number between −n/2 and n/2.
      const double turns = std::arg(s[k]) / (2 * std::numbers::pi) * n;
      // Adding n before the remainder brings negative angles into 0 … n − 1. For n = 4 the root −i
      // gives turns = −1 and index 3.
      const int index = static_cast<int>(std::lround(turns) + n) % n;
      EXPECT_NEAR(turns, std::round(turns), 1e-12) << s[k];
      // n roots that each land on an index not yet taken must cover all n roots of unity.
      EXPECT_FALSE(found[index]) << "root " << index << " twice";
      found[index] = true;
    }
  }
}

// (xᵖ − r)^q: multiple roots make the companion matrix defective, and the iteration converges
// only linearly, 30 to 80 iterations for one value. They must still come out: backward
// stable (the polynomial nearly vanishes at each computed root) and, as a cluster, with the
// right sum.
TEST(PolynomialRoots, MultipleRootsConvergeSlowlyButSurely) {
  struct Case {
    int p, q;
    double r;
  };
  for (const Case& test : {Case{2, 2, 1.0}, Case{2, 2, 0.5}, Case{2, 2, 2.0}, Case{1, 4, -1.0},
                           Case{1, 4, -2.0}, Case{2, 5, 2.0}, Case{3, 3, 1.0}, Case{6, 6, 0.5}}) {
    SCOPED_TRACE(::testing::Message() << "(x^" << test.p << " - " << test.r << ")^" << test.q);
    const int d = test.p * test.q;
    std::vector<double> c(d + 1, 0.0);
    double binomial = 1.0;
    // Binomial expansion: the coefficient of x^(p·k) is C(q, k)·(−r)^(q−k), and the powers between
    // stay zero. For p = 2, q = 2, r = 0.5 this gives {0.25, 0, −1, 0, 1}. Multiplying before
    // dividing keeps each binomial a whole number.
    for (int k = 0; k <= test.q; ++k) {
      c[test.p * k] = binomial * std::pow(-test.r, test.q - k);
      binomial = binomial * (test.q - k) / (k + 1);
    }
    Spectrum s{std::vector<double>(d), std::vector<double>(d)};
    ASSERT_TRUE(polynomialRoots(d, c.data(), s.re.data(), s.im.data()));
    EXPECT_TRUE(pairsAdjacent(s));
    Complex sum = 0.0;
    for (int k = 0; k < d; ++k) {
      EXPECT_LE(rootResidual(c, s[k]), 1e-13) << s[k];
      // The tolerance is loose on purpose: rounding of size ε scatters a q-fold root by roughly
      // ε^(1/q), about 2.5e-3 for q = 6. The residual above and the sum below stay sharp because
      // the scatter cancels in them.
      EXPECT_NEAR(std::abs(s[k]), std::pow(std::fabs(test.r), 1.0 / test.p), 1e-2) << s[k];
      sum += s[k];
    }
    // For p > 1 the p-th roots of r add up to zero. For p = 1 there is one root r taken q times,
    // so (x + 2)⁴ gives −8.
    const double expectedSum = test.p == 1 ? test.q * test.r : 0.0;
    EXPECT_NEAR(sum.real(), expectedSum, 1e-12 * d);
    EXPECT_NEAR(sum.imag(), 0.0, 1e-12 * d);
  }
}

// Random real polynomials with leading coefficient 0.5 like the PolyLSCF denominators, also in
// their palindromic form c[2h + r] = c[2h − r].
TEST(PolynomialRoots, RandomPolynomialsVanishAtTheirRoots) {
  const unsigned seed = testSeed();
  std::printf("seed %u (ZOR_TEST_SEED)\n", seed);
  // The offset gives this test a different random stream from the matrix test that uses the plain
  // seed.
  std::mt19937 rng(seed + 1);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  struct Case {
    int degree;
    bool palindromic;
  };
  for (const Case& test : {Case{1, false}, Case{2, false}, Case{3, false}, Case{37, false},
                           Case{400, false}, Case{8, true}, Case{160, true}, Case{796, true}}) {
    const int d = test.degree;
    SCOPED_TRACE(::testing::Message()
                 << "degree " << d << (test.palindromic ? " palindromic" : ""));
    std::vector<double> c(d + 1);
    for (double& value : c) value = uniform(rng);
    // Mirrors the lower half around the middle coefficient c[d/2], which requires an even degree,
    // as the palindromic cases have.
    if (test.palindromic)
      for (int r = 1; r <= d / 2; ++r) c[d / 2 + r] = c[d / 2 - r];
    c[d] = 0.5;
    // The leading coefficient was just overwritten, so its mirror image c[0] must follow or the
    // symmetry would break at the ends.
    if (test.palindromic) c[0] = 0.5;
    Spectrum s{std::vector<double>(d), std::vector<double>(d)};
    ASSERT_TRUE(polynomialRoots(d, c.data(), s.re.data(), s.im.data()));
    EXPECT_TRUE(pairsAdjacent(s));
    double worst = 0.0;
    for (int k = 0; k < d; ++k) worst = std::max(worst, rootResidual(c, s[k]));
    EXPECT_LE(worst, 1e-12);
    // Vieta: the roots sum to −c[d−1]/c[d].
    Complex sum = 0.0;
    double scale = 0.0;
    for (int k = 0; k < d; ++k) {
      sum += s[k];
      scale += std::abs(s[k]);
    }
    // With the expected sum −c[d−1]/c[d] moved to the left, the two terms should cancel, up to
    // rounding in proportion to Σ|z|.
    EXPECT_LE(std::abs(sum + c[d - 1] / c[d]), 1e-12 * scale);
  }
}

// Chebyshev coefficients of Π_k (x − r_k), by x·T_0 = T_1 and x·T_j = (T_(j+1) + T_(j−1))/2.
std::vector<double> chebyshevFromRoots(const std::vector<double>& roots) {
  // Starts from the constant polynomial 1, and each root multiplies it by (x − r), raising the
  // degree by one. Roots 0.5 and −0.5 give {−0.5, 1} and then {0.25, 0, 0.5}, which is x² − 0.25
  // because T_2 = 2x² − 1.
  std::vector<double> c = {1.0};
  for (double r : roots) {
    std::vector<double> next(c.size() + 1, 0.0);
    for (size_t j = 0; j < c.size(); ++j) {
      next[j] -= r * c[j];
      // T_0 has no lower neighbour, so its whole weight moves to T_1; the general branch would
      // halve it and index below zero.
      if (j == 0) {
        next[1] += c[0];
      } else {
        next[j + 1] += 0.5 * c[j];
        next[j - 1] += 0.5 * c[j];
      }
    }
    c = next;
  }
  return c;
}

// Σ c_k·T_k(x) by Clenshaw's recurrence, relative to Σ|c_k|·|T_k(x)|'s bound Σ|c_k|·ρ^k.
double chebyshevResidual(const std::vector<double>& c, Complex x) {
  Complex b1 = 0.0, b2 = 0.0;
  // The recurrence runs down to k = 1 only. The constant term is added afterwards with x in place
  // of 2x, because T_1 is x and not 2x.
  for (int k = static_cast<int>(c.size()) - 1; k >= 1; --k) {
    const Complex b = c[k] + 2.0 * x * b1 - b2;
    b2 = b1;
    b1 = b;
  }
  const Complex value = c[0] + x * b1 - b2;
  // With z = x + √(x² − 1), T_k(x) is (z^k + z^−k)/2, so |T_k(x)| ≤ ρ^k once ρ ≥ 1. Taking the two
  // square roots separately picks the branch with |z| ≥ 1, and the max below absorbs rounding just
  // under 1, as for x in [−1, 1].
  const double rho = std::abs(x + std::sqrt(x - 1.0) * std::sqrt(x + 1.0));
  double scale = 0.0;
  for (size_t k = 0; k < c.size(); ++k) scale += std::fabs(c[k]) * std::pow(std::max(rho, 1.0), k);
  return std::abs(value) / scale;
}

TEST(ChebyshevRoots, RootsInsideAndOutsideTheIntervalAreRealExactly) {
  const std::vector<double> roots = {-0.9, -0.25, 0.1, 0.5, 0.75, 1.5, -3.0};
  const std::vector<double> c = chebyshevFromRoots(roots);
  const int d = static_cast<int>(roots.size());
  std::vector<double> re(d), im(d);
  ASSERT_TRUE(chebyshevRoots(d, c.data(), re.data(), im.data()));
  // The real parts can be sorted alone because every imaginary part is required to be exactly
  // zero.
  std::sort(re.begin(), re.end());
  std::vector<double> sorted = roots;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < d; ++k) {
    EXPECT_NEAR(re[k], sorted[k], 1e-13) << k;
    EXPECT_EQ(im[k], 0.0) << k;
  }
}

TEST(ChebyshevRoots, DegreeOneTwoAndAZeroLeadingCoefficient) {
  const double line[] = {0.5, 2.0};  // 0.5 + 2x
  double re[2], im[2];
  ASSERT_TRUE(chebyshevRoots(1, line, re, im));
  EXPECT_EQ(re[0], -0.25);
  EXPECT_EQ(im[0], 0.0);
  const double quadratic[] = {1.0, 0.0, 1.0};  // 1 + T_2 = 2x²: a double root at 0
  ASSERT_TRUE(chebyshevRoots(2, quadratic, re, im));
  // Rounding of size ε moves a double root by about √ε, hence the wide tolerance. The modulus
  // accepts both a split into two real values and one into a conjugate pair.
  EXPECT_NEAR(std::abs(Complex(re[0], im[0])), 0.0, 1e-8);
  EXPECT_NEAR(std::abs(Complex(re[1], im[1])), 0.0, 1e-8);
  const double shifted[] = {3.0, 0.0, 1.0};  // 3 + T_2 = 2x² + 2: roots ±i
  ASSERT_TRUE(chebyshevRoots(2, shifted, re, im));
  EXPECT_NEAR(re[0], 0.0, 1e-15);
  EXPECT_NEAR(std::fabs(im[0]), 1.0, 1e-15);
  EXPECT_EQ(im[0], -im[1]);
  // The T_2 coefficient is zero, so the series has degree one, not the two that the call states.
  const double flat[] = {1.0, 2.0, 0.0};
  EXPECT_FALSE(chebyshevRoots(2, flat, re, im));
}

// Random series of the PolyLSCF denominators' degrees: backward stable at every root, pairs
// adjacent, and the same roots as the companion matrix of the palindromic polynomial in
// z = x + √(x² − 1) that the series stands for (z^d·Σ c_r·(z^r + z^−r)/2).
TEST(ChebyshevRoots, RandomSeriesAgreeWithTheirPalindromicCompanion) {
  const unsigned seed = testSeed();
  std::printf("seed %u (ZOR_TEST_SEED)\n", seed);
  std::mt19937 rng(seed + 2);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (int d : {3, 20, 200}) {
    SCOPED_TRACE(::testing::Message() << "degree " << d);
    std::vector<double> c(d + 1);
    for (double& value : c) value = uniform(rng);
    c[d] = 1.0;
    Spectrum s{std::vector<double>(d), std::vector<double>(d)};
    ASSERT_TRUE(chebyshevRoots(d, c.data(), s.re.data(), s.im.data()));
    EXPECT_TRUE(pairsAdjacent(s));
    for (int k = 0; k < d; ++k) EXPECT_LE(chebyshevResidual(c, s[k]), 1e-13 * d) << s[k];

    std::vector<double> palindromic(2 * d + 1);
    palindromic[d] = c[0];
    // Each c_r with r ≥ 1 is split in halves between z^(d+r) and z^(d−r), while c_0 sits whole in
    // the middle. For d = 1 the list is {c_1/2, c_0, c_1/2}.
    for (int r = 1; r <= d; ++r) palindromic[d + r] = palindromic[d - r] = 0.5 * c[r];
    Spectrum z{std::vector<double>(2 * d), std::vector<double>(2 * d)};
    ASSERT_TRUE(polynomialRoots(2 * d, palindromic.data(), z.re.data(), z.im.data()));
    for (int k = 0; k < d; ++k) {
      // Only the complex roots are compared with the companion's; the residual check above has
      // already covered the real ones.
      if (s.im[k] == 0.0) continue;
      const Complex x = s[k];
      // The two solutions z of x = (z + 1/z)/2 multiply to 1, and both are roots of the
      // palindromic polynomial. The one inside the unit circle is looked up.
      const Complex inner = x - std::sqrt(x - 1.0) * std::sqrt(x + 1.0);
      const Complex root = std::abs(inner) < 1 ? inner : 1.0 / inner;
      double nearest = std::numeric_limits<double>::infinity();
      // The two kernels return their roots in unrelated orders, so each is matched to the nearest
      // of the 2d candidates.
      for (int j = 0; j < 2 * d; ++j) nearest = std::min(nearest, std::abs(z[j] - root));
      EXPECT_LE(nearest, 1e-9) << x;
    }
  }
}

// The Hermitian kernels take a matrix as separate real and imaginary parts; this extracts one of
// them, the real part symmetric and the imaginary part antisymmetric when m is Hermitian.
Matrix hermitianPart(const std::vector<Complex>& m, int n, bool imaginary) {
  Matrix part = allocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) part[i][j] = imaginary ? m[i * n + j].imag() : m[i * n + j].real();
  return part;
}

TEST(HermitianEigen, RealSymmetricExample) {
  HeadlessUi ui(nullptr);
  const Reporter reporter{&ui, 1};
  Matrix p = matrixFrom({{2, 1}, {1, 2}});
  // Never filled in: the test relies on allocMatrix returning zeros for the imaginary part of a
  // real matrix.
  Matrix q = allocMatrix(2, 2);
  Matrix vecRe = allocMatrix(2, 2), vecIm = allocMatrix(2, 2);
  double values[2];
  ASSERT_TRUE(hermitianEigen(reporter, p, q, 2, vecRe, vecIm, values));
  EXPECT_TRUE(nearRelative(values[0], 3.0, 1e-14));
  EXPECT_TRUE(nearRelative(values[1], 1.0, 1e-14));
  const double half = std::sqrt(0.5);
  // Eigenvectors are stored as rows, vecRe[k][i] being component i of vector k, and eigenvalues
  // come in descending order. The last component is positive, which fixes the sign: the vector for
  // 1 is (−√½, √½).
  EXPECT_TRUE(nearRelative(vecRe[0][0], half, 1e-14));
  EXPECT_TRUE(nearRelative(vecRe[0][1], half, 1e-14));
  EXPECT_TRUE(nearRelative(vecRe[1][0], -half, 1e-14));
  EXPECT_TRUE(nearRelative(vecRe[1][1], half, 1e-14));
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(vecIm[k][i], 0.0, 1e-15);
  EXPECT_TRUE(ui.messages().empty());
}

TEST(HermitianEigen, RandomHermitianMatricesHaveTheirEigenpairs) {
  const unsigned seed = testSeed();
  std::printf("seed %u (ZOR_TEST_SEED)\n", seed);
  std::mt19937 rng(seed + 2);
  std::normal_distribution<double> normal;
  HeadlessUi ui(nullptr);
  const Reporter reporter{&ui, 1};
  for (int n : {1, 2, 3, 5, 13, 40}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    std::vector<Complex> m(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
      // A Hermitian matrix has a real diagonal. Below, the upper triangle is the exact conjugate
      // of the lower, so the symmetry holds without rounding.
      m[i * n + i] = normal(rng);
      for (int j = 0; j < i; ++j) {
        m[i * n + j] = {normal(rng), normal(rng)};
        m[j * n + i] = std::conj(m[i * n + j]);
      }
    }
    Matrix p = hermitianPart(m, n, false), q = hermitianPart(m, n, true);
    Matrix vecRe = allocMatrix(n, n), vecIm = allocMatrix(n, n);
    std::vector<double> values(n);
    ASSERT_TRUE(hermitianEigen(reporter, p, q, n, vecRe, vecIm, values.data()));

    double norm = 0.0, trace = 0.0, sum = 0.0;
    for (int i = 0; i < n; ++i) {
      trace += m[i * n + i].real();
      for (int j = 0; j < n; ++j) norm += std::norm(m[i * n + j]);
    }
    norm = std::sqrt(norm);
    for (int k = 0; k < n; ++k) {
      sum += values[k];
      if (k > 0) {
        // Strict order demands distinct eigenvalues, which a random Gaussian matrix has in
        // practice.
        EXPECT_LT(values[k], values[k - 1]);
      }
      double length = 0.0, residual = 0.0;
      for (int i = 0; i < n; ++i) {
        // Starts with −λ·vᵢ and adds row i of M·v, so what remains is component i of the residual
        // M·v − λ·v.
        Complex row = -values[k] * Complex(vecRe[k][i], vecIm[k][i]);
        for (int j = 0; j < n; ++j) row += m[i * n + j] * Complex(vecRe[k][j], vecIm[k][j]);
        residual += std::norm(row);
        length += vecRe[k][i] * vecRe[k][i] + vecIm[k][i] * vecIm[k][i];
      }
      EXPECT_NEAR(length, 1.0, 1e-13) << "vector " << k;
      EXPECT_LE(std::sqrt(residual), 1e-11 * norm) << "vector " << k;
      // An eigenvector is fixed only up to a complex factor of modulus 1. The kernel's convention
      // makes the last component real and positive, and callers can compare vectors because of it.
      EXPECT_EQ(vecIm[k][n - 1], 0.0);
      EXPECT_GT(vecRe[k][n - 1], 0.0);
    }
    EXPECT_LE(std::fabs(sum - trace), 1e-12 * n * norm);
  }
  EXPECT_TRUE(ui.messages().empty());
}

// diag(2, 1) has the eigenvector (1, 0) for 2: with its last component fixed to 1 the reduced
// system is all zeros. The LU kernel says so once, and nothing is written.
TEST(ComplexEigenvector, ZeroLastComponentFailsAfterTheMessage) {
  HeadlessUi ui(nullptr);
  const Reporter reporter{&ui, 1};
  Matrix p = matrixFrom({{2, 0}, {0, 1}});
  Matrix q = allocMatrix(2, 2);
  // The 7s are markers: a failed call must leave the output arrays as they were.
  double re[2] = {7, 7}, im[2] = {7, 7};
  EXPECT_FALSE(complexEigenvector(reporter, p, q, 2, re, im, 2.0));
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0], "No nonzero max element!");
  EXPECT_EQ(re[0], 7.0);
  EXPECT_EQ(im[1], 7.0);

  // hermitianEigen passes the failure on.
  Matrix vecRe = allocMatrix(2, 2), vecIm = allocMatrix(2, 2);
  double values[2];
  EXPECT_FALSE(hermitianEigen(reporter, p, q, 2, vecRe, vecIm, values));
}

TEST(ComplexEigenvector, ComplexVectorAndTheOneByOneCase) {
  HeadlessUi ui(nullptr);
  const Reporter reporter{&ui, 1};
  // [[1, −i], [i, 1]] has eigenvalue 2 with eigenvector (−i, 1)/√2.
  Matrix p = matrixFrom({{1, 0}, {0, 1}});
  // With these parts, row 0 times (−i, 1) is −i − i = −2i and row 1 is 1 + 1 = 2, which is twice
  // the vector.
  Matrix q = matrixFrom({{0, -1}, {1, 0}});
  double re[2], im[2];
  ASSERT_TRUE(complexEigenvector(reporter, p, q, 2, re, im, 2.0));
  const double half = std::sqrt(0.5);
  EXPECT_NEAR(re[0], 0.0, 1e-15);
  EXPECT_TRUE(nearRelative(im[0], -half, 1e-14));
  EXPECT_TRUE(nearRelative(re[1], half, 1e-14));
  EXPECT_EQ(im[1], 0.0);

  // With one component, fixing the last leaves no system to solve, so the normalised vector must
  // be exactly 1. Only the first element of re and im is used.
  Matrix one = matrixFrom({{4}});
  Matrix zero = allocMatrix(1, 1);
  ASSERT_TRUE(complexEigenvector(reporter, one, zero, 1, re, im, 4.0));
  EXPECT_EQ(re[0], 1.0);
  EXPECT_EQ(im[0], 0.0);
  EXPECT_TRUE(ui.messages().empty());
}

}  // namespace
}  // namespace zor
