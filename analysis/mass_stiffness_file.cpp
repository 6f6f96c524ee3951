#include "analysis/mass_stiffness_file.h"

#include <numbers>

#include "platform/format.h"

namespace zor {

double modalStiffness(double frequency) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  return omega * omega;
}

std::string massStiffnessText(const ModalSummary& summary) {
  std::string text = formatText("%d %d\n", summary.modeCount, summary.kindCode);
  for (double f : summary.frequencies) text += formatText("%e %e\n", 1.0, modalStiffness(f));
  return text;
}

}  // namespace zor
