#pragma once
// The band as the user chooses it (the mouse in the analysis view, the runner's --band):
// the band changes, and shapes fitted to an existing mode list no longer belong to it.

#include "core/analysis_state.h"

namespace zor {

void toggleBand(AnalysisState& view, int anchor, int current);
void selectAllLines(AnalysisState& view);

}  // namespace zor
