#include "analysis/mode_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zor {
namespace {

class ModeList : public ::testing::Test {
 protected:
  void setModes(std::initializer_list<std::pair<double, double>> list) {
    modes.modeCount = 0;
    for (auto [frequency, damping] : list) {
      modes.modeFrequency[modes.modeCount] = frequency;
      modes.modeDamping[modes.modeCount] = damping;
      ++modes.modeCount;
    }
  }
  std::string first() const { return modeListTexts(test, modes).first; }
  std::string second() const { return modeListTexts(test, modes).second; }

  TestIdentity test;
  Modes modes;
};

TEST_F(ModeList, EmptyListWritesTheHeaderAlone) {
  setModes({});
  EXPECT_EQ(first(), "Order f(Hz)    damping(%)");
  EXPECT_EQ(second(), "");
}

TEST_F(ModeList, ModesAreListedByFrequencyWithDampingInPercent) {
  setModes({{30.0, 0.05}, {10.0, 0.0123}, {20.25, 0.001}});
  EXPECT_EQ(first(),
            "Order f(Hz)    damping(%)\n"
            "  1   10.000    1.230\n"
            "  2   20.250    0.100\n"
            "  3   30.000    5.000");
  EXPECT_EQ(second(), "");
  // The stored order stays.
  EXPECT_EQ(modes.modeFrequency[0], 30.0);
  EXPECT_EQ(modes.modeFrequency[1], 10.0);
}

TEST_F(ModeList, ChineseHeader) {
  test.englishUi = 0;
  setModes({{1234.5678, 0.2}});
  EXPECT_EQ(first(), "阶数 频率(Hz) 阻尼(%)\n  1  1234.568   20.000");
}

TEST_F(ModeList, ModesBeyondTwentyFiveGoToTheSecondField) {
  // Stored in descending frequency: rank k is the mode at 100 − count + k Hz.
  auto fill = [&](int count) {
    modes.modeCount = count;
    for (int i = 0; i < count; ++i) {
      modes.modeFrequency[i] = 100.0 - i;
      modes.modeDamping[i] = 0.01;
    }
  };
  fill(25);
  std::string text = first();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_TRUE(text.ends_with("\n 25  100.000    1.000")) << text;
  EXPECT_EQ(second(), "");

  fill(27);
  text = first();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_TRUE(text.starts_with("Order f(Hz)    damping(%)\n  1   74.000    1.000\n")) << text;
  EXPECT_TRUE(text.ends_with("\n 25   98.000    1.000")) << text;
  EXPECT_EQ(second(), "Order f(Hz)   damping(%)\n 26   99.000    1.000\n 27  100.000    1.000");

  test.englishUi = 0;
  fill(26);
  EXPECT_EQ(second(), "阶数 频率(Hz) 阻尼(%)\n 26  100.000    1.000");
}

// The error fields appear once the list was fitted (initial) and once a step was accepted
// (current), in percent.
TEST(ErrorTexts, ShownErrorsOnlyInPercent) {
  TestIdentity test;
  ModalFit fit;
  fit.fitErrorF = 0.012345;
  fit.fitErrorT = 0.5;
  fit.bestErrorF = 0.001;
  fit.bestErrorT = 0.25;
  ErrorTexts texts = errorTexts(test, fit);
  EXPECT_EQ(texts.initialF + texts.initialT + texts.currentF + texts.currentT, "");

  fit.initialErrorsShown = true;
  texts = errorTexts(test, fit);
  EXPECT_EQ(texts.initialF, "Initial error:1.2345% ");
  EXPECT_EQ(texts.initialT, "Initial error:50.0000% ");
  EXPECT_EQ(texts.currentF, "");

  fit.currentErrorsShown = true;
  test.englishUi = 0;
  texts = errorTexts(test, fit);
  EXPECT_EQ(texts.initialF, "初始误差:1.2345% ");
  EXPECT_EQ(texts.currentF, "当前误差:0.1000% ");
  EXPECT_EQ(texts.currentT, "当前误差:25.0000% ");
}

}  // namespace
}  // namespace zor
