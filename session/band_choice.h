#pragma once
// The band as the user chooses it (the mouse in the analysis view, the runner's --band):
// the band changes, and shapes fitted to an existing mode list no longer belong to it.

#include <utility>

#include "core/analysis_state.h"

namespace zor {

// The band the pipeline proposes around a mode list with one input: lines
// trunc(f_low/Δf) − 20 up to (not including) trunc(f_high/Δf) + 20, never the first two lines
// or the last one, as {first, end}. The lines are worked out in double and clamped to the
// spectrum before they become integers, so any frequency gives a band inside 2 … lineCount − 1
// (possibly empty: first ≥ end). Needs modeCount ≥ 1 and frequencyStep > 0.
std::pair<int, int> bandAroundModes(const Modes& modes, double frequencyStep, int lineCount);

void toggleBand(AnalysisState& state, int anchor, int current);
void selectAllLines(AnalysisState& state);

}  // namespace zor
