#pragma once
// The window of spectral lines the compare view shows, its cursor, the band dragged to zoom
// and the vertical magnification, with what the mouse and the keys do to them. Plain state
// and functions: the compare view feeds them the events, the drawing reads them.
//
// Inside the window, line k lies at x(k) = ⌊(k − firstLine)·W/(lastLine − firstLine)⌋ + L
// and a mouse x is the offset ⌊(lastLine − firstLine)·(x − L)/W⌋ from firstLine.

#include "views/plot_page.h"

namespace zor {

class Band;

struct CompareWindow {
  int firstLine = 0;
  int lastLine = 513;
  int cursorLine = 257;
  // Offsets from firstLine of the band being dragged; 0 when there is no drag.
  int dragStart = 0;
  int dragCurrent = 0;
  double zoom = 1.0;

  // The window of the analysis band (its first and last selected line, the cursor in the
  // middle), taken once, before the user changed the window (while firstLine is 0); a band
  // without lines keeps the window.
  void takeBand(const Band& band, int lineCount);
  // Keeps the window within a curve of curveLength lines (firstLine < lastLine ≤
  // curveLength − 1) and the cursor within the window; false when the curve has fewer than
  // two lines.
  bool fitTo(int curveLength);

  int span() const { return lastLine - firstLine; }
  int lineX(long long line, const Edges& plot) const;
  int offsetAt(int x, const Edges& plot) const;
  int offsetX(int offset, const Edges& plot) const;

  // The mouse moved with the left button over the plot at offset: the first move away from
  // offset 0 begins the drag, later ones extend it.
  void dragTo(int offset);
  // The strip from the drag's start to where it is now, over the plot's height; empty
  // outside a drag.
  QRect dragStrip(const Edges& plot) const;
  // The left button went up: a drag over more than 10 lines becomes the window; the drag
  // ends either way.
  void release();
  // The whole spectrum of lineCount lines but line 0, the cursor in the middle.
  void wholeSpectrum(int lineCount);
  // Moves the cursor by the wheel's notches (120 a notch), within the window.
  void wheel(int delta);
  // Moves the cursor by lines; the next draw brings it back into the window.
  void stepCursor(int lines) { cursorLine += lines; }
  void zoomIn() { zoom *= 1.1; }
  void zoomOut() { zoom /= 1.1; }
};

}  // namespace zor
