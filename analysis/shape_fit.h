#pragma once
// The shape fit of a mode list whatever the number of inputs, as the pipeline, the
// automatic analysis and the optimization use it.

#include "analysis/mode_shapes.h"
#include "core/analysis_state.h"

namespace zor {

// The participation factors of every mode from the denominator model, then the shapes and
// the two fitting errors with them. Does nothing at all when modeCount is 0 or the factors
// cannot be estimated.
bool estimateParticipationMimo(const StageInputs& data, int modeCount, const double* freq,
                               const double* damp, ModalFit& fit, ShapeTarget target,
                               AnalysisUi& ui, const std::string& caption = {});

// Shapes, residual terms and both fitting errors of modeCount modes at the given poles (Hz,
// fractions). With one input every participation factor is 1 + 0j and the shapes are fitted
// at once; with several the factors come from the MIMO model first.
bool fitShapes(const StageInputs& data, int modeCount, const double* frequencies,
               const double* dampings, ModalFit& fit, ShapeTarget target, AnalysisUi& ui,
               const std::string& caption = {});

// The fit of the mode list itself, under the progress caption of flags: its shapes become
// current and its errors the initial errors the control panel shows.
bool fitModeList(const StageInputs& data, const Modes& modes, ModalFit& fit, RunFlags& flags,
                 AnalysisUi& ui);

}  // namespace zor
