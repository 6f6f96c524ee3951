#include "views/compare_window.h"

#include <QRect>
#include <algorithm>
#include <cstdlib>

#include "core/band.h"

namespace zor {

void CompareWindow::takeBand(const Band& band, int lineCount) {
  if (firstLine != 0) return;
  for (int k = 1; k < lineCount; ++k)
    if (band.lineSelected(k)) {
      firstLine = k;
      break;
    }
  for (int k = lineCount - 1; k > 1; --k)
    if (band.lineSelected(k)) {
      lastLine = k;
      break;
    }
  cursorLine = (firstLine + lastLine) / 2;
}

bool CompareWindow::fitTo(int curveLength) {
  if (curveLength < 2) return false;
  lastLine = std::clamp(lastLine, 1, curveLength - 1);
  firstLine = std::clamp(firstLine, 0, lastLine - 1);
  cursorLine = std::min(std::max(cursorLine, firstLine), lastLine);
  return true;
}

int CompareWindow::lineX(long long line, const Edges& plot) const {
  if (span() <= 0) return plot.left;
  return static_cast<int>((line - firstLine) * plot.width() / span()) + plot.left;
}

int CompareWindow::offsetAt(int x, const Edges& plot) const {
  if (plot.width() <= 0) return 0;
  return static_cast<int>(static_cast<long long>(span()) * (x - plot.left) / plot.width());
}

int CompareWindow::offsetX(int offset, const Edges& plot) const {
  if (span() <= 0) return plot.left;
  return static_cast<int>(static_cast<long long>(plot.width()) * offset / span()) + plot.left;
}

void CompareWindow::dragTo(int offset) {
  if (dragStart == 0) {
    dragStart = dragCurrent = offset;
    return;
  }
  dragCurrent = offset;
}

QRect CompareWindow::dragStrip(const Edges& plot) const {
  if (dragStart == 0 || dragStart == dragCurrent) return {};
  const int a = offsetX(dragStart, plot);
  const int b = offsetX(dragCurrent, plot);
  return QRect(QPoint(std::min(a, b), plot.top), QPoint(std::max(a, b) - 1, plot.bottom - 1));
}

void CompareWindow::release() {
  const int dragged = std::abs(dragCurrent - dragStart);
  if (dragged > 10) {
    firstLine += std::min(dragStart, dragCurrent);
    lastLine = firstLine + dragged;
    cursorLine = lastLine / 2 + firstLine / 2;
  }
  dragStart = dragCurrent = 0;
}

void CompareWindow::wholeSpectrum(int lineCount) {
  if (lineCount < 3) return;
  firstLine = 1;
  lastLine = lineCount - 1;
  cursorLine = (lineCount - 1) / 2;
}

void CompareWindow::wheel(int delta) {
  cursorLine = std::min(std::max(cursorLine + delta / 120, firstLine), lastLine);
}

}  // namespace zor
