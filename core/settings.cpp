#include "core/settings.h"

#include <string>

#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

constexpr const char* settingsSection = "settings";

double settingValue(const Profile& profile, const char* key, const char* defaultText) {
  return decimalPrefixValue(profile.readText(settingsSection, key, defaultText));
}

}  // namespace

Settings loadSettings(const Profile& profile) {
  Settings settings;
  settings.maxDamping = settingValue(profile, "maxdamping", "0.1");
  settings.pwmacThreshold = settingValue(profile, "scathold", "0.9");
  settings.mifThreshold = settingValue(profile, "mifThreshHold", "0.85");
  settings.energyThreshold = settingValue(profile, "EnergyHold", "1.e4");
  return settings;
}

void saveSettings(const Settings& settings, Profile& profile) {
  profile.writeText(settingsSection, "maxdamping", formatText("%f", settings.maxDamping));
  profile.writeText(settingsSection, "scathold", formatText("%f", settings.pwmacThreshold));
  profile.writeText(settingsSection, "mifThreshHold", formatText("%f", settings.mifThreshold));
  profile.writeText(settingsSection, "EnergyHold", formatText("%e", settings.energyThreshold));
}

}  // namespace zor
