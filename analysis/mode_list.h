#pragma once
// The mode list and the fitting errors as the control panel shows them.

#include <string>

#include "core/modal_fit.h"
#include "core/mode_quality.h"
#include "core/modes.h"
#include "core/test_identity.h"

namespace zor {

// The two mode-list fields: the modes in ascending frequency (the stored list keeps its
// order), one line per mode "\n% 3d % 8.3f % 8.3f" with rank (from 1), frequency in Hz and
// damping in percent, under a header: modes 1 … 25 in the first, the rest under a second
// header in the second (empty with at most 25 modes).
struct ModeListTexts {
  std::string first, second;
};
ModeListTexts modeListTexts(const TestIdentity& test, const Modes& modes);

// The four error fields: "Initial error:%.4f%% " with fitErrorF and fitErrorT (in percent)
// once the list has been fitted, "Current error:%.4f%% " with bestErrorF and bestErrorT once
// an optimization step was accepted; empty otherwise.
struct ErrorTexts {
  std::string initialF, initialT, currentF, currentT;
};
ErrorTexts errorTexts(const TestIdentity& test, const ModalFit& fit);

// The list's assessment as a table, modes in ascending frequency: rank, frequency ± its
// standard deviation (Hz), damping ± its standard deviation (percent), MPC, MPD (degrees), the
// stabilization rows that hold the pole and its frequency spread over them (Hz), and the
// energy share (percent); "-" where a value is not known. Empty when the assessment is not of
// this list.
std::string qualityTable(const TestIdentity& test, const Modes& modes,
                         const ModeQualities& quality);

}  // namespace zor
