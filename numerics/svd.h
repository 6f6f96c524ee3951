#pragma once
// Golub–Reinsch singular value decomposition: a (m × n) = U·diag(w)·Vᵀ with U replacing a,
// w (n) in decreasing order (permuted by sortIndices, descending), V (n × n).
// At most 30 QR sweeps per singular value: a value that has not converged by then is kept
// as it stands. A converged value is made non-negative (its column of V negated with it).
// m < n is allowed: the last n − m values of w are then (numerically) zero and U (m × n)
// cannot be orthonormal. false when m or n is below 1, the input is not finite, or work
// storage cannot be had.

#include "numerics/matrix.h"

namespace zor {

bool singularValueDecomposition(Matrix& a, int m, int n, double* w, Matrix& v);

// out (n) = V·W⁻¹·Vᵀ·e_column for the square a = U·W·Vᵀ of singularValueDecomposition, the
// same bidiagonalisation and QR sweeps, without forming U or V: V's Householder
// reflectors and rotations are applied to the one vector, there and back. A term whose
// singular value is 0 is left out. a is destroyed. false when the input is not finite or
// the work storage cannot be had.
bool singularInverseColumn(Matrix& a, int n, int column, double* out);

}  // namespace zor
