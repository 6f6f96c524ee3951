#pragma once
// One row of the PolyLSCF stabilization diagram: a rational model in cos θ fitted to a real
// per-line power function, whose denominator roots become poles.

#include "core/analysis_state.h"

namespace zor {

// Fits Σ_j a_j·cos(jθ) ≈ power(θ)·Σ_j b_j·cos(jθ), j = 0 … 2n, by linear least squares over
// the selected lines (θ_l = 2π·l/blockSize), eliminates the numerator, fixes b_2n = 1 and
// takes the 4n roots of z^(2n)·Σ_r b_r·cos(rθ) in z = e^(iθ). A root z with Im z > 0 and
// |z| < 1 is the pole
//   σ = −0.5·ln|z|²·fs − totalDecay (set to 0 when negative), ω_d = arg z·fs (rad/s),
//   f = √(ω_d² + σ²)/(2π) Hz, ζ = σ/√(ω_d² + σ²),
// accepted as polyLscfPoleAccepted decides.
//
// power: one value per spectral line (only the selected lines are read). order n: the model
// has 2n + 1 cosine terms; it is lowered to what the data can carry (4n < blockSize and
// 2n + 1 ≤ selectedLineCount). totalDecay (1/s): the decay of every exponential window on
// the data, removed from σ.
//
// The accepted poles go to freqOut (Hz) and dampOut (fraction) in ascending frequency and
// countOut is their number; at most capacity are written (the lowest frequencies), and a
// capacity below 0 stands for 2·order, the most a row can hold. With no accepted pole
// countOut is 0 and the outputs are untouched. Allocation failure shows "out of memory".
//
// The data are only read, and the one message goes to `messages`, so rows of one diagram can
// be estimated side by side on threads of their own.
// Whether a pole of f Hz and damping ratio ζ is accepted into a row: its line
// L = ⌊f/frequencyStep⌋ lies in the spectrum and in the band, ζ < maxDamping, and the mode
// indicator of some input is below mifThreshold on a line within ±2 lines of L (clipped to
// the spectrum) that the noise floor has not marked as carrying no mode.
bool polyLscfPoleAccepted(const DataView& data, double frequency, double damping);

void estimatePolyLscfPoles(const DataView& data, const double* power, double* freqOut,
                           double* dampOut, int& countOut, int order, double totalDecay,
                           int capacity, const Reporter& messages);

}  // namespace zor
