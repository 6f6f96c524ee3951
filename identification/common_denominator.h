#pragma once
// One row of the stabilization diagram fitted to the complex spectra of the records: a
// rational model with one denominator shared by every record (least-squares complex
// frequency domain, z-domain basis), whose denominator roots become poles. Unlike a fit of
// the summed power, a broad mode under a sharp one keeps its own pole, and the phase of every
// record tells close modes apart.

#include <vector>

#include "core/analysis_state.h"

namespace zor {

// What every row of one diagram shares: the band's lines and the Cholesky factor of the
// basis matrix R[i][j] = Σ over selected l of cos((j − i)·θ_l), θ_l = π·l/topLine.
struct CommonDenominatorBasis {
  int order = 0;            // the denominator's degree; 0 when the data carry no model
  std::vector<int> lines;   // the selected lines 1 … lineCount − 1
  double topLine = 0;       // the line at θ = π, just above the band's top
  std::vector<double> rotationRe, rotationIm;  // e^(iθ_l), θ_l = π·line/topLine
  std::vector<double> factor;  // (order + 1)², row-major lower triangle of R = L·Lᵀ
};

// The denominator degree used for the band in data: `requested`, lowered to what the band's
// lines and the block carry.
int commonDenominatorOrder(const StageInputs& data, int requested);

// Builds the basis; false only when the storage cannot be had (basis.order 0: no row can
// be fitted).
bool prepareCommonDenominatorBasis(const StageInputs& data, int order, CommonDenominatorBasis& basis);

// Fits X_k(z) ≈ N_k(z)/D(z), z = e^(iθ), with real coefficients of degree `order`, to the
// spectra X_k of every record's time response under `window` (blockSize values), each
// record weighed by its record weight, by linear least squares over the selected lines; the
// numerators are eliminated and D is monic. A root z of D with Im z > 0 and |z| < 1 is the
// pole σ = −ln|z|·fs − totalDecay (0 when negative), ω_d = arg z·fs, accepted as
// polyLscfPoleAccepted decides. The accepted poles go to freqOut (Hz) and dampOut in
// ascending frequency, at most capacity of them; countOut is their number. The data are only
// read, so rows run side by side.
void estimateCommonDenominatorPoles(const StageInputs& data, const CommonDenominatorBasis& basis,
                                    const double* window, int order, double totalDecay,
                                    double* freqOut, double* dampOut, int& countOut, int capacity,
                                    const Reporter& report);

}  // namespace zor
