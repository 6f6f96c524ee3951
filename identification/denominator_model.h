#pragma once
// The common-denominator matrix-polynomial model of a test with several inputs: the reduced
// normal equations of the poly-reference least-squares complex frequency-domain estimator,
// built from lag sequences of the measured spectra and solved for the denominator
// coefficient matrices with the highest one fixed to the identity.

#include "core/analysis_state.h"

namespace zor {

// Number of denominator coefficient matrices for c inputs: ⌊200/c⌋ + 1, raised by one when
// c is odd and the count even, so that c·(count − 1), the number of model poles, is even.
int denominatorMatrixCount(int inputCount);

// Sets the band to every line but the first and the last, then fits, over all points,
//   H_p(z)·A(z) ≈ B_p(z),  A(z) = Σ_m α_m·z^m, z = e^(iθ), θ_k = 2π·k/blockSize,
// with H_p the row of the c spectra of point p, real c × c coefficients α_m and
// α_(nB−1) = I, by least squares over the band with the weights lineWeight. The
// numerators B_p are eliminated point by point. denominatorMatrices[m] = α_mᵀ for
// m < denominatorCount = nB, so that Σ_m denominatorMatrices[m]·z^m = A(z)ᵀ, whose null
// vector at a pole is the mode's participation vector. The matrices are allocated here
// when view start has not done so.
//
// Progress goes to flags.progressCaption and the UI, one text per point. Returns false when
// a factorization meets an all-zero row (the LU kernel shows its message), when the data
// set cannot carry the model, or after "out of memory"; denominatorCount is then 0 and
// the matrices must not be used.
bool buildDenominatorModel(const TestIdentity& test, const Spectra& spectra, Band& band,
                           SpectraModel& model, RunFlags& flags, AnalysisUi& ui);

}  // namespace zor
