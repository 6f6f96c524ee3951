#pragma once
// The four analytical settings as the parameters dialog edits them, and the limits the
// dialog keeps them within.

namespace zor {

struct AnalyticalParameters {
  double mifThreshold = 0.85;    // fraction
  double energyThreshold = 1e4;  // energy factor
  double pwmacThreshold = 0.9;   // fraction
  double maxDamping = 0.1;       // damping ratio, a fraction (the dialog shows percent)
};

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
