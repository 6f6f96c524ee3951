#include "core/settings.h"

#include <gtest/gtest.h>

#include "platform/memory_profile.h"

namespace zor {
namespace {

TEST(Settings, DefaultsAreWrittenBackInFixedAndExponentForm) {
  MemoryProfile profile;
  const Settings defaults = loadSettings(profile);
  EXPECT_EQ(defaults.maxDamping, 0.1);
  EXPECT_EQ(defaults.pwmacThreshold, 0.9);
  EXPECT_EQ(defaults.mifThreshold, 0.85);
  EXPECT_EQ(defaults.energyThreshold, 1e4);
  EXPECT_FALSE(profile.contains("settings", "maxdamping"));  // loading writes nothing

  saveSettings(defaults, profile);
  EXPECT_EQ(profile.readText("settings", "maxdamping", ""), "0.100000");
  EXPECT_EQ(profile.readText("settings", "scathold", ""), "0.900000");
  EXPECT_EQ(profile.readText("settings", "mifThreshHold", ""), "0.850000");
  EXPECT_EQ(profile.readText("settings", "EnergyHold", ""), "1.000000e+04");

  // Changed values survive a save and a new load.
  Settings changed = loadSettings(profile);
  EXPECT_EQ(changed.energyThreshold, 1e4);
  changed.maxDamping = 0.25;
  changed.mifThreshold = 0.5;
  changed.energyThreshold = 123456.0;
  saveSettings(changed, profile);
  const Settings reloaded = loadSettings(profile);
  EXPECT_EQ(reloaded.maxDamping, 0.25);
  EXPECT_EQ(reloaded.mifThreshold, 0.5);
  EXPECT_EQ(reloaded.energyThreshold, 123456.0);
  EXPECT_EQ(reloaded.pwmacThreshold, 0.9);
}

TEST(Settings, TextsReadAsTheirLongestNumericPrefix) {
  MemoryProfile profile;
  profile.writeText("settings", "maxdamping", "0.2 (20 %)");
  profile.writeText("settings", "scathold", "high");
  profile.writeText("settings", "mifThreshHold", "");
  profile.writeText("settings", "EnergyHold", "1.e4");
  const Settings settings = loadSettings(profile);
  EXPECT_EQ(settings.maxDamping, 0.2);
  EXPECT_EQ(settings.pwmacThreshold, 0);
  EXPECT_EQ(settings.mifThreshold, 0);
  EXPECT_EQ(settings.energyThreshold, 1e4);
}

}  // namespace
}  // namespace zor
