#pragma once
// The stabilization rows fitted to the complex spectra of the records: a rational model with
// one denominator shared by every record (least-squares complex frequency domain, z-domain
// basis), whose denominator roots become poles. Unlike a fit of the summed power, a broad mode
// under a sharp one keeps its own pole, and the phase of every record tells close modes apart.
//
// The records are fitted once, with numerators of the basis's degree; every row then takes a
// denominator of its own degree from the same normal equations, so that the rows cost one fit
// and a root search each.

#include <vector>

#include "core/analysis_state.h"

namespace zor {

// What every row of one diagram shares: the band's lines and their places on the circle.
struct CommonDenominatorBasis {
  int order = 0;            // the numerators' degree; 0 when the data carry no model
  std::vector<int> lines;   // the selected lines 1 … lineCount − 1
  double topLine = 0;       // the line at θ = π, just above the band's top
  std::vector<double> rotationRe, rotationIm;  // e^(iθ_l), θ_l = π·line/topLine
};

// The denominator degree used for the band in data: `requested`, lowered to what the band's
// lines and the block carry.
int commonDenominatorOrder(const StageInputs& data, int requested);

// Builds the basis; false only when the storage cannot be had (basis.order 0: no row can
// be fitted).
bool prepareCommonDenominatorBasis(const StageInputs& data, int order, CommonDenominatorBasis& basis);

// The records' least-squares fit X_k(z) ≈ N_k(z)/D(z), z = e^(iθ), real coefficients, N_k of
// the basis's degree n, with the numerators eliminated: M = Σ_k (T_k − S_kᵀ·R_u⁻¹·S_k) over
// the denominator's n + 1 coefficients. The equation error N − X·D is weighed per line by
// u = 1/line^(2·k) for the response kind k, so that the growth of velocity and acceleration
// with frequency does not leave the low modes unfitted; R_u[i][j] = Σ_l u_l·cos((j − i)·θ_l),
// θ_l = π·l/topLine.
struct CommonDenominatorFit {
  int order = 0;                      // n; 0 when nothing could be fitted
  double totalDecay = 0;              // the decay (1/s) of every exponential window on the spectra
  std::vector<double> normal;         // M, (n + 1)², row-major
  std::vector<double> weighedFactor;  // Cholesky factor of R_u (weighed by u), (n + 1)²
  std::vector<double> sumsRe, sumsIm;  // per record, Σ_l u_l·X_k(l)·e^(i·m·θ_l), m = −n … n
  std::vector<double> noise;  // per spectral line: the records' noise power in these spectra
};

// Fits the spectra of every record's time response under `window` (blockSize values), each
// record weighed by its record weight; the records are shared out between threads with the
// same bits for every thread count. false only when the storage cannot be had (fit.order 0
// then, as when the data carry no model).
bool fitCommonDenominator(const StageInputs& data, const CommonDenominatorBasis& basis,
                          const double* window, double totalDecay, CommonDenominatorFit& fit);

// A row: the monic denominator of degree `order` (at most the fit's) that the fit's normal
// equations give. A root z of D with Im z > 0 and |z| < 1 is the pole σ = −ln|z|·fs −
// totalDecay (0 when negative), ω_d = arg z·fs; it is kept when its peak over the records,
// Σ_k |N_k(z)/D'(z)|²/(1 − |z|)², stands at least minimumPeakToNoise above the records' noise
// at its line (always without a noise floor), and polyLscfPoleAccepted accepts it. The kept
// poles go to freqOut (Hz) and dampOut in ascending frequency, at most capacity of them;
// countOut is their number. The fit is only read, so rows run side by side.
void estimateCommonDenominatorPoles(const StageInputs& data, const CommonDenominatorBasis& basis,
                                    const CommonDenominatorFit& fit, int order, double* freqOut,
                                    double* dampOut, int& countOut, int capacity,
                                    const Reporter& report);

// A pole whose peak power over the records is below this many times their noise power is one
// of the poles a high order lends the noise: it is left out of the row.
inline constexpr double minimumPeakToNoise = 2;

// A pole within the half-power bands of a stronger one whose residues over the records have a
// MAC above satelliteShapeMac with the stronger one's, or whose residues' power is below
// satelliteShare of its, is left out of the row: one mode's peak. (The residues, not the
// peaks: a broad mode under a sharp one has a low peak, not a small residue.)
inline constexpr double satelliteShapeMac = 0.9;

// With several inputs, a pole whose residues over the records (a points × inputs matrix) hold
// less than this share of their squared norm in its first singular term (one shape times one
// row of participations) is left out of the row: a mode's residues are of that form, those of
// a pole that models the tail of modes below the band, or a peak's leakage, are not. A pole that
// stands for two close modes the row does not resolve holds about 0.7, hence the low bound.
inline constexpr double minimumRankOneShare = 0.65;
inline constexpr double satelliteShare = 1e-2;

}  // namespace zor
