#pragma once
// The mode list: the poles found so far, in list order (not sorted), at most maxModes of them.

#include <array>

namespace zor {

// The most modes a list holds; the fit's shape and participation columns follow it.
inline constexpr int maxModes = 200;
// The fit's fixed poles above the band, whose constants follow the residual terms' columns.
inline constexpr int maxUpperResidualPoles = 3;

struct Modes {
  int modeCount = 0;
  std::array<double, maxModes> modeFrequency{};  // Hz
  std::array<double, maxModes> modeDamping{};    // fraction
  std::array<double, maxModes> modeEnergy{};     // screening: strongest mode 1

  bool full() const { return modeCount >= maxModes; }

  // Appends a mode of frequency Hz and damping ratio (energy 0); false, with the list
  // unchanged, when it is full.
  bool append(double frequency, double damping) {
    if (modeCount < 0 || full()) return false;
    modeFrequency[modeCount] = frequency;
    modeDamping[modeCount] = damping;
    modeEnergy[modeCount] = 0;
    ++modeCount;
    return true;
  }

  // Removes mode index: every later mode moves down one place (frequency, damping, energy).
  void erase(int index) {
    if (index < 0 || index >= modeCount) return;
    for (int k = index; k + 1 < modeCount; ++k) {
      modeFrequency[k] = modeFrequency[k + 1];
      modeDamping[k] = modeDamping[k + 1];
      modeEnergy[k] = modeEnergy[k + 1];
    }
    --modeCount;
  }
};

}  // namespace zor
