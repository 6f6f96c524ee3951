#pragma once
// The modal mass and stiffness file testPath + ".gmk" (text): "n code" with the summary's
// mode count and method code, then one line "%e %e" per mode of the summary's table: the
// modal mass 1 and the modal stiffness (2π·f)².

#include <string>

#include "analysis/modal_summary_file.h"

namespace zor {

// The file's text for the summary's modes.
std::string massStiffnessText(const ModalSummary& summary);

// The modal stiffness (2π·f)² of a mode at f Hz.
double modalStiffness(double frequency);

}  // namespace zor
