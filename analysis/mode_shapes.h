#pragma once
// Least-squares fit of the mode shapes to the measured spectra, and the two fitting errors.
//
// Model of input i, point t at spectral line K (ω = 2π·K·frequencyStep, rad/s):
//   Ĥ_it(K) = Σ_r [ψ_tr·L_ir/(jω − λ_r) + conj(ψ_tr·L_ir)/(jω − conj λ_r)]
//             + b_it + j·a_it/K [+ e_it·g(K)]
//             [+ Σ_u (P_itu/(jω − μ_u) + conj(P_itu)/(jω − conj μ_u))]
// with the measured pole λ_r = −σ_r + j·ω_r, σ_r = 2π·f_r·ζ_r + windowDecay (the exponential
// window's decay added), ω_r = 2π·f_r·√(1 − ζ_r²); L_ir = participationRe/Im[i][r] (1 + 0j
// with one input). The term j·a/K is taken as 0 at line 0. With responseResidual set the
// model holds a third residual term of the response kind, g(K) = 1/K² for displacement (the
// modes below the band: in displacement they act like −1/ω², which neither b nor j·a/K
// follows), j·K for velocity and K² for acceleration (the modes above the band, which act
// like jω and −ω² there); e is real, and g keeps its band-edge value beyond the band
// (ThirdResidual). Without responseResidual, with no line to fit, or for the OMA way's half
// spectra there is no third term. The last sum runs over the fixed poles μ_u above the band
// (upperResidualPolesOf), whose complex constants P_itu each record takes for itself.
//
// Per point, ψ (real and imaginary parts), a and b of all inputs are fitted at once over the
// selected lines, real and imaginary parts weighted equally.

#include <string>

#include "analysis/modal_model.h"
#include "core/analysis_state.h"
#include "numerics/matrix.h"

namespace zor {

// Where a shape fit puts its results: the modal constants with the residual terms, and the
// two fitting errors. The current fit of the mode list, or the optimization's trial fit.
struct ShapeTarget {
  Matrix& shapeRe;
  Matrix& shapeIm;
  double& errorF;
  double& errorT;
};
inline ShapeTarget currentShapes(ModalFit& fit) {
  return {fit.shapeRe, fit.shapeIm, fit.fitErrorF, fit.fitErrorT};
}
inline ShapeTarget trialShapes(ModalFit& fit) {
  return {fit.trialShapeRe, fit.trialShapeIm, fit.trialErrorF, fit.trialErrorT};
}

// Fits the shapes of modeCount modes with the given frequencies (Hz) and damping ratios
// (fractions), with the participation factors of fit, and writes, for every row
// i·pointCount + t:
//   target.shapeRe + j·target.shapeIm at column r < n: the modal constant L_ir·ψ_tr;
//   shapeRe[row][n] = b_it (constant residual term), shapeIm[row][n] = a_it (j/K term);
//   with the third term shapeRe[row][n + 1] = e_it and shapeIm[row][n + 1] = 0;
//   fit.residualRe/Im[row][K], K = 1 … lineCount − 1: measured minus model (column 0 is
//   not written);
// With several inputs and weighed records (SpectraModel::recordWeight) the rows of a point
// count in its fit by their weights, each point then solving its own normal equations.
// errorF = √(Σ|H − Ĥ|² / Σ|H|²) over the selected lines, errorT the same over lines
// 1 … lineCount − 2, both over all points and inputs (fractions; 0 when the measured sum
// is 0). true when the shapes were fitted.
// Does nothing when modeCount is 0. Selected lines outside 1 … lineCount − 1 take no part
// in the fit. A normal matrix with a zero row is reported by the inversion kernel's message
// and leaves every output unchanged. The target needs inputs·points rows and modeCount + 1
// columns (modeCount + 2 with responseResidual), the participation matrices inputs rows and
// modeCount columns; with less, or without memory for the work storage, a message is shown and
// nothing changes.
//
// The normal matrix depends only on the poles and the band, so it is built and inverted once
// for all points; progress (caption, a line break and "Get point %d  shape") is shown once per
// point as the points' solutions are taken.
bool estimateModeShapes(const StageInputs& data, int modeCount, const double* frequencies,
                        const double* dampings, ModalFit& fit, ShapeTarget target, AnalysisUi& ui,
                        const std::string& caption = {});

// The two fitting errors of one point over all inputs, from the residual spectra of the last
// fit of the mode list: over the band's lines 1 … lineCount − 1 (errorF) and over lines
// 1 … lineCount − 2 (errorT); 0 where the point's measured sum is 0.
struct PointErrors {
  double errorF = 0;
  double errorT = 0;
};
PointErrors pointFitErrors(const StageInputs& data, const ModalFit& fit, int point);

}  // namespace zor
