#include "numerics/dense_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "numerics/wide_vectors.h"

namespace zor {

namespace {

constexpr double tinyPivot = 1.0e-20;

template <typename T>
std::unique_ptr<T[]> workArray(int n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]);
}

// row[c] −= factor·solved[c] for c < width (the rows never overlap).
ZOR_WIDE_VECTORS void subtractTerms(double* __restrict row, const double* __restrict solved,
                                    double factor, int width) {
  for (int c = 0; c < width; ++c) row[c] -= factor * solved[c];
}

// Four subtractTerms in a row, with each element kept in a register between them; the
// element still takes the four terms one by one in order.
ZOR_WIDE_VECTORS void subtractFourTerms(double* __restrict row, const double* __restrict solved0,
                                        const double* __restrict solved1,
                                        const double* __restrict solved2,
                                        const double* __restrict solved3, const double* factors,
                                        int width) {
  const double f0 = factors[0];
  const double f1 = factors[1];
  const double f2 = factors[2];
  const double f3 = factors[3];
  for (int c = 0; c < width; ++c) {
    double value = row[c];
    value -= f0 * solved0[c];
    value -= f1 * solved1[c];
    value -= f2 * solved2[c];
    value -= f3 * solved3[c];
    row[c] = value;
  }
}

// As subtractTerms and subtractFourTerms, but a term whose mask is 0 becomes +0.
ZOR_WIDE_VECTORS void subtractMaskedTerms(double* __restrict row, const double* __restrict solved,
                                          const std::uint64_t* __restrict mask, double factor,
                                          int width) {
  for (int c = 0; c < width; ++c) {
    const double term = factor * solved[c];
    row[c] -= std::bit_cast<double>(std::bit_cast<std::uint64_t>(term) & mask[c]);
  }
}

inline double masked(double term, std::uint64_t mask) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(term) & mask);
}

ZOR_WIDE_VECTORS void subtractFourMaskedTerms(
    double* __restrict row, const double* __restrict solved0, const double* __restrict solved1,
    const double* __restrict solved2, const double* __restrict solved3,
    const std::uint64_t* __restrict mask, const double* factors, int width) {
  const double f0 = factors[0];
  const double f1 = factors[1];
  const double f2 = factors[2];
  const double f3 = factors[3];
  for (int c = 0; c < width; ++c) {
    const std::uint64_t m = mask[c];
    double value = row[c];
    value -= masked(f0 * solved0[c], m);
    value -= masked(f1 * solved1[c], m);
    value -= masked(f2 * solved2[c], m);
    value -= masked(f3 * solved3[c], m);
    row[c] = value;
  }
}

}  // namespace

bool luDecompose(const Reporter& reporter, Matrix& a, int n, int* pivots) {
  if (n <= 0) return true;
  auto scale = workArray<double>(n);
  if (!scale) return false;

  // All row scales first, so a zero row is found before anything is overwritten.
  for (int i = 0; i < n; ++i) {
    const double* row = a[i];
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(row[j]));
    if (!(big > 0.0)) {
      reporter.show("No nonzero max element!", "没有非零最大元素");
      return false;
    }
    scale[i] = 1.0 / big;
  }

  // Crout's order of operations carried out right-looking, four columns at a time: the
  // columns of a panel are factored with immediate updates among themselves, then the
  // columns to their right take the panel's four terms in one pass. Each element still
  // receives its terms a[i][k]·a[k][j] one by one for k = 0, 1, … in order, so the factors
  // are the same to the last bit as column-by-column Crout, but the work runs along rows.
  constexpr int panelWidth = 4;
  for (int panel = 0; panel < n; panel += panelWidth) {
    const int panelEnd = std::min(n, panel + panelWidth);
    for (int j = panel; j < panelEnd; ++j) {
      double big = 0.0;
      int chosen = j;
      for (int i = j; i < n; ++i) {
        // Greater-or-equal: among equal candidates the last row wins.
        const double candidate = scale[i] * std::fabs(a[i][j]);
        if (candidate >= big) {
          big = candidate;
          chosen = i;
        }
      }
      // Both rows hold the same stage of their updates, so exchanging them whole is exact.
      if (chosen != j) {
        std::swap_ranges(a[chosen], a[chosen] + n, a[j]);
        scale[chosen] = scale[j];
      }
      pivots[j] = chosen;
      if (a[j][j] == 0.0) a[j][j] = tinyPivot;
      if (j == n - 1) break;
      const double inverse = 1.0 / a[j][j];
      const double* pivotRow = a[j];
      for (int i = j + 1; i < n; ++i) {
        double* row = a[i];
        row[j] *= inverse;
        const double factor = row[j];
        for (int c = j + 1; c < panelEnd; ++c) row[c] -= factor * pivotRow[c];
      }
    }
    if (panelEnd == n) break;
    const int width = n - panelEnd;
    // The panel's rows of the upper factor, top down: row j takes the terms of the panel
    // rows above it.
    for (int j = panel + 1; j < panelEnd; ++j) {
      double* row = a[j];
      for (int k = panel; k < j; ++k) subtractTerms(row + panelEnd, a[k] + panelEnd, row[k], width);
    }
    for (int i = panelEnd; i < n; ++i) {
      double* row = a[i];
      if (panelEnd - panel == panelWidth) {
        subtractFourTerms(row + panelEnd, a[panel] + panelEnd, a[panel + 1] + panelEnd,
                          a[panel + 2] + panelEnd, a[panel + 3] + panelEnd, row + panel, width);
      } else {
        for (int k = panel; k < panelEnd; ++k)
          subtractTerms(row + panelEnd, a[k] + panelEnd, row[k], width);
      }
    }
  }
  return true;
}

void luSolve(const int* pivots, double* b, const Matrix& a, int n) {
  int firstNonzero = -1;
  for (int i = 0; i < n; ++i) {
    const int p = pivots[i];
    double sum = b[p];
    b[p] = b[i];
    if (firstNonzero >= 0) {
      const double* row = a[i];
      for (int j = firstNonzero; j < i; ++j) sum -= row[j] * b[j];
    } else if (sum != 0.0) {
      firstNonzero = i;
    }
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    const double* row = a[i];
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= row[j] * b[j];
    b[i] = sum / row[i];
  }
}

namespace {

// Columns solved together: a block of the work matrix stays in the second-level cache while
// the factors stream past it.
constexpr int columnBlock = 64;

// Scratch of solveColumnBlock, columnBlock entries each.
struct BlockScratch {
  int* firstNonzero;        // the row where each column's forward pass starts; −1 before
  int* activationOrder;     // the columns in the order their forward pass started
  std::uint64_t* termMask;  // all ones where the column's term is subtracted, else 0
};

// luSolve for the columns [first, last) of work at once: every element goes through the same
// operations in the same order as in luSolve. A column skips the terms before its first
// nonzero; there the term is masked to +0, and subtracting +0 leaves any value unchanged.
void solveColumnBlock(Matrix& work, const int* pivots, const Matrix& a, int n, int first, int last,
                      const BlockScratch& scratch) {
  const int width = last - first;
  int active = 0;
  for (int c = 0; c < width; ++c) scratch.firstNonzero[c] = -1;
  for (int i = 0; i < n; ++i) {
    double* row = work[i] + first;
    if (pivots[i] != i) std::swap_ranges(row, row + width, work[pivots[i]] + first);
    const double* factors = a[i];
    std::fill(scratch.termMask, scratch.termMask + width, std::uint64_t{0});
    int activated = 0;
    const int earliest = active > 0 ? scratch.firstNonzero[scratch.activationOrder[0]] : i;
    for (int j = earliest; j < i;) {
      // Columns start in increasing row order, so activationOrder is sorted by start.
      while (activated < active && scratch.firstNonzero[scratch.activationOrder[activated]] <= j) {
        scratch.termMask[scratch.activationOrder[activated]] = ~std::uint64_t{0};
        ++activated;
      }
      const int nextStart =
          activated < active ? scratch.firstNonzero[scratch.activationOrder[activated]] : n;
      if (j + 4 <= std::min(i, nextStart)) {
        // No column starts within these four rows: one mask serves them all.
        subtractFourMaskedTerms(row, work[j] + first, work[j + 1] + first, work[j + 2] + first,
                                work[j + 3] + first, scratch.termMask, factors + j, width);
        j += 4;
      } else {
        subtractMaskedTerms(row, work[j] + first, scratch.termMask, factors[j], width);
        ++j;
      }
    }
    for (int c = 0; c < width; ++c) {
      if (scratch.firstNonzero[c] < 0 && row[c] != 0.0) {
        scratch.firstNonzero[c] = i;
        scratch.activationOrder[active++] = c;
      }
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double* row = work[i] + first;
    const double* factors = a[i];
    int j = i + 1;
    for (; j + 4 <= n; j += 4)
      subtractFourTerms(row, work[j] + first, work[j + 1] + first, work[j + 2] + first,
                        work[j + 3] + first, factors + j, width);
    for (; j < n; ++j) subtractTerms(row, work[j] + first, factors[j], width);
    const double diagonal = factors[i];
    for (int c = 0; c < width; ++c) row[c] /= diagonal;
  }
}

}  // namespace

bool solveFactoredColumns(Matrix& x, int n, const int* pivots, const Matrix& factors,
                          const Matrix& rhs) {
  if (n <= 0) return true;
  const int width = std::min(n, columnBlock);
  auto firstNonzero = workArray<int>(width);
  auto activationOrder = workArray<int>(width);
  auto termMask = workArray<std::uint64_t>(width);
  Matrix work = allocMatrix(n, n);
  if (!firstNonzero || !activationOrder || !termMask || !work) return false;
  const BlockScratch scratch{firstNonzero.get(), activationOrder.get(), termMask.get()};
  for (int i = 0; i < n; ++i) std::copy(rhs[i], rhs[i] + n, work[i]);
  for (int first = 0; first < n; first += columnBlock)
    solveColumnBlock(work, pivots, factors, n, first, std::min(n, first + columnBlock), scratch);
  for (int i = 0; i < n; ++i) std::copy(work[i], work[i] + n, x[i]);
  return true;
}

bool solveColumns(Matrix& x, int n, const Reporter& reporter, Matrix& a, const Matrix& rhs) {
  if (n <= 0) return true;
  auto pivots = workArray<int>(n);
  if (!pivots) return false;
  if (!luDecompose(reporter, a, n, pivots.get())) return false;
  return solveFactoredColumns(x, n, pivots.get(), a, rhs);
}

bool invertMatrix(const Reporter& reporter, Matrix& a, int n) {
  if (n <= 0) return true;
  Matrix copy = allocMatrix(n, n);
  Matrix identity = allocMatrix(n, n);
  if (!copy || !identity) return false;
  for (int i = 0; i < n; ++i) {
    std::copy(a[i], a[i] + n, copy[i]);
    identity[i][i] = 1.0;
  }
  return solveColumns(a, n, reporter, copy, identity);
}

namespace {

// row[k] += f0·q0[k], then f1·q1[k], f2·q2[k], f3·q3[k] (some of the q's may be null), each
// term added on its own and in that order.
ZOR_WIDE_VECTORS void addFourTerms(double* __restrict row, const double* q0, const double* q1,
                                   const double* q2, const double* q3, const double* factors,
                                   int count, int width) {
  if (count == 4) {
    const double f0 = factors[0], f1 = factors[1], f2 = factors[2], f3 = factors[3];
    for (int k = 0; k < width; ++k) {
      double value = row[k];
      value += f0 * q0[k];
      value += f1 * q1[k];
      value += f2 * q2[k];
      value += f3 * q3[k];
      row[k] = value;
    }
    return;
  }
  const double* q[4] = {q0, q1, q2, q3};
  for (int t = 0; t < count; ++t) {
    const double f = factors[t];
    const double* qt = q[t];
    for (int k = 0; k < width; ++k) row[k] += f * qt[k];
  }
}

}  // namespace

void multiplyTransposed(Matrix& p, const Matrix& q, int n) {
  if (n <= 0) return;
  Matrix copy = allocMatrix(n, n);
  if (!copy) return;
  for (int i = 0; i < n; ++i) std::copy(p[i], p[i] + n, copy[i]);
  for (int i = 0; i < n; ++i) std::fill(p[i], p[i] + n, 0.0);
  // q may be p itself (pᵀ·p); its values then live on only in the copy.
  const Matrix& right = q[0] == p[0] ? copy : q;
  // Four j at a time and every access row-wise; each p[i][k] still sums over j in order.
  double factors[4];
  for (int j = 0; j < n; j += 4) {
    const int count = std::min(4, n - j);
    const double* q0 = right[j];
    const double* q1 = count > 1 ? right[j + 1] : nullptr;
    const double* q2 = count > 2 ? right[j + 2] : nullptr;
    const double* q3 = count > 3 ? right[j + 3] : nullptr;
    for (int i = 0; i < n; ++i) {
      for (int t = 0; t < count; ++t) factors[t] = copy[j + t][i];
      addFourTerms(p[i], q0, q1, q2, q3, factors, count, n);
    }
  }
}

void sortIndices(const double* values, int n, int* out, bool descending) {
  for (int i = 0; i < n; ++i) out[i] = i;
  for (int p = 0; p < n - 1; ++p) {
    for (int i = p + 1; i < n; ++i) {
      const bool exchange =
          descending ? values[out[i]] > values[out[p]] : values[out[i]] < values[out[p]];
      if (exchange) std::swap(out[p], out[i]);
    }
  }
}

bool choleskyFactor(double* a, int size) {
  for (int j = 0; j < size; ++j) {
    double* row = &a[static_cast<size_t>(j) * size];
    double diagonal = row[j];
    for (int k = 0; k < j; ++k) diagonal -= row[k] * row[k];
    if (!(diagonal > 0) || !std::isfinite(diagonal)) return false;
    const double pivot = std::sqrt(diagonal);
    row[j] = pivot;
    for (int i = j + 1; i < size; ++i) {
      double* other = &a[static_cast<size_t>(i) * size];
      double sum = other[j];
      for (int k = 0; k < j; ++k) sum -= other[k] * row[k];
      other[j] = sum / pivot;
    }
  }
  return true;
}

void forwardSubstitute(const double* factor, int size, double* x) {
  for (int i = 0; i < size; ++i) {
    const double* row = &factor[static_cast<size_t>(i) * size];
    double sum = x[i];
    for (int k = 0; k < i; ++k) sum -= row[k] * x[k];
    x[i] = sum / row[i];
  }
}

void backSubstitute(const double* factor, int size, double* x) {
  for (int i = size - 1; i >= 0; --i) {
    double sum = x[i];
    for (int k = i + 1; k < size; ++k) sum -= factor[static_cast<size_t>(k) * size + i] * x[k];
    x[i] = sum / factor[static_cast<size_t>(i) * size + i];
  }
}

}  // namespace zor
