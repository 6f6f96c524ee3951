#pragma once
// The pole refinement of the optimization: one Gauss-Newton correction of all poles of the mode
// list at once, in three steps: the normal equations of the linearized model against the
// residual spectra, their solution, and the step of the poles.
//
// With the measured poles λ_r = −σ_r + j·ω_r (σ_r = 2π·f_r·ζ_r + windowDecay, ω_r =
// 2π·f_r·√(1 − ζ_r²); analysis/modal_model.h), the model term of mode r at a row is
// A_r/(jω − λ_r) + conj(A_r)/(jω − conj λ_r) with A_r the modal constant in fit.shapeRe/shapeIm
// (row input·pointCount + point, column r). Its derivatives by a decrease u_r of the decay rate
// and an increase v_r of ω_r,
//   T1 + T2 and j·(T1 − T2), T1 = A_r/(jω − λ_r)², T2 = conj(A_r)/(jω − conj λ_r)²,
// are fitted by least squares (real and imaginary parts weighted equally, each row by its
// weight in the noise floor's sums, SpectraModel::recordWeight) to the residual spectra
// fit.residualRe/Im over all inputs, points and selected lines 1 … lineCount − 1. The unknowns
// are ordered u_0 … u_(n−1), v_0 … v_(n−1).

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "numerics/matrix.h"

namespace zor {

// The normal equations of one correction: the 2n × 2n matrix and its right-hand side.
struct PoleCorrection {
  Matrix normal;
  std::vector<double> rhs;
};

// Builds the normal equations for the modeCount poles in frequencies (Hz) and dampings
// (fractions). Shows the progress per point under caption. false, after a message, when the
// work storage cannot be had.
bool buildPoleCorrection(const StageInputs& data, const ModalFit& fit, int modeCount,
                         const double* frequencies, const double* dampings,
                         const std::string& caption, AnalysisUi& ui, PoleCorrection& system);

// The normal matrix alone, without the right-hand side, once for every set of row weights
// (one weight per row, in place of the noise floor's): normals[k] = Σ_rows weightSets[k]·JᵀJ,
// the line sums formed once for all. false, silently, when the storage cannot be had.
bool poleNormals(const StageInputs& data, const ModalFit& fit, int modeCount,
                 const double* frequencies, const double* dampings,
                 const std::vector<std::vector<double>>& weightSets, std::vector<Matrix>& normals);

// The solution s = normal⁻¹·rhs (normal is inverted in place). false when the matrix cannot be
// inverted (after the inversion kernel's message) or the solution is not finite.
bool solvePoleCorrection(const Reporter& reporter, PoleCorrection& system,
                         std::vector<double>& step);

// The step of the poles: σ = 2π·f·ζ − u (0 when negative), ω = 2π·f·√(1 − ζ²) + v,
// f = √(ω² + σ²)/2π and ζ = σ/√(ω² + σ²). A mode whose corrected pole is 0 keeps its values.
void applyPoleCorrection(int modeCount, const std::vector<double>& step, double* frequencies,
                         double* dampings);

// The kernel of the right-hand side: for every mode r the sums Σ_l B_r[l]·conj(e[l]) and
// Σ_l C_r[l]·conj(e[l]) over the lines (e[l] = residualRe + j·residualIm at lines[l]), with
// the squared pole terms B and C stored mode by mode (term r of line l at r·lineCount + l).
// Each sum runs over the lines in order. scratch holds 2·lineCount values. With lineScale
// (indexed by line), e[l] is taken times lineScale[lines[l]].
void residualLineSums(const std::complex<double>* poleB, const std::complex<double>* poleC,
                      size_t lineCount, int n, const double* residualRe, const double* residualIm,
                      const int* lines, double* scratch, std::complex<double>* sumB,
                      std::complex<double>* sumC, const double* lineScale = nullptr);

// One correction of the modeCount poles in frequencies and dampings, in place: the three steps
// above. With one input (Classical way) and projectedStep, the modal constants are projected
// out of the normal equations between the first two (analysis/shape_projection.h);
// levenberg > 0 scales their diagonal by 1 + levenberg (a shorter step, turned towards the
// gradient), as the loop does after a rejected step. false, with the poles unchanged, when
// there are no modes, the work storage cannot be had (after a message), the normal matrix
// cannot be inverted or the correction is not finite.
// With residualTerms the projection takes the residual terms out as well
// (projectShapesOut).
bool refinePoles(const StageInputs& data, const ModalFit& fit, int modeCount,
                 const std::string& caption, double* frequencies, double* dampings, AnalysisUi& ui,
                 double levenberg = 0, bool residualTerms = false);

}  // namespace zor
