#include "session/band_choice.h"

#include <gtest/gtest.h>

namespace zor {
namespace {

// A band edit by the user leaves the shapes of an existing mode list stale; without a mode
// list there are no shapes to spoil.
TEST(BandChoice, EditsWithModesMarkTheShapesStale) {
  for (const bool selectAll : {false, true}) {
    for (const int modeCount : {0, 2}) {
      SCOPED_TRACE(std::string(selectAll ? "select all" : "drag") + ", modes " +
                   std::to_string(modeCount));
      AnalysisState state;
      ASSERT_TRUE(state.band.reset(1025));
      state.modes.modeCount = modeCount;
      state.flags.shapesCurrent = 1;
      if (selectAll)
        selectAllLines(state);
      else
        toggleBand(state, 200, 100);
      EXPECT_EQ(state.band.selectedLineCount(), selectAll ? 1023 : 100);
      EXPECT_EQ(state.flags.shapesCurrent, modeCount > 0 ? 0 : 1);
    }
  }
}

}  // namespace
}  // namespace zor
