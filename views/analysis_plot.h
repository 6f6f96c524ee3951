#pragma once
// The analysis view's picture: the summary spectrum over the whole spectrum on a relative
// logarithmic scale, the mode indicator curves, the MIF threshold (with its grab mark while
// the mouse holds it), a triangle at every mode, and the analysis band inverted. The
// geometry is here as plain functions; the view adds the mouse.
//
// With N = lineCount lines over the plot (edges L, T, R, B; W = R − L, H = B − T):
//   line k lies at x(k) = ⌊k·W/(N − 1)⌋ + L and a mouse x maps to ⌊(x − L)·(N − 1)/W⌋;
//   the summary level of a line is 5·ln(Σ|FRF|²) (−4000 for 0), drawn over 100 level units
//   with the highest shown level 5 % of the height below the top;
//   an indicator value v (0 … 1) and the threshold lie at trunc(B − v·0.95·H).

#include <ctime>
#include <vector>

#include "views/plot_page.h"

class QPainter;
class QRegion;

namespace zor {

class Band;
struct AnalysisState;

// The lines the plot shows, first … last (first < last): the whole spectrum 0 … N − 1, or
// the part the user zoomed to. Line k lies at x(k) = ⌊(k − first)·W/(last − first)⌋ + L.
struct ShownLines {
  int first = 0;
  int last = 0;
  int span() const { return last - first; }
};

// What the mouse adds to the picture: the band strip being dragged (lines bandAnchor …
// bandCurrent, while dragging), the threshold under the mouse with the mark at grabX, and
// the zoom (lines zoomFirst … zoomLast; the whole spectrum while zoomLast ≤ zoomFirst).
struct AnalysisInteraction {
  bool bandDragging = false;
  int bandAnchor = 0;
  int bandCurrent = 0;
  bool thresholdGrab = false;
  int grabX = 0;
  int zoomFirst = 0;
  int zoomLast = 0;
};

// The fewest lines a zoom shows.
inline constexpr int leastShownLines = 8;

// The lines shown of a spectrum of lineCount lines: the zoom kept within the spectrum, or
// the whole.
ShownLines shownLines(const AnalysisInteraction& interaction, int lineCount);
// Zooms by factor (below 1 in, above 1 out) keeping line where it is on the plot; a zoom out
// to the whole spectrum or beyond shows the whole.
void zoomAround(AnalysisInteraction& interaction, int lineCount, int line, double factor);
// Moves the shown lines by lines, within the spectrum.
void panShown(AnalysisInteraction& interaction, int lineCount, int lines);
inline void showWholeSpectrum(AnalysisInteraction& interaction) {
  interaction.zoomFirst = interaction.zoomLast = 0;
}

// Line k at x(k); a mouse x on the zoomed lines is the last line drawn at or left of it.
int lineX(long long line, const ShownLines& shown, const Edges& plot);
int lineAtX(int x, const ShownLines& shown, const Edges& plot);
// The same over the whole spectrum of lineCount lines, a mouse x mapping to
// ⌊(x − L)·(N − 1)/W⌋.
int lineX(long long line, int lineCount, const Edges& plot);
int lineAtX(int x, int lineCount, const Edges& plot);
int thresholdY(double threshold, const Edges& plot);
// The threshold the mouse at y sets, limited to 0 … 1.
double thresholdAtY(int y, const Edges& plot);

double summaryLevel(double value);
// The level at the bottom edge: 95 below the highest truncated level of lines
// first … last of values.
double summaryBase(const std::vector<double>& values, int first, int last);
int summaryY(double level, double base, const Edges& plot);
int indicatorY(double value, const Edges& plot);

// The rectangle of a strip between lines a and b: from x(a) to x(b), from 4 units above
// the plot's top to its bottom.
QRect bandStrip(int a, int b, int lineCount, const Edges& plot);
QRect bandStrip(int a, int b, const ShownLines& shown, const Edges& plot);
// The union of the strips of every selected line k (from x(k − 1) to x(k)), as far as they
// lie within the plot's width.
QRegion bandRegion(const Band& band, int lineCount, const Edges& plot);
QRegion bandRegion(const Band& band, const ShownLines& shown, int lineCount, const Edges& plot);

// Draws the whole view: title, header, frame, axis, spectrum, modes, threshold, indicator,
// inverted band, icon and, on a printed page or a picture file, the footer dated now.
// Before a data set is loaded only the title and the icon are drawn.
void drawAnalysisPage(QPainter& painter, const Edges& client, PlotTarget target,
                      const PlotLook& look, const AnalysisState& state,
                      const AnalysisInteraction& interaction, std::time_t now,
                      int deviceHeight = 0);

// The footer's banner line: the product and its makers.
const char* analysisBanner(int englishUi);

}  // namespace zor
