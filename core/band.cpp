#include "core/band.h"

#include <algorithm>

#include "numerics/matrix.h"

namespace zor {

bool Band::reset(int lineCount) {
  selectedLineCount_ = 0;
  const size_t lines = static_cast<size_t>(std::max(lineCount, 0));
  if (allocVector(lineSelected_, lines) && allocVector(selectedLines_, lines)) return true;
  lineSelected_.clear();
  selectedLines_.clear();
  return false;
}

void Band::rebuildSelectedLines() {
  selectedLineCount_ = 0;
  for (int line = 1; line < lineCount(); ++line)
    if (lineSelected_[line] != 0) selectedLines_[selectedLineCount_++] = line;
}

void Band::toggle(int anchor, int current) {
  const int lines = lineCount();
  if (lines < 1) return;
  const int low = std::clamp(std::min(anchor, current), 0, lines - 1);
  const int high = std::clamp(std::max(anchor, current), 0, lines - 1);
  for (int line = low + 1; line <= high; ++line)
    lineSelected_[line] = lineSelected_[line] != 0 ? 0 : 1;

  const int top = lines - 5 * lines / 512;
  if (top >= 0 && top < lines && lineSelected_[top] == 0)
    std::fill(lineSelected_.begin() + top, lineSelected_.end(), 0);
  const int bottom = 4 * lines / 512;
  if (bottom < lines && lineSelected_[bottom] == 0)
    std::fill(lineSelected_.begin(), lineSelected_.begin() + bottom, 0);
  rebuildSelectedLines();
}

void Band::selectAll() { selectRange(1, lineCount() - 1); }

void Band::selectRange(int first, int last) {
  clear();
  for (int line = std::max(first, 0); line < std::min(last, lineCount()); ++line) {
    lineSelected_[line] = 1;
    selectedLines_[selectedLineCount_++] = line;
  }
}

void Band::selectLines(std::span<const int> lines) {
  clear();
  for (const int line : lines)
    if (line >= 0 && line < lineCount()) lineSelected_[static_cast<size_t>(line)] = 1;
  selectedLineCount_ = 0;
  for (int line = 0; line < lineCount(); ++line)
    if (lineSelected_[static_cast<size_t>(line)] != 0) selectedLines_[selectedLineCount_++] = line;
}

void Band::clear() {
  std::fill(lineSelected_.begin(), lineSelected_.end(), 0);
  selectedLineCount_ = 0;
}

}  // namespace zor
