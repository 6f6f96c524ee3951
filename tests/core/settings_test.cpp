#include <gtest/gtest.h>

#include "core/analysis_state.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"

namespace zor {
namespace {

TEST(Settings, DefaultsAreWrittenBackInFixedAndExponentForm) {
  MemoryProfile profile;
  HeadlessUi ui(nullptr);
  HostContext host;
  host.maxDamping = 0.5;  // replaced by the profile's (default) value
  {
    AnalysisState view(host, ui, profile);
    EXPECT_EQ(host.maxDamping, 0.1);
    EXPECT_EQ(view.settings.pwmacThreshold, 0.9);
    EXPECT_EQ(view.settings.mifThreshold, 0.85);
    EXPECT_EQ(view.settings.energyThreshold, 1e4);
  }
  EXPECT_EQ(profile.readText("settings", "maxdamping", ""), "0.100000");
  EXPECT_EQ(profile.readText("settings", "scathold", ""), "0.900000");
  EXPECT_EQ(profile.readText("settings", "mifThreshHold", ""), "0.850000");
  EXPECT_EQ(profile.readText("settings", "EnergyHold", ""), "1.000000e+04");

  // Changed values survive a close and a new start.
  {
    AnalysisState view(host, ui, profile);
    EXPECT_EQ(view.settings.energyThreshold, 1e4);
    host.maxDamping = 0.25;
    view.settings.mifThreshold = 0.5;
    view.settings.energyThreshold = 123456.0;
  }
  AnalysisState view(host, ui, profile);
  EXPECT_EQ(host.maxDamping, 0.25);
  EXPECT_EQ(view.settings.mifThreshold, 0.5);
  EXPECT_EQ(view.settings.energyThreshold, 123456.0);
  EXPECT_EQ(view.settings.pwmacThreshold, 0.9);
}

TEST(Settings, TextsReadAsTheirLongestNumericPrefix) {
  MemoryProfile profile;
  profile.writeText("settings", "maxdamping", "0.2 (20 %)");
  profile.writeText("settings", "scathold", "high");
  profile.writeText("settings", "mifThreshHold", "");
  profile.writeText("settings", "EnergyHold", "1.e4");
  HeadlessUi ui(nullptr);
  HostContext host;
  AnalysisState view(host, ui, profile);
  EXPECT_EQ(host.maxDamping, 0.2);
  EXPECT_EQ(view.settings.pwmacThreshold, 0);
  EXPECT_EQ(view.settings.mifThreshold, 0);
  EXPECT_EQ(view.settings.energyThreshold, 1e4);
}

}  // namespace
}  // namespace zor
