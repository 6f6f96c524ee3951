#pragma once
// The stabilization page of the compare pane: the eleven PolyLSCF rows of the last automatic
// analysis over frequency, each row one line of poles marked by how stable they are against
// the row before (stable in frequency and damping, stable in frequency only, not stable), the
// modes of the list as vertical lines, and the summary spectrum behind them, over the compare
// view's window of lines.
//
// Row Q (0 … 10) lies at y = B − (Q + 1)·H/12, row 0 lowest; a frequency f lies where its
// fractional line f/frequencyStep would.

#include <ctime>

#include "views/compare_window.h"
#include "views/plot_page.h"

class QPainter;

namespace zor {

struct AnalysisState;
struct Stabilization;
struct StabilizationDiagram;

// A pole of the diagram: its row and its index in the row; row −1 for none.
struct PoleRef {
  int row = -1;
  int index = -1;
  bool valid() const { return row >= 0; }
};

int stabilizationRowY(int row, const Edges& plot);
int frequencyX(double frequency, double frequencyStep, const CompareWindow& window,
               const Edges& plot);
// Whether the last automatic analysis left a diagram to show.
bool hasDiagram(const Stabilization& stabilization);
// The pole drawn nearest to the click within radius units, among the window's frequencies.
PoleRef nearestPole(const StabilizationDiagram& diagram, double frequencyStep,
                    const CompareWindow& window, const Edges& plot, QPoint click, int radius = 8);
// Whether the state holds a data set the page can be drawn over.
bool stabilizationPageDrawn(const AnalysisState& state);

void drawStabilizationPage(QPainter& painter, const Edges& client, PlotTarget target,
                           const PlotLook& look, const AnalysisState& state,
                           const CompareWindow& window, PoleRef selectedPole, std::time_t now,
                           int deviceHeight = 0);

}  // namespace zor
