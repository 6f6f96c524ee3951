#include "session/band_choice.h"

namespace zor {
namespace {

void bandChanged(AnalysisState& view) {
  if (view.modes.modeCount > 0) view.flags.shapesCurrent = 0;
}

}  // namespace

void toggleBand(AnalysisState& view, int anchor, int current) {
  view.band.toggle(anchor, current);
  bandChanged(view);
}

void selectAllLines(AnalysisState& view) {
  view.band.selectAll();
  bandChanged(view);
}

}  // namespace zor
