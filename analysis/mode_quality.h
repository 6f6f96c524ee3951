#pragma once
// The assessment of a mode list (core/mode_quality.h): what the fit, the stabilization diagram
// and the screening's measures say about how far each mode can be trusted. It reads the list
// and its fit and changes neither.
//
// The standard deviations of frequency and damping come from the linearization the pole
// refinement solves (analysis/pole_refinement.h): with J the derivatives of the weighted model
// by the poles' decay rates and damped frequencies, the modal constants projected out
// (analysis/shape_projection.h), the covariance of the poles is
//   C = s²·(JᵀWJ)⁻¹,  s² = Σ_rows w·Σ_lines |H − Ĥ|² / (N − p),
// N the real values fitted (real and imaginary parts of every row and selected line) and p
// the real parameters of the model (poles, modal constants, participation, residual terms).
// A pole's (σ, ω_r) map to f = |λ|/2π and ζ = σ/|λ| to first order.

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
// residual variance and its degrees of freedom, into quality (sized to the list). false, with
// those left NaN, when the normal matrix cannot be had or inverted or the fit has no degrees
// of freedom left.
bool estimatePoleUncertainty(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                             ModeQualities& quality);

// The whole assessment of the list as it stands, replacing quality.
void assessModes(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                 const Stabilization& stabilization, ModeQualities& quality);

}  // namespace zor
