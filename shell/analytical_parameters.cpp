#include "shell/analytical_parameters.h"

#include <cmath>

namespace zor {

double clampSetting(double value, SettingLimits limits) {
  if (std::isnan(value)) return limits.lower;
  if (value > limits.upper) value = limits.upper;
  if (value < limits.lower) value = limits.lower;
  return value;
}

}  // namespace zor
