#pragma once
// The limits the parameters dialog keeps the four analytical settings within.

#include "core/settings.h"

namespace zor {

struct SettingLimits {
  double upper, lower;
};

inline constexpr SettingLimits mifThresholdLimits{1, 0.1};
inline constexpr SettingLimits energyThresholdLimits{1e8, 10};
inline constexpr SettingLimits pwmacThresholdLimits{1, 0.1};
inline constexpr SettingLimits maxDampingLimits{0.8, 0.01};

// value limited to the upper limit first, then raised to the lower one; a value that is no
// number takes the lower limit.
double clampSetting(double value, SettingLimits limits);

}  // namespace zor
