// The frequency axis and the page's plot rectangle.

#include "views/plot_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zor {
namespace {

std::vector<std::string> labelsOf(const FrequencyTicks& ticks) {
  std::vector<std::string> labels;
  for (const AxisTick& tick : ticks.major) labels.push_back(tick.label);
  return labels;
}

TEST(FrequencyAxis, ScalesStepsAndLabelsOfTheExamples) {
  const Edges plot = plotRectOf({0, 0, pageWidth, pageHeight});
  const struct {
    double fmin, fmax;
    int exponent;
    double scaledRange;
    int majorStep;
    std::vector<std::string> labels;
    double minorHz;
  } cases[] = {
      {0, 512, -1, 51.2, 10, {"0", "100", "200", "300", "400", "500"}, 100},
      {0, 256, -1, 25.6, 5, {"0", "50", "100", "150", "200", "250"}, 50},
      {1000,
       3000,
       -2,
       20,
       2,
       {"1k", "1200", "1400", "1600", "1800", "2k", "2200", "2400", "2600", "2800", "3k"},
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmax);
    const FrequencyTicks ticks = frequencyTicks(c.fmin, c.fmax, plot);
    EXPECT_EQ(ticks.scaleExponent, c.exponent);
    EXPECT_DOUBLE_EQ(ticks.scaledRange, c.scaledRange);
    EXPECT_EQ(ticks.majorStep, c.majorStep);
    EXPECT_EQ(labelsOf(ticks), c.labels);
    // Ticks at ⌊(v − s·fmin)·(W − 1)/Rs + L⌋: the first at the left edge, the others spread
    // by the step's share of the width.
    const double scale = std::pow(10.0, c.exponent);
    for (const AxisTick& tick : ticks.major)
      EXPECT_EQ(tick.x, static_cast<int>(std::floor((tick.frequency - c.fmin) * scale *
                                                        (plot.width() - 1) / c.scaledRange +
                                                    plot.left)));
    EXPECT_EQ(ticks.major.front().x, plot.left);
    // Minor steps (grid lines of the analysis view) every minorHz.
    ASSERT_GE(ticks.minorX.size(), 2u);
    const double minorWidth = c.minorHz * scale * (plot.width() - 1) / c.scaledRange;
    EXPECT_NEAR(ticks.minorX[1] - ticks.minorX[0], minorWidth, 1.0);
  }
}

TEST(FrequencyAxis, FirstTickIsTheFirstStepAtOrAboveTheStart) {
  const Edges plot{20, 20, 1160, 780};
  const FrequencyTicks ticks = frequencyTicks(13, 77, plot);  // Rs = 64, step 10 (Hz)
  EXPECT_EQ(labelsOf(ticks), (std::vector<std::string>{"20", "30", "40", "50", "60", "70"}));
  EXPECT_TRUE(frequencyTicks(5, 5, plot).major.empty());
  EXPECT_TRUE(frequencyTicks(5, 1, plot).major.empty());
}

TEST(FrequencyAxis, LabelsTakeTheDecimalsTheirSizeNeeds) {
  const struct {
    double t, step;
    const char* label;
  } cases[] = {
      {0, 10, "0"},
      {250, 50, "250"},
      {12.5, 2.5, "12.50"},
      {1500, 100, "1500"},
      {2000, 100, "2k"},
      {0.5, 0.1, "0.50"},
      {0.05, 0.01, "0.050"},
      {0.005, 0.001, "0.0050"},
      {0.0004, 0.0001, "4.000e-04"},
      {0.002, 0.001, "0.0020"},
  };
  for (const auto& c : cases) EXPECT_EQ(frequencyLabel(c.t, c.step), c.label) << c.t;
}

TEST(PlotPage, PlotRectangleLeavesTheHeaderColumnOnTheRight) {
  const Edges plot = plotRectOf({0, 0, pageWidth, pageHeight});
  EXPECT_EQ(plot.left, 20);
  EXPECT_EQ(plot.top, 20);
  EXPECT_EQ(plot.right, 1160);
  EXPECT_EQ(plot.bottom, 780);
  EXPECT_TRUE(plot.contains(20, 20));
  EXPECT_FALSE(plot.contains(1160, 100));
  EXPECT_FALSE(plot.contains(100, 780));
}

TEST(PlotPage, HostWithoutColoursGetsTheDefaults) {
  EXPECT_EQ(lookOf(HostColors{}, false).colors, defaultHostColors);
  HostColors own{};
  own[2] = 0x00123456;
  EXPECT_EQ(lookOf(own, false).colors, own);
  EXPECT_EQ(hostColor(0x00123456), QColor(0x56, 0x34, 0x12));
}

}  // namespace
}  // namespace zor
