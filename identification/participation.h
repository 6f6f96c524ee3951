#pragma once
// Modal participation with several inputs: the participation vector of a mode is the null
// vector of the denominator model at the mode's pole.

#include "core/analysis_state.h"

namespace zor {

// For every mode i < modeCount, with f = freq[i] Hz and ζ = damp[i], the discrete pole as
// measured (the exponential window's decay included):
//   σ = −2π·f·ζ − windowDecay (1/s), ω_d = 2π·f·√(1 − ζ²) (rad/s),
//   z = e^((σ + i·ω_d)/sampleRate).
// S = Σ_m denominatorMatrices[m]·z^m (m < denominatorCount) is decomposed with
// hermitianEigen; the eigenvector v of the eigenvalue of smallest magnitude λ gives
//   partRe[j][i] + i·partIm[j][i] = v_j/√|λ|  (v_j itself when λ is exactly 0)
// for every input j. A mode whose eigenproblem fails gets zero factors. false, with nothing
// written, when there is no denominator model (denominatorCount 0), the sample rate is not
// positive, the participation matrices cannot hold inputs × modeCount values, or memory
// runs out ("out of memory").
bool estimateParticipationFactors(const StageInputs& data, int modeCount, const double* freq,
                                  const double* damp, Matrix& partRe, Matrix& partIm,
                                  AnalysisUi& ui);

}  // namespace zor
