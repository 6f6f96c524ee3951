#pragma once
// The analysis band: the spectral lines the automatic analysis and the optimization work on.
// It keeps the per-line flags (lineSelected) and the ascending list of the selected lines
// (selectedLines, selectedLineCount of them) consistent; only these functions change them.
// The mouse in the analysis view and the runner's --band change it through them.

#include <span>
#include <vector>

namespace zor {

class Band {
 public:
  // Sizes the band for lineCount lines with none selected; false when the memory cannot be had
  // (the band is then empty).
  bool reset(int lineCount);

  int lineCount() const { return static_cast<int>(lineSelected_.size()); }
  // Whether line is selected; false for lines outside 0 … lineCount − 1.
  bool lineSelected(long long line) const {
    return line >= 0 && line < static_cast<long long>(lineSelected_.size()) &&
           lineSelected_[static_cast<size_t>(line)] != 0;
  }
  std::span<const int> selectedLines() const {
    return {selectedLines_.data(), static_cast<size_t>(selectedLineCount_)};
  }
  int selectedLineCount() const { return selectedLineCount_; }

  // A band drag from line anchor to line current: every line k with min < k ≤ max toggles.
  // Then the ends are trimmed (with N lines: lines from N − ⌊5N/512⌋ up are dropped unless
  // that line is flagged, lines below ⌊4N/512⌋ unless that line is) and the list is rebuilt
  // from lines 1 … N − 1.
  void toggle(int anchor, int current);
  // Every line but the first and the last.
  void selectAll();
  // Lines first … last − 1, clipped to the lines there are; what was selected is cleared.
  void selectRange(int first, int last);
  // Exactly the given lines (ascending or not), those outside 0 … lineCount − 1 left out;
  // what was selected is cleared. Gives back a band its selectedLines() held.
  void selectLines(std::span<const int> lines);
  void clear();

 private:
  void rebuildSelectedLines();

  std::vector<int> lineSelected_;
  std::vector<int> selectedLines_;
  int selectedLineCount_ = 0;
};

}  // namespace zor
