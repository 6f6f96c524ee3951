#include "core/settings.h"

#include <algorithm>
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
  const Settings defaults;
  auto flag = [&](const char* key, int defaultValue) {
    return settingValue(profile, key, defaultValue != 0 ? "1" : "0") != 0 ? 1 : 0;
  };
  settings.noiseFloorFactor = settingValue(profile, "noiseFloorFactor",
                                           formatText("%.17g", defaults.noiseFloorFactor).c_str());
  settings.dampedPolesOnly = flag("dampedPoles", defaults.dampedPolesOnly);
  settings.responseResidual = flag("responseResidual", defaults.responseResidual);
  settings.stepGrowthLimit = settingValue(profile, "stepGrowthLimit",
                                          formatText("%.17g", defaults.stepGrowthLimit).c_str());
  settings.energyReferenceMeasured = flag("energyReference", defaults.energyReferenceMeasured);
  settings.participationRefit = flag("participationRefit", defaults.participationRefit);
  settings.poleOverlap =
      settingValue(profile, "poleOverlap", formatText("%.17g", defaults.poleOverlap).c_str());
  settings.poleOverlapMac = settingValue(profile, "poleOverlapMac",
                                         formatText("%.17g", defaults.poleOverlapMac).c_str());
  settings.omaPoleOverlap =
      settingValue(profile, "omaPoleOverlap", formatText("%.17g", defaults.omaPoleOverlap).c_str());
  settings.omaPeakShare =
      settingValue(profile, "omaPeakShare", formatText("%.17g", defaults.omaPeakShare).c_str());
  // An order below 1 (a text that is no number) means nothing: the default stands.
  const double order =
      settingValue(profile, "multiInputOrder", formatText("%d", defaults.multiInputOrder).c_str());
  settings.multiInputOrder =
      order >= 1 ? static_cast<int>(std::min(order, 199.0)) : defaults.multiInputOrder;
  // Whole numbers, at most `highest`; one below `lowest` (a text that is no number) keeps the
  // default.
  auto whole = [&](const char* key, int defaultValue, int lowest, int highest) {
    const double value = settingValue(profile, key, formatText("%d", defaultValue).c_str());
    if (!(value >= lowest)) return defaultValue;
    return static_cast<int>(std::min(value, static_cast<double>(highest)));
  };
  settings.rowFit = whole("rowFit", defaults.rowFit, 0, 2);
  settings.rowOrder = whole("rowOrder", defaults.rowOrder, 2, 400);
  settings.rowOrderStep = whole("rowOrderStep", defaults.rowOrderStep, 0, 40);
  settings.projectedStep = flag("projectedStep", defaults.projectedStep);
  settings.levenbergRetries = whole("levenbergRetries", defaults.levenbergRetries, 0, 20);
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
  profile.writeText(settingsSection, "maxdamping", formatText("%f", settings.maxDamping));
  profile.writeText(settingsSection, "scathold", formatText("%f", settings.pwmacThreshold));
  profile.writeText(settingsSection, "mifThreshHold", formatText("%f", settings.mifThreshold));
  profile.writeText(settingsSection, "EnergyHold", formatText("%e", settings.energyThreshold));
}

}  // namespace zor
