/*
 * Turns the mode list, the fit errors and the quality assessment into display text, with English
 * or Chinese wording chosen through the test. Both mode tables leave the stored list untouched:
 * they sort an index array by frequency and read each mode through it. No state is shared between
 * the functions.
 */
#include "analysis/mode_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "numerics/dense_kernels.h"
#include "platform/format.h"

namespace zor {
namespace {

constexpr int modesInFirstColumn = 25;

// A value in a field of width characters, or "-" when it is not a finite number.
std::string field(const char* format, double value, int width) {
  // The dash is right-aligned in width characters, so width must equal the format's own minimum
  // width or the columns after it shift.
  return std::isfinite(value) ? formatText(format, value) : formatText("%*s", width, "-");
}

}  // namespace

ModeListTexts modeListTexts(const TestIdentity& test, const Modes& modes) {
  // The cap keeps rank inside order, which holds maxModes entries; a count of zero or less yields
  // just the header.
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
  // With 25 modes the second text stays empty; with 26 it gets its header and one line, numbered
  // 26.
  if (n > modesInFirstColumn) {
    second = test.text("Order f(Hz)   damping(%)", "阶数 频率(Hz) 阻尼(%)");
    for (int rank = modesInFirstColumn; rank < n; ++rank) second += line(rank);
  }
  return {first, second};
}

ErrorTexts errorTexts(const TestIdentity& test, const ModalFit& fit) {
  ErrorTexts texts;
  if (fit.initialErrorsShown) {
    // The doubled percent signs are for formatText, so an error of 0.0123 shows as 1.2300%.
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

namespace zor {

std::string qualityTable(const TestIdentity& test, const Modes& modes,
                         const ModeQualities& quality) {
  const int n = std::min(modes.modeCount, maxModes);
  if (n <= 0 || !quality.describes(modes)) return {};
  std::array<int, maxModes> order{};
  sortIndices(modes.modeFrequency.data(), n, order.data(), false);
  std::string table = test.text(
      "Order   f(Hz) ±      σ    damping(%) ±    σ    MPC  MPD(°) rows spread(Hz) energy(%)",
      " 阶数  频率(Hz) ±     σ       阻尼(%) ±    σ    MPC  MPD(°) 行数 离散(Hz)   能量(%)");
  for (int rank = 0; rank < n; ++rank) {
    const int m = order[rank];
    // Quality entries follow the stored order, so they are indexed by m, not by rank.
    const ModeQuality& q = quality.modes[static_cast<size_t>(m)];
    // Scaling to percent keeps a NaN or infinity non-finite, so field still prints its dash.
    table += formatText(
        "\n% 5d %9.3f ± %s %11.3f ± %s %s %s %4d %s %s", rank + 1, modes.modeFrequency[m],
        field("%8.4f", q.sigmaFrequency, 8).c_str(), 100.0 * modes.modeDamping[m],
        field("%6.4f", 100.0 * q.sigmaDamping, 6).c_str(), field("%6.3f", q.mpc, 6).c_str(),
        field("%7.2f", q.mpd, 7).c_str(), q.rowsHolding, field("%10.4f", q.rowSpread, 10).c_str(),
        field("%9.2f", 100.0 * q.energyShare, 9).c_str());
  }
  return table;
}

}  // namespace zor
