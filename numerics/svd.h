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

}  // namespace zor
