#pragma once
// Dense linear-algebra kernels over Matrix, zero-based. They keep no state between calls.

#include "numerics/matrix.h"
#include "platform/analysis_ui.h"

namespace zor {

// Crout LU with implicit (row-scaled) partial pivoting. a (n × n) is overwritten by its
// factors: unit lower below the diagonal, upper on and above. pivots[j] is the row
// exchanged with row j. Among equal pivot candidates the last row wins; an exactly zero
// pivot becomes 1e-20. A row of zeros shows "No nonzero max element!" (Chinese
// "没有非零最大元素") through the reporter and returns false with a unchanged; so does a
// failed work allocation, silently. n = 0 succeeds and does nothing.
bool luDecompose(const Reporter& reporter, Matrix& a, int n, int* pivots);

// Forward and back substitution with luDecompose's factors; b (n) is replaced by x.
void luSolve(const int* pivots, double* b, const Matrix& a, int n);

// x = a⁻¹·rhs (all n × n); a is destroyed. Every column of x is bit for bit what luSolve
// gives for that column of rhs. false when a has a zero row or the work storage (one n × n
// matrix) cannot be had; x is untouched then.
bool solveColumns(Matrix& x, int n, const Reporter& reporter, Matrix& a, const Matrix& rhs);

// x = a⁻¹·rhs from luDecompose's factors of a and its pivots, bit for bit what solveColumns
// gives; false (x untouched) when the work storage (one n × n matrix) cannot be had.
bool solveFactoredColumns(Matrix& x, int n, const int* pivots, const Matrix& factors,
                          const Matrix& rhs);

// In-place Cholesky factor L (lower triangle, row-major, size × size) of a symmetric positive
// definite matrix; false when a pivot is not positive or not finite.
bool choleskyFactor(double* a, int size);

// x ← L⁻¹·x and x ← L⁻ᵀ·x for the factor of choleskyFactor and a vector x of size values.
void forwardSubstitute(const double* factor, int size, double* x);
void backSubstitute(const double* factor, int size, double* x);

// a (n × n) replaced by its inverse; false with a unchanged when a has a zero row or the
// work storage (three n × n matrices) cannot be had.
bool invertMatrix(const Reporter& reporter, Matrix& a, int n);

// p (n × n) replaced by pᵀ·q — the transposed product, not p·q. q may be p itself (pᵀ·p).
// p is left unchanged when the work copy cannot be had.
void multiplyTransposed(Matrix& p, const Matrix& q, int n);

// out[0 … n−1] = the order of values by an exchange sort: out starts as 0 … n−1, and for
// each position p and each later i, out[p] and out[i] are exchanged when values[out[i]] is
// strictly smaller (ascending) or larger (descending). Equal values are never exchanged.
void sortIndices(const double* values, int n, int* out, bool descending);

}  // namespace zor
