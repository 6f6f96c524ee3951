#pragma once
// The pole step of the optimization with the modal constants projected out: with one input
// every record's constants are fitted anew to the moved poles, so the Gauss–Newton step of the
// poles alone takes from the normal equations what that refit explains.

#include "core/analysis_state.h"
#include "numerics/matrix.h"

namespace zor {

// Subtracts from the 2n × 2n normal matrix of the pole correction (unknowns u_0 … u_(n−1),
// v_0 … v_(n−1)) the part the modes' own basis functions explain, for the poles in
// frequencies (Hz) and dampings and the modal constants of fit.shapeRe/shapeIm. false, with
// normal unchanged, when the modes' Gram matrix is singular or the storage cannot be had.
// With residualTerms, b, j·a/K and the third term are projected out as well.
bool projectShapesOut(const StageInputs& data, const ModalFit& fit, int n,
                      const double* frequencies, const double* dampings, Matrix& normal,
                      bool residualTerms = false);

}  // namespace zor
