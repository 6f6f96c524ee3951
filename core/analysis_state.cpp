#include "core/analysis_state.h"

namespace zor {

bool allocAnalysisArrays(AnalysisState& view) {
  return view.band.reset(view.spectra.lineCount) &&
         allocSpectra(view.spectra, view.model, view.test.inputCount) &&
         allocFitArrays(view.fit, view.spectra, view.test.inputCount);
}

}  // namespace zor
