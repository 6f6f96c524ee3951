#include "core/band.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor {
namespace {

class BandTest : public ::testing::Test {
 protected:
  BandTest() { EXPECT_TRUE(band.reset(1025)); }
  std::vector<int> selected() const {
    const auto lines = band.selectedLines();
    return {lines.begin(), lines.end()};
  }
  Band band;
};

TEST_F(BandTest, DragTogglesEitherDirectionAndTrimsTheEnds) {
  band.toggle(200, 100);
  ASSERT_EQ(band.selectedLineCount(), 100);
  EXPECT_EQ(band.selectedLines()[0], 101);
  EXPECT_EQ(band.selectedLines()[99], 200);
  band.toggle(150, 200);  // dragging over selected lines removes them
  EXPECT_EQ(band.selectedLineCount(), 50);

  band.clear();
  band.toggle(1000, 1020);  // keeps 1015 … 1020: line 1015 is flagged
  EXPECT_EQ(band.selectedLineCount(), 20);
  band.clear();
  band.toggle(1017, 1024);  // 1018 … 1024 alone: line 1015 is not flagged
  EXPECT_EQ(band.selectedLineCount(), 0);
  band.toggle(1, 6);  // 2 … 6 alone: line 8 is not flagged
  EXPECT_EQ(band.selectedLineCount(), 0);
}

TEST_F(BandTest, SelectAllTakesEveryLineButTheEnds) {
  band.selectAll();
  EXPECT_EQ(band.selectedLineCount(), 1023);
  EXPECT_EQ(selected().front(), 1);
  EXPECT_EQ(selected().back(), 1023);
  EXPECT_FALSE(band.lineSelected(0));
  EXPECT_TRUE(band.lineSelected(1));
  EXPECT_FALSE(band.lineSelected(1024));
}

TEST_F(BandTest, SelectRangeReplacesTheBandAndClipsToTheLines) {
  band.toggle(10, 20);
  band.selectRange(1000, 2000);
  EXPECT_EQ(band.selectedLineCount(), 25);
  EXPECT_EQ(selected().front(), 1000);
  EXPECT_EQ(selected().back(), 1024);
  EXPECT_FALSE(band.lineSelected(15));
  EXPECT_FALSE(band.lineSelected(-1));
  EXPECT_FALSE(band.lineSelected(1025));

  band.clear();
  EXPECT_EQ(band.selectedLineCount(), 0);
  EXPECT_FALSE(band.lineSelected(1010));
  ASSERT_TRUE(band.reset(10));  // a new geometry starts empty
  EXPECT_EQ(band.lineCount(), 10);
  EXPECT_EQ(band.selectedLineCount(), 0);
}

}  // namespace
}  // namespace zor
