#include "core/band.h"

#include <gtest/gtest.h>

#include "core/analysis_state.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"

namespace zor {
namespace {

class BandTest : public ::testing::Test {
 protected:
  BandTest() : ui(nullptr), view(host, ui, profile) {
    view.spectra.lineCount = 1025;
    view.spectra.blockSize = 2048;
    EXPECT_TRUE(allocAnalysisArrays(view));
  }
  std::vector<int> selected() const {
    return {view.selectedLines.begin(), view.selectedLines.begin() + view.band.selectedLineCount()};
  }
  HostContext host;
  HeadlessUi ui;
  MemoryProfile profile;
  AnalysisState view;
};

TEST_F(BandTest, DragTogglesEitherDirectionAndTrimsTheEnds) {
  toggleBand(view, 200, 100);
  ASSERT_EQ(view.band.selectedLineCount(), 100);
  EXPECT_EQ(view.band.selectedLines()[0], 101);
  EXPECT_EQ(view.band.selectedLines()[99], 200);
  toggleBand(view, 150, 200);  // dragging over selected lines removes them
  EXPECT_EQ(view.band.selectedLineCount(), 50);

  clearBand(view);
  toggleBand(view, 1000, 1020);  // keeps 1015 … 1020: line 1015 is flagged
  EXPECT_EQ(view.band.selectedLineCount(), 20);
  clearBand(view);
  toggleBand(view, 1017, 1024);  // 1018 … 1024 alone: line 1015 is not flagged
  EXPECT_EQ(view.band.selectedLineCount(), 0);
  toggleBand(view, 1, 6);  // 2 … 6 alone: line 8 is not flagged
  EXPECT_EQ(view.band.selectedLineCount(), 0);
}

TEST_F(BandTest, SelectAllTakesEveryLineButTheEndsAndMarksShapesStale) {
  view.modes.modeCount = 2;
  view.flags.shapesCurrent = 1;
  selectAllLines(view);
  EXPECT_EQ(view.band.selectedLineCount(), 1023);
  EXPECT_EQ(selected().front(), 1);
  EXPECT_EQ(selected().back(), 1023);
  EXPECT_EQ(view.lineSelected[0], 0);
  EXPECT_EQ(view.lineSelected[1024], 0);
  EXPECT_EQ(view.flags.shapesCurrent, 0);
}

}  // namespace
}  // namespace zor
