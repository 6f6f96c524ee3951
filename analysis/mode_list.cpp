#include "analysis/mode_list.h"

#include <algorithm>
#include <array>
#include <string>

#include "numerics/dense_kernels.h"
#include "platform/format.h"

namespace zor {
namespace {

constexpr int modesInFirstColumn = 25;

}  // namespace

ModeListTexts modeListTexts(const TestIdentity& test, const Modes& modes) {
  const int n = std::min(modes.modeCount, maxModes);
  std::array<int, maxModes> order{};
  if (n > 0) sortIndices(modes.modeFrequency.data(), n, order.data(), false);

  auto line = [&](int rank) {
    const int mode = order[rank];
    return formatText("\n% 3d % 8.3f % 8.3f", rank + 1, modes.modeFrequency[mode],
                      100.0 * modes.modeDamping[mode]);
  };
  std::string first = test.text("Order f(Hz)    damping(%)", "阶数 频率(Hz) 阻尼(%)");
  std::string second;
  for (int rank = 0; rank < n && rank < modesInFirstColumn; ++rank) first += line(rank);
  if (n > modesInFirstColumn) {
    second = test.text("Order f(Hz)   damping(%)", "阶数 频率(Hz) 阻尼(%)");
    for (int rank = modesInFirstColumn; rank < n; ++rank) second += line(rank);
  }
  return {first, second};
}

ErrorTexts errorTexts(const TestIdentity& test, const ModalFit& fit) {
  ErrorTexts texts;
  if (fit.initialErrorsShown) {
    const char* format = test.text("Initial error:%.4f%% ", "初始误差:%.4f%% ");
    texts.initialF = formatText(format, 100 * fit.fitErrorF);
    texts.initialT = formatText(format, 100 * fit.fitErrorT);
  }
  if (fit.currentErrorsShown) {
    const char* format = test.text("Current error:%.4f%% ", "当前误差:%.4f%% ");
    texts.currentF = formatText(format, 100 * fit.bestErrorF);
    texts.currentT = formatText(format, 100 * fit.bestErrorT);
  }
  return texts;
}

}  // namespace zor
