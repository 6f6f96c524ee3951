#pragma once
// How far each mode of the list can be trusted: the standard deviations of its frequency and
// damping ratio from the last refinement's linearization, the phase measures of its shape, the
// spread of its pole over the stabilization rows, its share of the energy and its margins
// against the screening's tests. An assessment belongs to the list it was made of: once the
// list changes, `of` no longer finds it.

#include <cmath>
#include <limits>
#include <vector>

#include "core/modes.h"

namespace zor {

inline constexpr double unknownQuality = std::numeric_limits<double>::quiet_NaN();

// A test's value over its limit, so that below 1 the screening deletes the mode for it; NaN
// where the test does not apply (switched off, or not of this way).
struct ScreeningMargins {
  double energy = unknownQuality;     // energy · energyThreshold
  double noise = unknownQuality;      // response over noiseFloorFactor times the noise floor
  double residual = unknownQuality;   // response over the fit's residual at the mode's peak
  // Half spectra: the peak share over omaPeakShare or, where their estimation error is known,
  // the response over omaErrorFloor times that error (ModeVerdict::overError).
  double peakShare = unknownQuality;
  double damping = unknownQuality;    // maxDamping over the damping ratio
  // pwmacThreshold over the highest pwMAC against a stronger mode within the partner's reach;
  // NaN with no such mode.
  double pwmac = unknownQuality;
  // The distance to the nearest pole of a stronger mode the shared-pole test weighs, over the
  // way's overlap limit; NaN with no such mode or the test switched off.
  double sharedPole = unknownQuality;
};

struct ModeQuality {
  double sigmaFrequency = unknownQuality;  // Hz
  double sigmaDamping = unknownQuality;    // damping ratio (fraction)
  // Per row (input·pointCount + point), the standard deviation of the modal constant's
  // magnitude; empty where it was not estimated.
  std::vector<double> sigmaShape;
  double mpc = unknownQuality;  // modal phase collinearity, 0 … 1
  double mpd = unknownQuality;  // mean phase deviation, degrees
  // The standard deviations of the frequency (Hz) and damping ratio of the poles that the
  // stabilization rows hold for the mode, and how many rows hold one.
  double rowSpread = unknownQuality;
  double rowSpreadDamping = unknownQuality;
  int rowsHolding = 0;
  double energyShare = unknownQuality;  // the mode's screening energy over the list's sum
  ScreeningMargins margins;
};

struct ModeQualities {
  // The list assessed: its frequencies and dampings, in list order.
  std::vector<double> frequencies, dampings;
  std::vector<ModeQuality> modes;  // list order
  // The refinement's residual variance per real value and its degrees of freedom.
  double residualVariance = unknownQuality;
  double degreesOfFreedom = 0;

  void clear() { *this = ModeQualities{}; }
  // Whether the assessment is of this list as it stands.
  bool describes(const Modes& list) const {
    if (static_cast<int>(modes.size()) != list.modeCount) return false;
    for (int m = 0; m < list.modeCount; ++m)
      if (frequencies[m] != list.modeFrequency[m] || dampings[m] != list.modeDamping[m])
        return false;
    return true;
  }
  // Mode m's quality, or nullptr when the assessment is not of this list.
  const ModeQuality* of(const Modes& list, int m) const {
    return m >= 0 && m < list.modeCount && describes(list) ? &modes[static_cast<size_t>(m)]
                                                           : nullptr;
  }
};

}  // namespace zor
