/*
 * Checks that frequencies lie on one even step and finds the place of such a grid in an FRF file
 * that starts at 0 Hz. gridOfFrequencies makes the grid, placeOnEngineLines turns it into line
 * numbers and a file size, and the two text functions describe the outcome for notes. The text
 * functions repeat no checks, so paddingText expects lines that placeOnEngineLines has accepted.
 */
#include "exchange/frf_lines.h"

#include <cmath>

#include "platform/format.h"
#include "platform/text_output.h"

namespace zor {
namespace {

// A number as short as it can be written and still read back exactly.
std::string number(double value) {
  std::string text;
  appendShortest(text, value);
  return text;
}

}  // namespace

bool gridOfFrequencies(const std::vector<double>& x, const std::string& what, FrequencyGrid& grid,
                       std::string& error) {
  const int count = static_cast<int>(x.size());
  if (count < 2) {
    error = formatText("%s: %d frequencies; an FRF needs at least two lines.", what.c_str(), count);
    return false;
  }
  const double step = (x.back() - x.front()) / (count - 1);
  // A step that is NaN, zero or negative fails here, so falling or repeated frequencies are
  // refused too.
  bool uniform = step > 0 && std::isfinite(step);
  // Each frequency is compared with first + k · step and not with its neighbour, so small
  // deviations cannot add up along the grid. At a step of 0.25 Hz it may be off by 2.5e-7 Hz.
  for (size_t k = 0; k < x.size() && uniform; ++k)
    uniform = std::fabs(x[k] - (x.front() + static_cast<double>(k) * step)) <= 1e-6 * step;
  if (!uniform) {
    error = what + ": the frequencies are not evenly spaced; the test needs one constant step";
    return false;
  }
  grid = {x.front(), step, count};
  return true;
}

bool placeOnEngineLines(const FrequencyGrid& grid, const std::string& what, EngineLines& placed,
                        std::string& error) {
  placed = EngineLines{};
  if (!(grid.step > 0) || !std::isfinite(grid.step)) {
    error = formatText("%s: its frequency step %s Hz is not a positive number.", what.c_str(),
                       number(grid.step).c_str());
    return false;
  }
  const double offset = grid.first / grid.step;
  // A first line beyond the largest file is refused before it is taken as an integer.
  if (grid.first >= 0 && !(offset < maxFrfLines)) {
    error = formatText(
        "%s: its first line lies at %s Hz, line %s above 0 Hz; an FRF file holds at most %d.",
        what.c_str(), number(grid.first).c_str(), number(std::floor(offset)).c_str(), maxFrfLines);
    return false;
  }
  placed.first = std::llround(offset);
  if (grid.first < 0 || std::fabs(offset - static_cast<double>(placed.first)) > 1e-6) {
    error = formatText(
        "%s: the first line lies at %s Hz, not on the step of %s Hz from 0 Hz; the lines cannot "
        "be placed without resampling.",
        what.c_str(), number(grid.first).c_str(), number(grid.step).c_str());
    return false;
  }
  placed.last = placed.first + grid.count - 1;
  while (placed.count < placed.last + 1 && placed.count < maxFrfLines)
    placed.count = 2 * placed.count - 1;
  if (placed.last + 1 > placed.count) {
    error = formatText("%s: its lines reach line %lld above 0 Hz; an FRF file holds at most %d.",
                       what.c_str(), placed.last, maxFrfLines);
    return false;
  }
  if (!std::isfinite(grid.step * (placed.count - 1))) {
    error = formatText("%s: %d lines at a step of %s Hz reach no finite frequency.", what.c_str(),
                       placed.count, number(grid.step).c_str());
    return false;
  }
  return true;
}

std::string paddingText(const FrequencyGrid& grid, const EngineLines& lines) {
  // Data that start at 0 Hz and end on the file's last line leave nothing to pad.
  if (lines.first == 0 && lines.last + 1 == lines.count) return {};
  const double maxFrequency = grid.step * (lines.count - 1);
  const std::string top = number(grid.first + grid.step * static_cast<double>(grid.count - 1));
  return formatText(
      "the data hold lines %lld ... %lld (%s ... %s Hz, step %s Hz); lines 0 ... %d (0 ... %s "
      "Hz) are written, the others as zeros",
      lines.first, lines.last, number(grid.first).c_str(), top.c_str(), number(grid.step).c_str(),
      lines.count - 1, number(maxFrequency).c_str());
}

std::string dataBandText(const FrequencyGrid& grid) {
  return number(grid.first) + ":" +
         number(grid.first + grid.step * static_cast<double>(grid.count - 1));
}

}  // namespace zor
