#include "analysis/mode_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/analysis/shape_fixture.h"

namespace zor {
namespace {

using testing::ShapeFixture;

class ModeList : public ::testing::Test {
 protected:
  ModeList() : fixture(1, 1, 9, 1.0) {}

  void setModes(std::initializer_list<std::pair<double, double>> modes) {
    AnalysisState& view = fixture.state();
    view.modes.modeCount = 0;
    for (auto [frequency, damping] : modes) {
      view.modes.modeFrequency[view.modes.modeCount] = frequency;
      view.modes.modeDamping[view.modes.modeCount] = damping;
      ++view.modes.modeCount;
    }
  }
  std::string first() const { return fixture.ui.controlText(control::modeListFirst); }
  std::string second() const { return fixture.ui.controlText(control::modeListSecond); }

  ShapeFixture fixture;
};

TEST_F(ModeList, EmptyListWritesTheHeaderAlone) {
  fixture.ui.setControlText(control::modeListSecond, "old");
  setModes({});
  showModeList(fixture.state());
  EXPECT_EQ(first(), "Order f(Hz)    damping(%)");
  EXPECT_EQ(second(), "");
}

TEST_F(ModeList, ModesAreListedByFrequencyWithDampingInPercent) {
  setModes({{30.0, 0.05}, {10.0, 0.0123}, {20.25, 0.001}});
  showModeList(fixture.state());
  EXPECT_EQ(first(),
            "Order f(Hz)    damping(%)\n"
            "  1   10.000    1.230\n"
            "  2   20.250    0.100\n"
            "  3   30.000    5.000");
  EXPECT_EQ(second(), "");
  // The stored order stays.
  EXPECT_EQ(fixture.state().modes.modeFrequency[0], 30.0);
  EXPECT_EQ(fixture.state().modes.modeFrequency[1], 10.0);
}

TEST_F(ModeList, ChineseHeader) {
  fixture.host.englishUi = 0;
  setModes({{1234.5678, 0.2}});
  showModeList(fixture.state());
  EXPECT_EQ(first(), "阶数 频率(Hz) 阻尼(%)\n  1  1234.568   20.000");
}

TEST_F(ModeList, ModesBeyondTwentyFiveGoToTheSecondField) {
  AnalysisState& view = fixture.state();
  // Stored in descending frequency: rank k is the mode at 100 − count + k Hz.
  auto fill = [&](int count) {
    view.modes.modeCount = count;
    for (int i = 0; i < count; ++i) {
      view.modes.modeFrequency[i] = 100.0 - i;
      view.modes.modeDamping[i] = 0.01;
    }
  };
  fill(25);
  showModeList(view);
  std::string text = first();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_TRUE(text.ends_with("\n 25  100.000    1.000")) << text;
  EXPECT_EQ(second(), "");

  fill(27);
  showModeList(view);
  text = first();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_TRUE(text.starts_with("Order f(Hz)    damping(%)\n  1   74.000    1.000\n")) << text;
  EXPECT_TRUE(text.ends_with("\n 25   98.000    1.000")) << text;
  EXPECT_EQ(second(), "Order f(Hz)   damping(%)\n 26   99.000    1.000\n 27  100.000    1.000");

  fixture.host.englishUi = 0;
  fill(26);
  showModeList(view);
  EXPECT_EQ(second(), "阶数 频率(Hz) 阻尼(%)\n 26  100.000    1.000");
}

}  // namespace
}  // namespace zor
