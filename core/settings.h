#pragma once
// The four analytical parameters the user sets, kept in the host's profile (section
// "settings") between sessions. They are read when the analysis view starts and written back
// when it closes; the runner reads them and never writes them.

#include "platform/profile.h"

namespace zor {

struct Settings {
  double maxDamping = 0.1;       // the largest damping ratio a mode may have, a fraction
  double mifThreshold = 0.85;    // indicator level below which a minimum counts
  double energyThreshold = 1e4;  // ratio of the strongest mode's energy to the weakest kept
  double pwmacThreshold = 0.9;   // pole-weighted MAC above which two modes are one
};

// Reads the four settings; a text that is no number reads as its longest numeric prefix.
Settings loadSettings(const Profile& profile);
// Writes the four settings: "%f", and "%e" for the energy ratio.
void saveSettings(const Settings& settings, Profile& profile);

}  // namespace zor
