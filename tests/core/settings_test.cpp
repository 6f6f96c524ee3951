#include "core/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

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

TEST(Settings, RobustnessSettingsAreReadFromTheProfileAndNeverWritten) {
  MemoryProfile profile;
  const Settings defaults = loadSettings(profile);
  EXPECT_EQ(defaults.noiseFloorFactor, 1.25);
  EXPECT_EQ(defaults.dampedPolesOnly, 1);
  EXPECT_EQ(defaults.responseResidual, 1);
  EXPECT_EQ(defaults.stepGrowthLimit, 4.0);
  EXPECT_EQ(defaults.poleOverlap, 0.5);
  EXPECT_EQ(defaults.multiInputOrder, 100);
  EXPECT_EQ(defaults.energyReferenceMeasured, 1);
  EXPECT_EQ(defaults.participationRefit, 1);
  EXPECT_EQ(defaults.omaPeakShare, 0.3);

  profile.writeText("settings", "noiseFloorFactor", "3.5");
  profile.writeText("settings", "dampedPoles", "0");
  profile.writeText("settings", "responseResidual", "off");  // no number: 0
  profile.writeText("settings", "stepGrowthLimit", "0");
  profile.writeText("settings", "poleOverlap", "0.25");
  profile.writeText("settings", "multiInputOrder", "150.7");
  profile.writeText("settings", "energyReference", "2");  // nonzero: on
  profile.writeText("settings", "participationRefit", "0");
  profile.writeText("settings", "omaPeakShare", "0.5");
  const Settings read = loadSettings(profile);
  EXPECT_EQ(read.noiseFloorFactor, 3.5);
  EXPECT_EQ(read.dampedPolesOnly, 0);
  EXPECT_EQ(read.responseResidual, 0);
  EXPECT_EQ(read.stepGrowthLimit, 0);
  EXPECT_EQ(read.poleOverlap, 0.25);
  EXPECT_EQ(read.multiInputOrder, 150);
  EXPECT_EQ(read.energyReferenceMeasured, 1);
  EXPECT_EQ(read.participationRefit, 0);
  EXPECT_EQ(read.omaPeakShare, 0.5);

  // An order that is no number, or beyond the estimator's, takes the default or the largest.
  for (const auto& [text, order] : {std::pair{"x", 100}, {"0", 100}, {"500", 199}, {"1", 1}}) {
    profile.writeText("settings", "multiInputOrder", text);
    EXPECT_EQ(loadSettings(profile).multiInputOrder, order) << text;
  }

  // The rows' fit and the optimization's step: whole numbers within their ranges.
  EXPECT_EQ(defaults.rowFit, 1);
  EXPECT_EQ(defaults.rowOrder, 200);
  EXPECT_EQ(defaults.levenbergRetries, 10);
  EXPECT_EQ(defaults.zeroDecayStepFactor, 2.0);
  EXPECT_EQ(defaults.projectedStep, 1);
  EXPECT_EQ(defaults.poleOverlapMac, 0.5);
  for (const auto& [text, order] : {std::pair{"x", 200}, {"1", 200}, {"999", 400}, {"64.9", 64}}) {
    profile.writeText("settings", "rowOrder", text);
    EXPECT_EQ(loadSettings(profile).rowOrder, order) << text;
  }
  profile.writeText("settings", "levenbergRetries", "0");
  profile.writeText("settings", "rowFit", "7");
  EXPECT_EQ(loadSettings(profile).levenbergRetries, 0);
  EXPECT_EQ(loadSettings(profile).rowFit, 2);

  MemoryProfile written;
  saveSettings(read, written);
  for (const SettingSpec& spec : settingTable)
    EXPECT_EQ(written.contains("settings", spec.key), spec.inDialog) << spec.key;
}

// The README's table of the settings beside the dialog's: one row per setting of the table
// that the dialog does not show (a row may name more than one, as `rowFit` names `rowOrder`),
// and the default it states is the table's.
TEST(Settings, TheReadmeTableIsTheSettingsTable) {
  // ZOR_TEST_DATA is tests/core/data of the source tree.
  std::ifstream in(std::filesystem::path(ZOR_TEST_DATA).parent_path().parent_path().parent_path() /
                   "README.md");
  ASSERT_TRUE(in);
  std::string line, rows;
  std::map<std::string, std::string> defaults;  // first column's key → second column
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("| Key | Default |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.rfind("|", 0) != 0) break;
    rows += line + "\n";
    const size_t open = line.find('`'), close = line.find('`', open + 1);
    const size_t cell = line.find('|', close), next = line.find('|', cell + 1);
    if (open == std::string::npos || close == std::string::npos || next == std::string::npos)
      continue;
    std::string value = line.substr(cell + 1, next - cell - 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    defaults[line.substr(open + 1, close - open - 1)] = value;
  }
  ASSERT_FALSE(defaults.empty()) << "no settings table in the README";
  for (const auto& [key, value] : defaults) {
    const SettingSpec& spec = settingNamed(key.c_str());
    ASSERT_EQ(std::string(spec.key), key) << key << " is no setting";
    EXPECT_FALSE(spec.inDialog) << key;
    EXPECT_EQ(std::stod(value), spec.defaultValue()) << key;
  }
  for (const SettingSpec& spec : settingTable) {
    if (spec.inDialog) continue;
    EXPECT_NE(rows.find(std::string("`") + spec.key + "`"), std::string::npos)
        << spec.key << " is missing from the README's table";
  }
}

}  // namespace
}  // namespace zor
