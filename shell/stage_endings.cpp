#include "shell/stage_endings.h"

#include "core/analysis_state.h"
#include "core/stage_status.h"
#include "platform/format.h"

namespace zor {

std::string searchEnding(const AnalysisState& state, const StageStatus& search, bool stopped) {
  const TestIdentity& test = state.test;
  const int modes = state.modes.modeCount;
  if (search.failedWithMessage())
    return formatText(test.text("Auto analysis stopped\n%s", "自动分析已停止\n%s"),
                      search.message.c_str());
  if (stopped)
    return formatText(test.text("Auto analysis stopped by the user\n%d modes found, not optimized",
                                "自动分析已被用户停止\n找到 %d 阶模态，未优化"),
                      modes);
  if (modes > 0) return {};
  const Band& band = state.band;
  if (band.selectedLineCount() == 0)
    return test.text(
        "No modes found: the band is empty\nChoose the frequency district first (drag over the "
        "spectrum; the right button takes every line)",
        "未找到模态：分析频率区间为空\n请先选择分析频率区间（在频谱上拖动鼠标；右键选择全部谱线）");
  const double step = state.spectra.frequencyStep;
  const auto lines = band.selectedLines();
  return formatText(test.text("No modes found\nin the band of %.2f Hz to %.2f Hz",
                              "未找到模态\n分析区间 %.2f Hz 到 %.2f Hz 内没有模态"),
                    lines.front() * step, lines.back() * step);
}

std::string screeningEnding(const AnalysisState& state, int modesBefore) {
  const int modes = state.modes.modeCount;
  return formatText(state.test.text("Screened with the new parameters\n%d of %d modes kept",
                                    "已按新参数筛选\n保留 %d 阶模态（原有 %d 阶）"),
                    modes, modesBefore);
}

}  // namespace zor
