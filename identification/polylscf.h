#pragma once
// One row of the PolyLSCF stabilization diagram: a rational model in cos θ fitted to a real
// per-line power function, whose denominator roots become poles.

#include <vector>

#include "core/analysis_state.h"

namespace zor {

// What a row's fit needs of the band alone: the model size 2n + 1 that the data carry for
// the order asked, and the LU factors of the cosine basis matrix
// R[j][k] = (2/N)·Σ over selected l of cos(θ_l·j)·cos(θ_l·k), which every row of a diagram
// shares.
struct PolyLscfBasis {
  int order = 0;          // the order asked for
  int size = 0;           // 2n + 1; 0 when the data carry no model
  bool factored = false;  // false: R has a zero row, and each row meets it (and its message)
  Matrix factors;         // luDecompose's factors of R
  std::vector<int> pivots;
};

// Builds the basis of the band in data for the order; false only when the storage cannot be
// had (basis.size 0 means no row can be fitted). The basis is only read afterwards, so rows
// on several threads can share it.
bool preparePolyLscfBasis(const StageInputs& data, int order, PolyLscfBasis& basis);

// Whether a pole of f Hz and damping ratio ζ is accepted into a row: its line
// L = ⌊f/frequencyStep⌋ lies in the spectrum and in the band, ζ < maxDamping, and the mode
// indicator of some input is below mifThreshold on a line within ±2 lines of L (clipped to
// the spectrum) that the noise floor has not marked as carrying no mode.
bool polyLscfPoleAccepted(const StageInputs& data, double frequency, double damping);

// Fits Σ_j a_j·cos(jθ) ≈ power(θ)·Σ_j b_j·cos(jθ), j = 0 … 2n, by linear least squares over
// the selected lines (θ_l = 2π·l/blockSize), eliminates the numerator, fixes b_2n = 1
// (b ∝ V·W⁻¹·Vᵀ·e_2n from the SVD of the eliminated matrix) and takes the 4n roots of
// z^(2n)·Σ_r b_r·cos(rθ) in z = e^(iθ): the 2n roots y of the Chebyshev series Σ_r b_r·T_r(y),
// y = (z + 1/z)/2, each standing for the pair z, 1/z. A root z with Im z > 0 and |z| < 1 (so
// never one from a real y, whose z is real or on the unit circle) is the pole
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
// The data are only read, and the one message goes to `reporter`, so rows of one diagram can
// be estimated side by side on threads of their own.
//
// basis, when given, is the cosine basis matrix of the band and the order (see
// preparePolyLscfBasis), shared by every row of one diagram; without it the row builds its
// own.
void estimatePolyLscfPoles(const StageInputs& data, const double* power, double* freqOut,
                           double* dampOut, int& countOut, int order, double totalDecay,
                           int capacity, const Reporter& reporter,
                           const PolyLscfBasis* basis = nullptr);

}  // namespace zor
