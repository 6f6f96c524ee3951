#pragma once
// The modal fit of the mode list to the spectra: modal constants and residual terms per row,
// the residual spectra, the participation factors, the fitting errors, and the trial poles
// of the optimization.

#include <array>

#include "core/modes.h"
#include "core/spectra.h"
#include "numerics/matrix.h"

namespace zor {

// The fit's poles above the band as the optimization placed them (natural frequency in Hz and
// damping ratio of each, their decay as the spectra show it added) for the band whose last
// fitted line lies at top Hz; count 0, or another band: not placed, the fixed ones of the
// settings serve.
struct UpperPoles {
  int count = 0;
  double top = 0;
  std::array<double, maxUpperResidualPoles> frequency{};
  std::array<double, maxUpperResidualPoles> damping{};
};

struct ModalFit {
  // rows × (maxModes + 2): column r < n the modal constant of mode r, column n the residual
  // terms b (real part) and a (imaginary part), column n + 1 the response kind's third
  // residual term e (real part; imaginary part 0) when the fit has it, columns n + 2 … the
  // complex constants of the fit's poles above the band (upperResidualPoles).
  Matrix shapeRe, shapeIm, trialShapeRe, trialShapeIm;
  Matrix residualRe, residualIm;            // rows × (2·lineCount + 1): measured − model
  Matrix participationRe, participationIm;  // inputs × maxModes
  double fitErrorF = 0;                     // over the band
  double fitErrorT = 0;                     // over all lines but the ends
  std::array<double, maxModes> trialFrequency{};
  std::array<double, maxModes> trialDamping{};
  double trialErrorF = 0;
  double trialErrorT = 0;
  double bestErrorF = 0;  // the errors of the accepted poles
  double bestErrorT = 0;
  UpperPoles upperPoles;       // those of shapeRe/shapeIm
  UpperPoles trialUpperPoles;  // those of the trial shapes
  // Which errors the control panel shows: the initial ones after a shape fit of the list,
  // the current ones after an accepted optimization step.
  bool initialErrorsShown = false;
  bool currentErrorsShown = false;
};

// (Re)allocates the shape, trial-shape and residual arrays for the spectra's rows and lines,
// zero-filled; false at the first allocation that fails.
bool allocFitArrays(ModalFit& fit, const Spectra& spectra, int inputCount);

// The participation matrices for the inputs; false without memory.
bool allocParticipation(ModalFit& fit, int inputCount);

}  // namespace zor
