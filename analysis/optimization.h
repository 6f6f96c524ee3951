#pragma once
// The optimization loop: all poles of the mode list corrected at once by linearized least
// squares against the residual spectra, a step kept only when the fitting error over the
// band does not grow, the list screened after every kept step, and the results written at
// the end.

#include <string>

#include "analysis/pole_refinement.h"
#include "core/analysis_state.h"
#include "core/stage_status.h"
#include "numerics/matrix.h"

namespace zor {

// Upper bound of accepted steps between two (re)starts of the loop.
inline constexpr int maxOptimizationSteps = 200;

// The optimization run of the "Auto analysis" and "Optimization" buttons. Returns at once
// when the mode list is empty. Without current
// shapes it first keeps only the modes whose line trunc(f/frequencyStep) − 1 lies in the
// band and estimates their shapes. Each step refines trial poles (a damped mode the
// correction leaves undamped takes its damping over zeroDecayStepFactor, when that is above
// 1), estimates their shapes
// and is accepted unless the error over the band grows (or is not finite; with weighed
// records the error whose sums weigh every row so) or the step
// multiplies the largest modal constant or a mode's damping ratio by more than
// stepGrowthLimit (when that is above 1); accepted steps
// are screened, and a screening that removed modes restarts the loop from fresh shapes. The
// loop ends on a rejected step, on two steps without measurable gain, on STOP
// (stopRequested, cleared when the run starts and read once per step; a STOP during a step
// whose screening removed modes ends the run once the shorter list is fitted, instead of
// restarting the loop), after maxOptimizationSteps accepted steps since the
// last start, or on the user's No to "Continue?" when interaction is permitted. A run whose
// loop ended before any screening (its first step rejected) screens the list once all the
// same, with the list's own residual spectra fitted anew; when that removes modes the
// shorter list is fitted and the loop starts again. The results are written at the end.
StageStatus runOptimization(const StageInputs& data, const MeasurementGroups& groups, Modes& modes,
                            ModalFit& fit, RunFlags& flags, AnalysisUi& ui);

// Screens the mode list after the analytical parameters changed; when modes went away, shows
// the list and estimates the shapes and initial errors anew.
StageStatus rescreenModes(const StageInputs& data, Modes& modes, ModalFit& fit, RunFlags& flags,
                          AnalysisUi& ui);

}  // namespace zor
