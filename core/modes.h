#pragma once
// The mode list: the poles found so far, in list order (not sorted).

#include <array>

namespace zor {

inline constexpr int modeArraySize = 260;  // entries of every per-mode array

struct Modes {
  int modeCount = 0;
  std::array<double, modeArraySize> modeFrequency{};  // Hz
  std::array<double, modeArraySize> modeDamping{};    // fraction
  std::array<double, modeArraySize> modeEnergy{};     // screening: strongest mode 1
};

}  // namespace zor
