#pragma once
// The limits the parameters dialog keeps the four analytical settings within.

#include "core/settings.h"

namespace zor {

struct SettingLimits {
  double upper, lower;
};

constexpr SettingLimits limitsOf(const char* key) {
  return {settingNamed(key).upper, settingNamed(key).lower};
}

inline constexpr SettingLimits mifThresholdLimits = limitsOf("mifThreshHold");
inline constexpr SettingLimits energyThresholdLimits = limitsOf("EnergyHold");
inline constexpr SettingLimits pwmacThresholdLimits = limitsOf("scathold");
inline constexpr SettingLimits maxDampingLimits = limitsOf("maxdamping");

// value limited to the upper limit first, then raised to the lower one; a value that is no
// number takes the lower limit.
double clampSetting(double value, SettingLimits limits);

}  // namespace zor
