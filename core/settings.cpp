#include "core/settings.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

constexpr const char* settingsSection = "settings";

double settingValue(const ProfileReader& profile, const char* key, const char* defaultText) {
  return decimalPrefixValue(profile.readText(settingsSection, key, defaultText));
}

}  // namespace

Settings loadSettings(const ProfileReader& profile) {
  Settings settings;
  for (const SettingSpec& spec : settingTable) {
    const double fallback = spec.defaultValue();
    const double value = settingValue(profile, spec.key, formatText("%.17g", fallback).c_str());
    switch (spec.kind) {
      case SettingKind::real:
        settings.*spec.real = value;
        break;
      case SettingKind::flag:
        settings.*spec.whole = value != 0 ? 1 : 0;
        break;
      case SettingKind::whole:
        settings.*spec.whole = !(value >= spec.lower)
                                   ? static_cast<int>(fallback)
                                   : static_cast<int>(std::min(value, spec.upper));
        break;
    }
  }
  return settings;
}

AnalyticalParameters analyticalParameters(const Settings& settings) {
  return {settings.mifThreshold, settings.energyThreshold, settings.pwmacThreshold,
          settings.maxDamping};
}

void storeParameters(const AnalyticalParameters& parameters, Settings& settings) {
  settings.mifThreshold = parameters.mifThreshold;
  settings.energyThreshold = parameters.energyThreshold;
  settings.pwmacThreshold = parameters.pwmacThreshold;
  settings.maxDamping = parameters.maxDamping;
}

void saveSettings(const Settings& settings, Profile& profile) {
  for (const SettingSpec& spec : settingTable)
    if (spec.inDialog)
      profile.writeText(settingsSection, spec.key,
                        std::string_view(spec.saveFormat) == "%e"
                            ? formatText("%e", spec.valueIn(settings))
                            : formatText("%f", spec.valueIn(settings)));
}

}  // namespace zor
