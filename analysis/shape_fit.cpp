/*
 * Turns a list of poles into participation factors, mode shapes and fitting errors, all written
 * into the caller's ModalFit. A mode list enters through fitModeList, and fitShapes then branches
 * on the number of inputs. Both branches put the participation factors into the fit before they
 * end in estimateModeShapes.
 */
#include "analysis/shape_fit.h"

#include "analysis/participation_refit.h"
#include "identification/participation.h"

namespace zor {

bool estimateParticipationMimo(const StageInputs& data, int modeCount, const double* freq,
                               const double* damp, ModalFit& fit, ShapeTarget target,
                               AnalysisUi& ui, const std::string& caption) {
  if (modeCount == 0) return false;
  // A failure returns before estimateModeShapes runs, so the shapes already in fit stay as they
  // were.
  if (!estimateParticipationFactors(data, modeCount, freq, damp, fit.participationRe,
                                    fit.participationIm, ui))
    return false;
  // Without a refit (nothing to refit, or a singular per-input fit) the denominator's factors
  // stand.
  if (data.settings.participationRefit != 0)
    refitParticipation(data, modeCount, freq, damp, fit.participationRe, fit.participationIm);
  return estimateModeShapes(data, modeCount, freq, damp, fit, target, ui, caption);
}

bool fitShapes(const StageInputs& data, int modeCount, const double* frequencies,
               const double* dampings, ModalFit& fit, ShapeTarget target, AnalysisUi& ui,
               const std::string& caption) {
  if (data.inputCount() > 1)
    return estimateParticipationMimo(data, modeCount, frequencies, dampings, fit, target, ui,
                                     caption);
  // Fills input 0 only, up to modeCount. With modeCount 0 nothing is written and
  // estimateModeShapes is still called, whereas the branch for several inputs returns false.
  for (int i = 0; i < modeCount; ++i) {
    fit.participationRe[0][i] = 1;
    fit.participationIm[0][i] = 0;
  }
  return estimateModeShapes(data, modeCount, frequencies, dampings, fit, target, ui, caption);
}

bool fitModeList(const StageInputs& data, const Modes& modes, ModalFit& fit, RunFlags& flags,
                 AnalysisUi& ui) {
  if (!fitShapes(data, modes.modeCount, modes.modeFrequency.data(), modes.modeDamping.data(), fit,
                 currentShapes(fit), ui, flags.progressCaption))
    return false;
  // Reached only after a successful fit; otherwise these flags keep their earlier values and no
  // change is announced here.
  flags.shapesCurrent = 1;
  fit.initialErrorsShown = true;
  fit.currentErrorsShown = false;
  ui.partChanged(StatePart::fit);
  return true;
}

}  // namespace zor
