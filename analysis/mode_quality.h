#pragma once
// The assessment of a mode list (core/mode_quality.h): what the fit, the stabilization diagram
// and the screening's measures say about how far each mode can be trusted. It reads the list
// and its fit and changes neither.
//
// The standard deviations of frequency and damping come from the linearization the pole
// refinement solves (analysis/pole_refinement.h): with J the derivatives of the model by the
// poles' decay rates and damped frequencies, the shapes of every point projected out (each
// input's rows holding its participation times the shape), W the records' weights in the
// noise floor's sums and S = W²·s² their noise variances, the covariance of the poles is the
// sandwich
//   C = B⁻¹·M·B⁻¹,  B = JᵀWJ,  M = JᵀSJ,
// which with equal noise is s²·(JᵀWJ)⁻¹. Each record's s² is the noise floor of its own
// residual (the median of the squared second difference from line to line): the misfit of the
// model is smooth and the same for every noise the records could have had. A pole's (σ, ω_r)
// map to f = |λ|/2π and ζ = σ/|λ| to first order. residualVariance is the plain
// Σ_rows w·Σ_lines |H − Ĥ|² / (N − p), N the real values fitted and p the real parameters
// (poles, shapes, participation, residual terms): noise and misfit together.
//
// Half spectra (the OMA way) are another matter: their estimation error passes through the
// modes like the response itself and the poles largely take it up, so the residual does not
// show it. Their covariance comes from the spread of the half spectra over batches of the
// record (Spectra::spreadRe/Im, deviations D_b with Σ_b D_b·D_bᴴ the covariance): each
// batch's deviation moves the poles by δθ_b = B⁻¹·Σ w·J̃ᵀ·D_b, and C = Σ_b δθ_b·δθ_bᵀ.

#include <complex>
#include <vector>

#include "core/analysis_state.h"

namespace zor {

// MPC = |Σ φ_k²|² / (Σ |φ_k|²)², 1 for a shape whose coefficients share one phase (up to
// sign), and MPD, the mean over the coefficients, weighted by |φ_k|, of the angle (degrees,
// 0 … 90) between φ_k and the shape's principal direction ½·arg Σ φ_k². NaN for a zero
// shape.
double modalPhaseCollinearity(const std::vector<std::complex<double>>& shape);
double meanPhaseDeviation(const std::vector<std::complex<double>>& shape);

// The pole covariance of the list's modes: sigmaFrequency and sigmaDamping of each, and the
// residual variance and its degrees of freedom (the Classical way), into quality (sized to the
// list). false, with those left NaN, when the normal matrix cannot be had or inverted, the fit
// has no degrees of freedom left, or for half spectra without their spread (read from files).
bool estimatePoleUncertainty(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                             ModeQualities& quality);

// The whole assessment of the list as it stands, replacing quality.
void assessModes(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                 const Stabilization& stabilization, ModeQualities& quality);

}  // namespace zor
