#include "numerics/eigen_kernels.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "numerics/dense_kernels.h"
#include "numerics/wide_vectors.h"

namespace zor {
namespace {

constexpr double kRadix = 2.0;
// Francis iterations allowed per eigenvalue, as a budget for the whole matrix (like LAPACK's
// 30·max(10, n)): most values take two or three, while a defective multiple eigenvalue
// converges only linearly and can take eighty.
constexpr int kIterationsPerEigenvalue = 30;
// Rows handled together when the column transformations of a sweep are applied.
constexpr int kRowBlock = 32;

double signOf(double magnitude, double sign) {
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

bool allFinite(const Matrix& a, int rows, int cols) {
  for (int i = 0; i < rows; ++i) {
    const double* row = a[i];
    double sum = 0.0;
    // A NaN or an infinity anywhere makes the product NaN; one test per row.
    for (int j = 0; j < cols; ++j) sum += row[j] * 0.0;
    if (sum != 0.0) return false;
  }
  return true;
}

template <typename T>
std::unique_ptr<T[]> allocWork(int count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
}

// The column half of one bulge-chasing step k: for a row, with sum = x·a[k] + y·a[k+1]
// (+ z·a[k+2]), a[k] −= sum, a[k+1] −= sum·q (and a[k+2] −= sum·r).
struct ColumnReflector {
  double x, y, z, q, r;
  bool threeRows;
  bool active;  // false when the step was skipped (a zero reflector)
};

inline void applyColumnReflector(const ColumnReflector& f, double* row, int k) {
  double sum = f.x * row[k] + f.y * row[k + 1];
  if (f.threeRows) {
    sum += f.z * row[k + 2];
    row[k + 2] -= sum * f.r;
  }
  row[k + 1] -= sum * f.q;
  row[k] -= sum;
}

// Francis double-shift QR on an upper Hessenberg matrix, in the textbook's steps: look for a
// negligible subdiagonal element from the bottom; when it isolates one or two eigenvalues,
// take them and deflate; otherwise choose the shifts (exceptional ones after 10 and 20
// iterations), find where a double-shift sweep may start, and chase its bulge down.

// Scale for negligible subdiagonal elements when both neighbouring diagonal entries are 0.
double hessenbergNorm(const Matrix& a, int n) {
  double anorm = std::fabs(a[0][0]);
  for (int i = 1; i < n; ++i)
    for (int j = i - 1; j < n; ++j) anorm += std::fabs(a[i][j]);
  return anorm;
}

// The row l of the lowest negligible subdiagonal element a[l][l−1] at or above row nn (set to
// 0), or 0 when there is none: rows l … nn form the active block.
int activeBlockStart(Matrix& a, int nn, double anorm) {
  int l = nn;
  for (; l >= 1; --l) {
    double s = std::fabs(a[l - 1][l - 1]) + std::fabs(a[l][l]);
    if (s == 0.0) s = anorm;
    if (std::fabs(a[l][l - 1]) + s == s) {
      a[l][l - 1] = 0.0;
      break;
    }
  }
  return l;
}

// The two eigenvalues of the isolated 2 × 2 block at rows nn − 1 and nn, with x = a[nn][nn],
// y = a[nn−1][nn−1], w = a[nn][nn−1]·a[nn−1][nn] and t the accumulated exceptional shift.
void takeTwoEigenvalues(int nn, double x, double y, double w, double t, double* wr, double* wi) {
  const double p = 0.5 * (y - x);
  const double q = p * p + w;
  double z = std::sqrt(std::fabs(q));
  x += t;
  if (q >= 0.0) {
    z = p + signOf(z, p);
    wr[nn - 1] = wr[nn] = x + z;
    if (z != 0.0) wr[nn] = x - w / z;
    wi[nn - 1] = wi[nn] = 0.0;
  } else {
    wr[nn - 1] = wr[nn] = x + p;
    wi[nn - 1] = -z;
    wi[nn] = z;
  }
}

// The shifts of a sweep: x and y the bottom diagonal entries, w the product of the bottom
// 2 × 2 block's off-diagonal entries.
struct Shifts {
  double x, y, w;
};

// The exceptional shift that breaks a cycle: the diagonal of rows 0 … nn moves by x (added to
// t), and the shifts are made from the bottom subdiagonal elements.
void exceptionalShift(Matrix& a, int nn, Shifts& shifts, double& t) {
  t += shifts.x;
  for (int i = 0; i <= nn; ++i) a[i][i] -= shifts.x;
  const double s = std::fabs(a[nn][nn - 1]) + std::fabs(a[nn - 1][nn - 2]);
  shifts.y = shifts.x = 0.75 * s;
  shifts.w = -0.4375 * s * s;
}

// Where the sweep of rows l … nn starts: the row m at which two consecutive subdiagonal
// elements are small enough (or l), with the first column (p, q, r) of the shifted matrix's
// square there, scaled.
struct SweepStart {
  int m;
  double p, q, r;
};

SweepStart sweepStart(const Matrix& a, int l, int nn, const Shifts& shifts) {
  const double x = shifts.x, y = shifts.y, w = shifts.w;
  int m = nn - 2;
  double p = 0.0;
  double q = 0.0;
  double r = 0.0;
  for (; m >= l; --m) {
    const double z = a[m][m];
    r = x - z;
    double s = y - z;
    p = (r * s - w) / a[m + 1][m] + a[m][m + 1];
    q = a[m + 1][m + 1] - z - r - s;
    r = a[m + 2][m + 1];
    s = std::fabs(p) + std::fabs(q) + std::fabs(r);
    if (s != 0.0) {
      p /= s;
      q /= s;
      r /= s;
    }
    if (m == l) break;
    const double u = std::fabs(a[m][m - 1]) * (std::fabs(q) + std::fabs(r));
    const double v =
        std::fabs(p) * (std::fabs(a[m - 1][m - 1]) + std::fabs(z) + std::fabs(a[m + 1][m + 1]));
    if (u + v == v) break;
  }
  return {m, p, q, r};
}

// Double-shift QR step on rows and columns l … nn from row start.m, chasing the bulge down.
// reflectors has n entries of work space.
ZOR_WIDE_VECTORS void doubleShiftSweep(Matrix& a, int l, int nn, SweepStart start,
                                       ColumnReflector* reflectors) {
  const int m = start.m;
  double p = start.p, q = start.q, r = start.r;
  double x = 0.0, y = 0.0;
  for (int i = m + 2; i <= nn; ++i) {
    a[i][i - 2] = 0.0;
    if (i != m + 2) a[i][i - 3] = 0.0;
  }
  for (int k = m; k <= nn - 1; ++k) {
    const bool threeRows = k != nn - 1;
    if (k != m) {
      p = a[k][k - 1];
      q = a[k + 1][k - 1];
      r = threeRows ? a[k + 2][k - 1] : 0.0;
      x = std::fabs(p) + std::fabs(q) + std::fabs(r);
      if (x != 0.0) {
        p /= x;
        q /= x;
        r /= x;
      }
    }
    const double s = signOf(std::sqrt(p * p + q * q + r * r), p);
    reflectors[k].active = s != 0.0;
    if (s == 0.0) continue;
    if (k == m) {
      if (l != m) a[k][k - 1] = -a[k][k - 1];
    } else {
      a[k][k - 1] = -s * x;
    }
    p += s;
    x = p / s;
    y = q / s;
    const double z = r / s;
    q /= p;
    r /= p;

    // Row transformation; the rows are contiguous, so this is the hot loop.
    double* row0 = a[k];
    double* row1 = a[k + 1];
    if (threeRows) {
      double* row2 = a[k + 2];
      for (int j = k; j <= nn; ++j) {
        const double sum = row0[j] + q * row1[j] + r * row2[j];
        row2[j] -= sum * z;
        row1[j] -= sum * y;
        row0[j] -= sum * x;
      }
    } else {
      for (int j = k; j <= nn; ++j) {
        const double sum = row0[j] + q * row1[j];
        row1[j] -= sum * y;
        row0[j] -= sum * x;
      }
    }
    // Column transformation of rows l … min(k + 3, nn). Rows up to k take no further row
    // transformation in this sweep, so their share waits for the end of the sweep and is
    // then applied along each row: the same operations on every element in the same
    // order, without striding down the columns. Rows k + 1 … are needed at once.
    const ColumnReflector reflector{x, y, z, q, r, threeRows, true};
    reflectors[k] = reflector;
    const int last = nn < k + 3 ? nn : k + 3;
    for (int i = k + 1; i <= last; ++i) applyColumnReflector(reflector, a[i], k);
  }
  // The waiting column share, a block of rows at a time: the rows of a block are
  // independent of each other and stay in cache while the steps move along them.
  for (int first = l; first < nn; first += kRowBlock) {
    const int blockEnd = first + kRowBlock - 1 < nn - 1 ? first + kRowBlock - 1 : nn - 1;
    for (int k = first > m ? first : m; k <= nn - 1; ++k) {
      if (!reflectors[k].active) continue;
      const int lastRow = blockEnd < k ? blockEnd : k;
      for (int i = first; i <= lastRow; ++i) applyColumnReflector(reflectors[k], a[i], k);
    }
  }
}

// All eigenvalues of the upper Hessenberg a (rows and columns 0 … n−1). Entries below the
// subdiagonal are ignored (cleared where the sweeps reach them). reflectors has n entries of
// work space. false when the iteration budget runs out.
bool hessenbergEigenvalues(Matrix& a, int n, double* wr, double* wi, ColumnReflector* reflectors) {
  const double anorm = hessenbergNorm(a, n);
  int nn = n - 1;
  double t = 0.0;  // accumulated exceptional shift
  long budget = static_cast<long>(kIterationsPerEigenvalue) * (n > 10 ? n : 10);
  while (nn >= 0) {
    for (int its = 0;; ++its) {
      const int l = activeBlockStart(a, nn, anorm);
      Shifts shifts{a[nn][nn], 0.0, 0.0};
      if (l == nn) {
        wr[nn] = shifts.x + t;
        wi[nn] = 0.0;
        --nn;
        break;
      }
      shifts.y = a[nn - 1][nn - 1];
      shifts.w = a[nn][nn - 1] * a[nn - 1][nn];
      if (l == nn - 1) {
        takeTwoEigenvalues(nn, shifts.x, shifts.y, shifts.w, t, wr, wi);
        nn -= 2;
        break;
      }
      if (budget-- == 0) return false;
      if (its == 10 || its == 20) exceptionalShift(a, nn, shifts, t);
      doubleShiftSweep(a, l, nn, sweepStart(a, l, nn, shifts), reflectors);
    }
  }
  return true;
}

}  // namespace

void balanceMatrix(Matrix& a, int n) {
  const double radixSquared = kRadix * kRadix;
  bool done = false;
  while (!done) {
    done = true;
    for (int i = 0; i < n; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (int j = 0; j < n; ++j) {
        if (j == i) continue;
        c += std::fabs(a[j][i]);
        r += std::fabs(a[i][j]);
      }
      // A non-finite sum would never settle the power-of-two search.
      if (c == 0.0 || r == 0.0 || !std::isfinite(c + r)) continue;
      double g = r / kRadix;
      double f = 1.0;
      const double s = c + r;
      while (c < g) {
        f *= kRadix;
        c *= radixSquared;
      }
      g = r * kRadix;
      while (c > g) {
        f /= kRadix;
        c /= radixSquared;
      }
      if ((c + r) / f < 0.95 * s) {
        done = false;
        g = 1.0 / f;
        for (int j = 0; j < n; ++j) a[i][j] *= g;
        for (int j = 0; j < n; ++j) a[j][i] *= f;
      }
    }
  }
}

void reduceToHessenberg(Matrix& a, int n) {
  for (int m = 1; m < n - 1; ++m) {
    double x = 0.0;
    int pivot = m;
    for (int j = m; j < n; ++j) {
      if (std::fabs(a[j][m - 1]) > std::fabs(x)) {
        x = a[j][m - 1];
        pivot = j;
      }
    }
    if (pivot != m) {
      for (int j = m - 1; j < n; ++j) std::swap(a[pivot][j], a[m][j]);
      for (int j = 0; j < n; ++j) std::swap(a[j][pivot], a[j][m]);
    }
    if (x == 0.0) continue;
    for (int i = m + 1; i < n; ++i) {
      double y = a[i][m - 1];
      if (y == 0.0) continue;
      y /= x;
      a[i][m - 1] = y;
      for (int j = m; j < n; ++j) a[i][j] -= y * a[m][j];
      for (int j = 0; j < n; ++j) a[j][m] += y * a[j][i];
    }
  }
}

bool realEigenvalues(int n, Matrix& a, double* wr, double* wi) {
  if (n < 0) return false;
  if (n == 0) return true;
  if (!allFinite(a, n, n)) return false;
  std::unique_ptr<ColumnReflector[]> reflectors = allocWork<ColumnReflector>(n);
  if (!reflectors) return false;
  balanceMatrix(a, n);
  reduceToHessenberg(a, n);
  if (!hessenbergEigenvalues(a, n, wr, wi, reflectors.get())) return false;
  // Balancing can overflow on extreme scales; never hand back NaN as an eigenvalue.
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(wr[k]) || !std::isfinite(wi[k])) return false;
  return true;
}

bool polynomialRoots(int degree, const double* coefficients, double* re, double* im) {
  if (degree < 0) return false;
  if (degree == 0) return true;
  const double leading = coefficients[degree];
  if (leading == 0.0 || !std::isfinite(leading)) return false;
  Matrix companion = allocMatrix(degree, degree);
  if (!companion) return false;
  for (int i = 1; i <= degree; ++i) companion[0][i - 1] = -coefficients[degree - i] / leading;
  for (int i = 1; i < degree; ++i) companion[i][i - 1] = 1.0;
  return realEigenvalues(degree, companion, re, im);
}

bool chebyshevRoots(int degree, const double* coefficients, double* re, double* im) {
  if (degree < 0) return false;
  if (degree == 0) return true;
  const double leading = coefficients[degree];
  if (leading == 0.0 || !std::isfinite(leading)) return false;
  if (degree == 1) {
    re[0] = -coefficients[0] / leading;
    im[0] = 0.0;
    return std::isfinite(re[0]);
  }
  // The transposed colleague matrix: x·T_0 = T_1 and x·T_k = (T_(k+1) + T_(k−1))/2 on the
  // tridiagonal, the series' own coefficients folded into the last column. It is upper
  // Hessenberg already, so only balancing precedes the QR iteration.
  Matrix colleague = allocMatrix(degree, degree);
  std::unique_ptr<ColumnReflector[]> reflectors = allocWork<ColumnReflector>(degree);
  if (!colleague || !reflectors) return false;
  colleague[1][0] = 1.0;
  for (int k = 1; k < degree - 1; ++k) {
    colleague[k - 1][k] = 0.5;
    colleague[k + 1][k] = 0.5;
  }
  colleague[degree - 2][degree - 1] = 0.5;
  for (int j = 0; j < degree; ++j) colleague[j][degree - 1] -= 0.5 * coefficients[j] / leading;
  if (!allFinite(colleague, degree, degree)) return false;
  balanceMatrix(colleague, degree);
  if (!hessenbergEigenvalues(colleague, degree, re, im, reflectors.get())) return false;
  for (int k = 0; k < degree; ++k)
    if (!std::isfinite(re[k]) || !std::isfinite(im[k])) return false;
  return true;
}

bool complexEigenvector(const Reporter& reporter, const Matrix& p, const Matrix& q, int n,
                        double* vecRe, double* vecIm, double lambda) {
  if (n < 1) return false;
  const int last = n - 1;
  const int size = 2 * last;
  std::unique_ptr<double[]> re = allocWork<double>(n);
  std::unique_ptr<double[]> im = allocWork<double>(n);
  if (!re || !im) return false;
  re[last] = 1.0;
  im[last] = 0.0;
  if (size > 0) {
    // Real form of (P′ + iQ′ − lambda·I)·x′ = −(column n−1 of P + iQ), x[n−1] = 1.
    Matrix system = allocMatrix(size, size);
    std::unique_ptr<double[]> rhs = allocWork<double>(size);
    std::unique_ptr<int[]> pivots = allocWork<int>(size);
    if (!system || !rhs || !pivots) return false;
    for (int i = 0; i < last; ++i) {
      for (int j = 0; j < last; ++j) {
        const double diagonal = p[i][j] - (i == j ? lambda : 0.0);
        system[i][j] = diagonal;
        system[last + i][last + j] = diagonal;
        system[i][last + j] = -q[i][j];
        system[last + i][j] = q[i][j];
      }
      rhs[i] = -p[i][last];
      rhs[last + i] = -q[i][last];
    }
    if (!luDecompose(reporter, system, size, pivots.get())) return false;
    luSolve(pivots.get(), rhs.get(), system, size);
    for (int k = 0; k < last; ++k) {
      re[k] = rhs[k];
      im[k] = rhs[last + k];
    }
  }

  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += re[k] * re[k] + im[k] * im[k];
  double scale = 1.0;
  if (!std::isfinite(sum)) {
    // A nearly singular system (1e-20 pivot) can give components whose squares overflow:
    // scale by the largest one first. Non-finite components mean there is no vector.
    double largest = 0.0;
    for (int k = 0; k < n; ++k)
      largest = std::fmax(largest, std::fmax(std::fabs(re[k]), std::fabs(im[k])));
    if (!std::isfinite(largest)) return false;
    sum = 0.0;
    for (int k = 0; k < n; ++k) {
      const double r = re[k] / largest;
      const double i = im[k] / largest;
      sum += r * r + i * i;
    }
    scale = 1.0 / largest;
  }
  const double norm = std::sqrt(sum);
  for (int k = 0; k < n; ++k) {
    vecRe[k] = re[k] * scale / norm;
    vecIm[k] = im[k] * scale / norm;
  }
  return true;
}

bool hermitianEigen(const Reporter& reporter, const Matrix& p, const Matrix& q, int n,
                    Matrix& vecRe, Matrix& vecIm, double* values) {
  if (n < 1) return false;
  const int size = 2 * n;
  Matrix embedded = allocMatrix(size, size);
  std::unique_ptr<double[]> wr = allocWork<double>(size);
  std::unique_ptr<double[]> wi = allocWork<double>(size);
  if (!embedded || !wr || !wi) return false;
  // R = [[P, −Q], [Q, P]] has the eigenvalues of P + iQ and of its conjugate.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      embedded[i][j] = p[i][j];
      embedded[n + i][n + j] = p[i][j];
      embedded[i][n + j] = -q[i][j];
      embedded[n + i][j] = q[i][j];
    }
  }
  if (!realEigenvalues(size, embedded, wr.get(), wi.get())) return false;

  // Largest nonzero real part first; a picked value is zeroed so it is not picked again.
  // Each eigenvalue appears twice, so every second pick is one eigenvalue of P + iQ.
  for (int j = 0; j < size; ++j) {
    double best = -1e10;
    int picked = 0;
    for (int i = 0; i < size; ++i) {
      if (wr[i] != 0.0 && wr[i] > best) {
        best = wr[i];
        picked = i;
      }
    }
    if (j % 2 == 0) values[j / 2] = wr[picked];
    wr[picked] = 0.0;
  }

  for (int k = 0; k < n; ++k)
    if (!complexEigenvector(reporter, p, q, n, vecRe[k], vecIm[k], values[k])) return false;
  return true;
}

}  // namespace zor
