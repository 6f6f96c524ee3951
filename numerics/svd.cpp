#include "numerics/svd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/wide_vectors.h"

namespace zor {
namespace {

constexpr int kMaxSweeps = 30;

double signOf(double magnitude, double sign) {
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// √(a² + b²) without destructive overflow or underflow.
double pythag(double a, double b) {
  const double absA = std::fabs(a);
  const double absB = std::fabs(b);
  if (absA > absB) {
    const double ratio = absB / absA;
    return absA * std::sqrt(1.0 + ratio * ratio);
  }
  if (absB == 0.0) return 0.0;
  const double ratio = absA / absB;
  return absB * std::sqrt(1.0 + ratio * ratio);
}

template <typename T>
std::unique_ptr<T[]> allocWork(int count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
}

bool allFinite(const Matrix& a, int rows, int cols) {
  for (int i = 0; i < rows; ++i) {
    const double* row = a[i];
    double sum = 0.0;
    for (int j = 0; j < cols; ++j) sum += row[j] * 0.0;  // NaN for a NaN or an infinity
    if (sum != 0.0) return false;
  }
  return true;
}

// Rows whose reflector dot products are summed side by side.
constexpr int kDotGroup = 8;

// Rows l … m − 1 of a, columns l … n − 1: row += (row·u)·scaled, each dot product summed in
// column order. A dot product is one chain of additions, so kDotGroup rows are summed at
// once, each in its own chain: the same sums, not waiting on each other.
ZOR_WIDE_VECTORS void applyRowReflector(Matrix& a, int l, int m, int n, const double* u,
                                        const double* scaled) {
  int j = l;
  for (; j + kDotGroup <= m; j += kDotGroup) {
    double* rows[kDotGroup];
    double sums[kDotGroup];
    for (int r = 0; r < kDotGroup; ++r) {
      rows[r] = a[j + r];
      sums[r] = 0.0;
    }
    for (int k = l; k < n; ++k)
      for (int r = 0; r < kDotGroup; ++r) sums[r] += rows[r][k] * u[k];
    for (int r = 0; r < kDotGroup; ++r) {
      double* row = rows[r];
      const double sum = sums[r];
      for (int k = l; k < n; ++k) row[k] += sum * scaled[k];
    }
  }
  for (; j < m; ++j) {
    double* row = a[j];
    double sum = 0.0;
    for (int k = l; k < n; ++k) sum += row[k] * u[k];
    for (int k = l; k < n; ++k) row[k] += sum * scaled[k];
  }
}

// Householder reduction to bidiagonal form: the diagonal goes to w, the superdiagonal to
// superdiagonal[1 … n−1] (superdiagonal[0] = 0). Returns anorm, the convergence scale.
ZOR_WIDE_VECTORS double bidiagonalize(Matrix& a, int m, int n, double* w, double* superdiagonal,
                                      double* columnSums) {
  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;
  for (int i = 0; i < n; ++i) {
    const int l = i + 1;
    superdiagonal[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    double s = 0.0;
    if (i < m) {
      for (int k = i; k < m; ++k) scale += std::fabs(a[k][i]);
      if (scale != 0.0) {
        for (int k = i; k < m; ++k) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        const double f = a[i][i];
        g = -signOf(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][i] = f - g;
        // Column j gets a[·][j] += (Σ a[k][i]·a[k][j] / h)·a[·][i]; the sums for all j are
        // gathered row by row (same order of terms) so that the rows are read contiguously.
        for (int j = l; j < n; ++j) columnSums[j] = 0.0;
        for (int k = i; k < m; ++k) {
          const double* row = a[k];
          const double factor = row[i];
          for (int j = l; j < n; ++j) columnSums[j] += factor * row[j];
        }
        for (int j = l; j < n; ++j) columnSums[j] /= h;
        for (int k = i; k < m; ++k) {
          double* row = a[k];
          const double factor = row[i];
          for (int j = l; j < n; ++j) row[j] += columnSums[j] * factor;
        }
        for (int k = i; k < m; ++k) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    s = 0.0;
    if (i < m && i != n - 1) {
      double* rowI = a[i];
      for (int k = l; k < n; ++k) scale += std::fabs(rowI[k]);
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          rowI[k] /= scale;
          s += rowI[k] * rowI[k];
        }
        const double f = rowI[l];
        g = -signOf(std::sqrt(s), f);
        const double h = f * g - s;
        rowI[l] = f - g;
        for (int k = l; k < n; ++k) superdiagonal[k] = rowI[k] / h;
        applyRowReflector(a, l, m, n, rowI, superdiagonal);
        for (int k = l; k < n; ++k) rowI[k] *= scale;
      }
    }
    anorm = std::fmax(anorm, std::fabs(w[i]) + std::fabs(superdiagonal[i]));
  }
  return anorm;
}

// V from the right-hand Householder vectors left in the rows of a.
void accumulateRight(const Matrix& a, int n, const double* superdiagonal, Matrix& v,
                     double* columnSums) {
  double g = 0.0;
  int l = n;
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Double division avoids a possible underflow.
        for (int j = l; j < n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
        for (int j = l; j < n; ++j) columnSums[j] = 0.0;
        for (int k = l; k < n; ++k) {
          const double factor = a[i][k];
          const double* row = v[k];
          for (int j = l; j < n; ++j) columnSums[j] += factor * row[j];
        }
        for (int k = l; k < n; ++k) {
          double* row = v[k];
          const double factor = row[i];
          for (int j = l; j < n; ++j) row[j] += columnSums[j] * factor;
        }
      }
      for (int j = l; j < n; ++j) v[i][j] = v[j][i] = 0.0;
    }
    v[i][i] = 1.0;
    g = superdiagonal[i];
    l = i;
  }
}

// U, in place of a, from the left-hand Householder vectors left in the columns of a.
void accumulateLeft(Matrix& a, int m, int n, const double* w, double* columnSums) {
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    const int l = i + 1;
    double g = w[i];
    for (int j = l; j < n; ++j) a[i][j] = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) columnSums[j] = 0.0;
      for (int k = l; k < m; ++k) {
        const double* row = a[k];
        const double factor = row[i];
        for (int j = l; j < n; ++j) columnSums[j] += factor * row[j];
      }
      for (int j = l; j < n; ++j) columnSums[j] = (columnSums[j] / a[i][i]) * g;
      for (int k = i; k < m; ++k) {
        double* row = a[k];
        const double factor = row[i];
        for (int j = l; j < n; ++j) row[j] += columnSums[j] * factor;
      }
      for (int j = i; j < m; ++j) a[j][i] *= g;
    } else {
      for (int j = i; j < m; ++j) a[j][i] = 0.0;
    }
    a[i][i] += 1.0;
  }
}

// Plane rotation of two rows: (x, y) ← (x·c + y·s, y·c − x·s).
void rotateRows(double* x, double* y, int count, double c, double s) {
  for (int k = 0; k < count; ++k) {
    const double first = x[k];
    const double second = y[k];
    x[k] = first * c + second * s;
    y[k] = second * c - first * s;
  }
}

// to (cols × rows) = fromᵀ.
void transpose(const Matrix& from, int rows, int cols, Matrix& to) {
  for (int i = 0; i < rows; ++i) {
    const double* row = from[i];
    for (int j = 0; j < cols; ++j) to[j][i] = row[j];
  }
}

// Implicit-shift QR on the bidiagonal form (w the diagonal, rv1 the superdiagonal with
// rv1[0] = 0). Every transformation of U and V goes to `along`:
//   left(i, j, c, s):  a rotation of U's columns i and j,
//   right(i, j, c, s): a rotation of V's columns i and j,
//   negate(k):         V's column k negated,
// each rotation (x, y) ← (x·c + y·s, y·c − x·s).
template <typename Transformations>
void diagonalize(int n, double* w, double* rv1, double anorm, Transformations& along) {
  for (int k = n - 1; k >= 0; --k) {
    for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
      // Test for splitting; rv1[0] is always 0, so the search stops at l = 0.
      bool cancel = true;
      int l = k;
      int nm = 0;
      for (; l >= 0; --l) {
        nm = l - 1;
        if (std::fabs(rv1[l]) + anorm == anorm) {
          cancel = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (cancel) {
        // w[l−1] is negligible: cancel rv1[l] by rotations from the left.
        double c = 0.0;
        double s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) + anorm == anorm) break;
          const double g = w[i];
          double h = pythag(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          along.left(nm, i, c, s);
        }
      }
      double z = w[k];
      if (l == k) {
        // Converged; keep the singular value non-negative.
        if (z < 0.0) {
          w[k] = -z;
          along.negate(k);
        }
        break;
      }
      // Shift from the bottom 2 × 2 minor. After the last allowed sweep the values stay
      // as they are and the next singular value is taken.
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      double g = rv1[nm];
      double h = rv1[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + signOf(g, f))) - h)) / x;
      double c = 1.0;
      double s = 1.0;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        along.right(j, i, c, s);
        z = pythag(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        along.left(j, i, c, s);
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
}

// U and V rotated along, both transposed (ut n × m, vt n × n), so that the rotations of their
// columns run along contiguous rows.
struct RotateBoth {
  Matrix& ut;
  int m;
  Matrix& vt;
  int n;
  void left(int i, int j, double c, double s) { rotateRows(ut[i], ut[j], m, c, s); }
  void right(int i, int j, double c, double s) { rotateRows(vt[i], vt[j], n, c, s); }
  void negate(int k) {
    for (int j = 0; j < n; ++j) vt[k][j] = -vt[k][j];
  }
};

// One step of diagonalize on V's transpose, kept for a single column of it: a rotation of
// rows j and j + 1 by (c, s), or (flip) the negation of row j.
struct RightStep {
  int j;
  bool flip;
  double c, s;
};

// Without U: one column y of vt (y[j] = vt[j][·]) is followed, and every step taken on vt is
// recorded, so that V can later be applied to a vector.
struct FollowColumn {
  double* y;
  std::vector<RightStep>& steps;
  void left(int, int, double, double) {}
  void right(int j, int i, double c, double s) {
    rotateRows(y + j, y + i, 1, c, s);
    steps.push_back({j, false, c, s});
  }
  void negate(int k) {
    y[k] = -y[k];
    steps.push_back({k, true, 0.0, 0.0});
  }
};

// x ← P_i·x for the right Householder reflector of row i that bidiagonalize left in a
// (P_i = I + u·uᵀ/h on i + 1 … n − 1, as accumulateRight builds it into V).
void applyRightReflector(const Matrix& a, int n, const double* scale, int i, double* x) {
  const int l = i + 1;
  const double g = scale[l];
  if (g == 0.0) return;
  const double* u = a[i];
  double dot = 0.0;
  for (int k = l; k < n; ++k) dot += u[k] * x[k];
  for (int k = l; k < n; ++k) x[k] += dot * ((u[k] / u[l]) / g);
}

// w, the columns of V and the columns of U by decreasing singular value.
bool orderByValue(Matrix& a, int m, int n, double* w, Matrix& v) {
  std::unique_ptr<int[]> order = allocWork<int>(n);
  std::unique_ptr<double[]> scratch = allocWork<double>(n);
  if (!order || !scratch) return false;
  sortIndices(w, n, order.get(), true);
  auto permute = [&](double* values) {
    for (int c = 0; c < n; ++c) scratch[c] = values[c];
    for (int c = 0; c < n; ++c) values[c] = scratch[order[c]];
  };
  permute(w);
  for (int row = 0; row < n; ++row) permute(v[row]);
  for (int row = 0; row < m; ++row) permute(a[row]);
  return true;
}

}  // namespace

bool singularValueDecomposition(Matrix& a, int m, int n, double* w, Matrix& v) {
  if (m < 1 || n < 1) return false;
  if (!allFinite(a, m, n)) return false;
  std::unique_ptr<double[]> superdiagonal = allocWork<double>(n);
  std::unique_ptr<double[]> columnSums = allocWork<double>(n);
  Matrix ut = allocMatrix(n, m);
  Matrix vt = allocMatrix(n, n);
  if (!superdiagonal || !columnSums || !ut || !vt) return false;

  const double anorm = bidiagonalize(a, m, n, w, superdiagonal.get(), columnSums.get());
  accumulateRight(a, n, superdiagonal.get(), v, columnSums.get());
  accumulateLeft(a, m, n, w, columnSums.get());
  transpose(a, m, n, ut);
  transpose(v, n, n, vt);
  RotateBoth along{ut, m, vt, n};
  diagonalize(n, w, superdiagonal.get(), anorm, along);
  transpose(ut, n, m, a);
  transpose(vt, n, n, v);
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(w[k])) return false;
  return orderByValue(a, m, n, w, v);
}

bool singularInverseColumn(Matrix& a, int n, int column, double* out) {
  if (n < 1 || column < 0 || column >= n || !allFinite(a, n, n)) return false;
  std::vector<double> w, superdiagonal, columnSums, y;
  std::vector<RightStep> steps;
  if (!allocVector(w, n) || !allocVector(superdiagonal, n) || !allocVector(columnSums, n) ||
      !allocVector(y, n))
    return false;
  const double anorm = bidiagonalize(a, n, n, w.data(), superdiagonal.data(), columnSums.data());

  // The sweeps overwrite the superdiagonal, which also scales the reflectors.
  std::vector<double> reflectorScale;
  if (!allocVector(reflectorScale, n)) return false;
  std::copy(superdiagonal.begin(), superdiagonal.end(), reflectorScale.begin());

  // y = Vᵀ·e_column, V = P_0·P_1 ⋯ P_(n−2)·(the steps of diagonalize).
  y[column] = 1.0;
  for (int i = 0; i + 1 < n; ++i) applyRightReflector(a, n, reflectorScale.data(), i, y.data());
  try {
    steps.reserve(static_cast<size_t>(n) * 8);
    FollowColumn along{y.data(), steps};
    diagonalize(n, w.data(), superdiagonal.data(), anorm, along);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int c = 0; c < n; ++c) y[c] = w[c] > 0 ? y[c] / w[c] : 0.0;

  // out = V·y: the steps in reverse, each as its transpose's inverse, then the reflectors.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (step->flip) {
      y[step->j] = -y[step->j];
      continue;
    }
    const double first = y[step->j];
    const double second = y[step->j + 1];
    y[step->j] = first * step->c - second * step->s;
    y[step->j + 1] = first * step->s + second * step->c;
  }
  for (int i = n - 2; i >= 0; --i) applyRightReflector(a, n, reflectorScale.data(), i, y.data());
  for (int k = 0; k < n; ++k) {
    if (!std::isfinite(y[k])) return false;
    out[k] = y[k];
  }
  return true;
}

}  // namespace zor
