#pragma once
// The drawing of a MAC matrix: one coloured cell per pair of modes (white for 0 through yellow
// and red to dark red for 1), the modes' numbers along both sides, the value in every cell
// that is large enough to hold it, and the colour scale beside; which cell lies under a point
// of the window, and the text that names a cell.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "analysis/mac.h"

class QPainter;

namespace zor {

// One side of the matrix: a list of modes.
struct MacModes {
  QString title;                    // e.g. the test's label
  std::vector<double> frequencies;  // Hz, one per mode
};

// The matrix shown: rows the first list, columns the second.
struct MacGrid {
  MacModes rows, columns;
  MacMatrix values;  // values[row][column]
  bool automac = false;
  int points = 0;  // the shape values compared per mode
};

// The AutoMAC of a summary's modes over its first `points` record rows.
MacGrid autoMacGrid(const ModalSummary& summary, int points, const std::string& title);
// Every mode of first against every mode of second, over the rows both hold.
MacGrid macGridAgainst(const ModalSummary& first, const std::string& firstTitle,
                       const ModalSummary& second, const std::string& secondTitle);

// The colour of a value of 0 … 1 (values beyond are taken as the nearer end).
QColor macColour(double value);

// Where the cells lie in an area of the window drawn with font: the rectangle of all cells
// and the side of one, as large as the area leaves room for beside the title, the labels and
// the colour scale (at most 90 pixels).
struct MacLayout {
  QRectF cells;  // all cells
  double cell = 0;
  int rows = 0, columns = 0;
};
MacLayout macLayout(const MacGrid& grid, const QRectF& area, const QFont& font);

// The cell (row, column) under point, if any.
struct MacCell {
  int row = 0, column = 0;
};
std::optional<MacCell> macCellAt(const MacLayout& layout, const QPointF& point);

// "Mode 2 (45.123 Hz) / mode 3 (60.010 Hz): MAC 0.034" in the language of englishUi.
QString macCellText(const MacGrid& grid, MacCell cell, int englishUi);

// Draws the matrix into area on a white ground; a highlighted cell is framed.
void drawMacGrid(QPainter& painter, const QRectF& area, const MacGrid& grid, int englishUi,
                 std::optional<MacCell> highlighted = std::nullopt);

}  // namespace zor
