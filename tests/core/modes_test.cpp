#include "core/modes.h"

#include <gtest/gtest.h>

namespace zor {
namespace {

TEST(ModeList, AppendStopsAtTheLimitAndEraseMovesTheLaterModesDown) {
  Modes modes;
  for (int r = 0; r < maxModes; ++r) ASSERT_TRUE(modes.append(10.0 + r, 0.01));
  EXPECT_TRUE(modes.full());
  EXPECT_FALSE(modes.append(1.0, 0.5));
  EXPECT_EQ(modes.modeCount, maxModes);
  EXPECT_EQ(modes.modeFrequency[maxModes - 1], 10.0 + maxModes - 1);

  modes.modeEnergy[2] = 0.25;
  modes.erase(1);
  EXPECT_EQ(modes.modeCount, maxModes - 1);
  EXPECT_EQ(modes.modeFrequency[1], 12.0);
  EXPECT_EQ(modes.modeEnergy[1], 0.25);
  EXPECT_EQ(modes.modeFrequency[maxModes - 2], 10.0 + maxModes - 1);
  // Indices outside the list change nothing.
  modes.erase(-1);
  modes.erase(modes.modeCount);
  EXPECT_EQ(modes.modeCount, maxModes - 1);
  EXPECT_TRUE(modes.append(5.0, 0.02));
  EXPECT_EQ(modes.modeFrequency[maxModes - 1], 5.0);
}

}  // namespace
}  // namespace zor
