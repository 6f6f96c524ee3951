#pragma once
// The stabilization page of the compare pane: the eleven PolyLSCF rows of the last automatic
// analysis over frequency, each row one line of poles marked by how stable they are against
// the row before (stable in frequency and damping, stable in frequency only, not stable), the
// modes of the list as numbered vertical lines, and the summary spectrum and the mode
// indicator behind them, over the compare view's window of lines.
//
// A click on the page edits the list (diagramClick): on a pole it adds the pole as a mode, on
// a mode's line away from the poles it takes the mode out, elsewhere near a column of poles it
// adds the column.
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
// What a click at a point of the page does to the list.
struct DiagramClick {
  enum class Kind { none, addPole, removeMode, addColumn };
  Kind kind = Kind::none;
  PoleRef pole;          // addPole
  int mode = -1;         // removeMode
  double frequency = 0;  // addColumn: the click's frequency (Hz)
  double tolerance = 0;  // addColumn: how far from it a row's pole counts (Hz)
};
inline constexpr int poleClickRadius = 5;
inline constexpr int modeLineClickDistance = 3;
inline constexpr int columnClickDistance = 6;
// A pole within poleClickRadius units first; else a mode line within modeLineClickDistance
// units; else the poles within columnClickDistance units of the click's frequency, when a row
// has one. Nothing outside the plot or without a diagram.
DiagramClick diagramClick(const AnalysisState& state, const CompareWindow& window,
                          const Edges& plot, QPoint click);

// Whether the state holds a data set the page can be drawn over.
bool stabilizationPageDrawn(const AnalysisState& state);

void drawStabilizationPage(QPainter& painter, const Edges& client, PlotTarget target,
                           const PlotLook& look, const AnalysisState& state,
                           const CompareWindow& window, PoleRef selectedPole, std::time_t now,
                           int deviceHeight = 0);

}  // namespace zor
