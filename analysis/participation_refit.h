#pragma once
// Participation factors that follow the fitted modal constants.
//
// The denominator model's null vectors at the poles come from the noisy spectra themselves:
// where most lines lie in the noise they can point away from the inputs' true ratio, and the
// shape fit, which holds every mode's constants of the inputs at L_i·ψ_t, then leaves a
// misfit that no shape removes. Here every input is fitted on its own first (a modal constant
// per input, point and mode, with the residual terms of the shape fit), and each mode's
// participation becomes the dominant pair of its inputs × points matrix of constants.

#include "core/analysis_state.h"

namespace zor {

// Replaces partRe/partIm[i][r] (i < inputs, r < modeCount) by the participation vector of
// mode r that best explains the per-input modal constants Q_itr in the least-squares sense,
// Σ_t w_it·|Q_itr − L_ir·ψ_tr|² smallest (w the records' weights, 1 without them), found by
// alternating between ψ and L from the given factors. The new vector keeps the norm of the
// given one and is turned to its phase, so the factors stay comparable. A mode whose given
// vector is zero is left alone. false, with nothing changed, when there is nothing to refit
// (fewer than two inputs, half spectra, no fitted line) or the per-input fit is singular.
bool refitParticipation(const StageInputs& data, int modeCount, const double* freq,
                        const double* damp, Matrix& partRe, Matrix& partIm);

}  // namespace zor
