#include "core/analysis_state.h"

namespace zor {

bool allocAnalysisArrays(AnalysisState& state) {
  return state.band.reset(state.spectra.lineCount) &&
         allocSpectra(state.spectra, state.model, state.test.inputCount) &&
         allocFitArrays(state.fit, state.spectra, state.test.inputCount);
}

}  // namespace zor
