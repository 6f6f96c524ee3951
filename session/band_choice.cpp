/*
 * Changes the band in AnalysisState, marking shapes fitted to existing modes as outdated, and
 * works out a band around a mode list.
 */
#include "session/band_choice.h"

#include <algorithm>
#include <cmath>

namespace zor {
namespace {

void bandChanged(AnalysisState& state) {
  if (state.modes.modeCount > 0) state.flags.shapesCurrent = 0;
}

}  // namespace

std::pair<int, int> bandAroundModes(const Modes& modes, double frequencyStep, int lineCount) {
  const auto [lowest, highest] = std::minmax_element(modes.modeFrequency.begin(),
                                                     modes.modeFrequency.begin() + modes.modeCount);
  // At least 2, because std::clamp needs an upper bound that is not below its lower one.
  const double top = std::max(lineCount - 1, 2);
  auto line = [&](double frequency, double offset) {
    // NaN would pass through the clamp and has no integer value, hence the fixed 2. With 0.5 Hz
    // steps and 1025 lines, modes from 10 to 50 Hz give 0, raised to 2, and 120.
    const double position = std::trunc(frequency / frequencyStep) + offset;
    return static_cast<int>(std::isnan(position) ? 2.0 : std::clamp(position, 2.0, top));
  };
  return {line(*lowest, -20), line(*highest, 20)};
}

void toggleBand(AnalysisState& state, int anchor, int current) {
  state.band.toggle(anchor, current);
  bandChanged(state);
}

void selectAllLines(AnalysisState& state) {
  state.band.selectAll();
  bandChanged(state);
}

}  // namespace zor
