/*
 * Builds the matrices that compare modes and paints them as a grid of coloured squares.
 * autoMacGrid and macGridAgainst fill a MacGrid, macLayout fits its cells into an area by the
 * font's metrics, and drawMacGrid paints by that layout. macCellAt goes the other way, from a
 * point to a cell. Painting and hit testing agree only when both use the same grid, area and font.
 */
#include "views/mac_plot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zor {
namespace {

QString text(int englishUi, const char* english, const char* chinese) {
  return QString::fromUtf8(englishUi != 0 ? english : chinese);
}

std::vector<double> frequenciesOf(const ModalSummary& summary) { return summary.frequencies; }

QString rowLabel(const MacModes& modes, int index) {
  return QStringLiteral("%1: %2 Hz")
      .arg(index + 1)
      .arg(modes.frequencies[static_cast<size_t>(index)], 0, 'f', 2);
}

// The pieces of the layout that depend on the font: the title's height, the row labels' width
// and the column labels' height.
struct Margins {
  double title, left, top, scale;
};

// Space is kept on the left for row labels and on the right for the colour scale. The scale's
// extra 40 cover what drawMacGrid puts before its numbers: a gap of 16, a bar of 16 and 4 more.
Margins marginsOf(const MacGrid& grid, const QFontMetricsF& metrics) {
  // The sample text sets a least width, so lists with short labels share one left margin; longer
  // labels widen it.
  double left = metrics.horizontalAdvance(QStringLiteral("00: 0000.00 Hz"));
  for (size_t i = 0; i < grid.rows.frequencies.size(); ++i)
    left = std::max(left, metrics.horizontalAdvance(rowLabel(grid.rows, static_cast<int>(i))));
  return {2.2 * metrics.lineSpacing(), left + 12, metrics.lineSpacing() + 6,
          metrics.horizontalAdvance(QStringLiteral("0.00")) + 40};
}

}  // namespace

MacGrid autoMacGrid(const ModalSummary& summary, int points, const std::string& title) {
  MacGrid grid;
  grid.automac = true;
  grid.rows = {QString::fromStdString(title), frequenciesOf(summary)};
  grid.columns = grid.rows;
  const std::vector<ComplexShape> shapes = summaryShapes(summary, points);
  grid.values = macMatrix(shapes, shapes);
  // Taken from the first shape's real length and not from the argument; 0 when the summary yields
  // no shapes.
  grid.points = shapes.empty() ? 0 : static_cast<int>(shapes.front().size());
  return grid;
}

MacGrid macGridAgainst(const ModalSummary& first, const std::string& firstTitle,
                       const ModalSummary& second, const std::string& secondTitle) {
  MacGrid grid;
  grid.rows = {QString::fromStdString(firstTitle), frequenciesOf(first)};
  grid.columns = {QString::fromStdString(secondTitle), frequenciesOf(second)};
  grid.values = summaryMac(first, second);
  // Only rows present in both summaries count: 12 against 8 gives 8.
  grid.points = std::min(first.recordRows, second.recordRows);
  return grid;
}

QColor macColour(double value) {
  // The finite test has to come first: clamp would pass NaN on, and its conversion to int below is
  // undefined. NaN and infinities are therefore painted as 0, white.
  const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  // White, yellow, orange-red, dark red at 0, 1/3, 2/3 and 1.
  static const QColor stops[] = {QColor(255, 255, 255), QColor(255, 230, 70), QColor(235, 90, 20),
                                 QColor(120, 0, 0)};
  const double at = v * 3;
  // The limit of 2 keeps value 1 in the last segment, where t becomes 1 and gives dark red. Value
  // 0.5 gives at = 1.5, so low = 1 and t = 0.5: halfway from yellow to orange-red, about (245,
  // 160, 45).
  const int low = std::min(static_cast<int>(at), 2);
  const double t = at - low;
  const QColor& a = stops[low];
  const QColor& b = stops[low + 1];
  return QColor::fromRgbF(static_cast<float>(a.redF() + t * (b.redF() - a.redF())),
                          static_cast<float>(a.greenF() + t * (b.greenF() - a.greenF())),
                          static_cast<float>(a.blueF() + t * (b.blueF() - a.blueF())));
}

// An empty matrix returns with cell 0, which macCellAt and drawMacGrid test for. The column count
// comes from the first row, so the rows must be equally long.
MacLayout macLayout(const MacGrid& grid, const QRectF& area, const QFont& font) {
  MacLayout layout;
  layout.rows = static_cast<int>(grid.values.size());
  layout.columns = layout.rows == 0 ? 0 : static_cast<int>(grid.values.front().size());
  if (layout.rows == 0 || layout.columns == 0) return layout;
  const Margins m = marginsOf(grid, QFontMetricsF(font));
  const double width = area.width() - m.left - m.scale - 16;
  const double height = area.height() - m.title - m.top - 12;
  // Cells are square, so the tighter direction decides: 600 over 10 columns and 400 over 5 rows
  // give min(60, 80) = 60. The lower limit of 1 holds even when the area is too small; the cells
  // then reach past it and drawMacGrid clips them.
  layout.cell = std::max(1.0, std::min({width / layout.columns, height / layout.rows, 90.0}));
  layout.cells = QRectF(area.left() + m.left, area.top() + m.title + m.top,
                        layout.cell * layout.columns, layout.cell * layout.rows);
  return layout;
}

std::optional<MacCell> macCellAt(const MacLayout& layout, const QPointF& point) {
  if (layout.cell <= 0 || !layout.cells.contains(point)) return std::nullopt;
  const int column = static_cast<int>((point.x() - layout.cells.left()) / layout.cell);
  const int row = static_cast<int>((point.y() - layout.cells.top()) / layout.cell);
  // contains() accepts the right and bottom edges, where the division gives one cell too many.
  // With 4 columns of 50 starting at 100, x = 300 gives column 4 and is refused here.
  if (row < 0 || row >= layout.rows || column < 0 || column >= layout.columns) return std::nullopt;
  return MacCell{row, column};
}

// The cell must lie inside the grid, as one from macCellAt for the same grid does; the indices are
// not checked.
QString macCellText(const MacGrid& grid, MacCell cell, int englishUi) {
  const double value = grid.values[static_cast<size_t>(cell.row)][static_cast<size_t>(cell.column)];
  return text(englishUi, "Mode %1 (%2 Hz) / mode %3 (%4 Hz): MAC %5",
              "模态 %1 (%2 Hz) / 模态 %3 (%4 Hz): MAC %5")
      .arg(cell.row + 1)
      .arg(grid.rows.frequencies[static_cast<size_t>(cell.row)], 0, 'f', 3)
      .arg(cell.column + 1)
      .arg(grid.columns.frequencies[static_cast<size_t>(cell.column)], 0, 'f', 3)
      .arg(value, 0, 'f', 3);
}

// Paints from back to front, the highlight last so that no cell or grid line covers it. The
// painter's font sets all sizes, so the caller has to choose it first.
void drawMacGrid(QPainter& painter, const QRectF& area, const MacGrid& grid, int englishUi,
                 std::optional<MacCell> highlighted) {
  painter.save();
  painter.setClipRect(area);
  painter.fillRect(area, Qt::white);
  painter.setPen(Qt::black);
  const QFontMetricsF metrics(painter.font());
  const QString title =
      grid.automac ? text(englishUi, "AutoMAC of %1 over %2 points", "%1 的 AutoMAC (%2 个测点)")
                         .arg(grid.rows.title)
                         .arg(grid.points)
                   : text(englishUi, "MAC: %1 (rows) against %2 (columns) over %3 points",
                          "MAC: %1 (行) 对 %2 (列) (%3 个测点)")
                         .arg(grid.rows.title, grid.columns.title)
                         .arg(grid.points);
  painter.drawText(QPointF(area.left() + 8, area.top() + 6 + metrics.ascent()),
                   metrics.elidedText(title, Qt::ElideRight, area.width() - 16));
  const MacLayout layout = macLayout(grid, area, painter.font());
  if (layout.cell <= 0) {
    painter.drawText(
        QPointF(area.left() + 8, area.top() + 6 + metrics.lineSpacing() + metrics.ascent()),
        text(englishUi, "No modes to compare.", "没有可比较的模态。"));
    // This early return needs its own restore() to balance the save() above.
    painter.restore();
    return;
  }
  const QRectF& cells = layout.cells;
  const double side = layout.cell;
  // Numbers appear only when a cell has room for them in both directions; smaller cells show
  // colour alone.
  const bool values =
      side >= metrics.horizontalAdvance(QStringLiteral("0.00")) + 6 && side >= metrics.height() + 2;
  for (int r = 0; r < layout.rows; ++r)
    for (int c = 0; c < layout.columns; ++c) {
      const double value = grid.values[static_cast<size_t>(r)][static_cast<size_t>(c)];
      const QRectF box(cells.left() + c * side, cells.top() + r * side, side, side);
      const QColor colour = macColour(value);
      painter.fillRect(box, colour);
      if (values) {
        // White text on dark cells: dark red has a lightness of about 0.24, orange-red 0.5 and so
        // keeps black.
        painter.setPen(colour.lightnessF() < 0.45 ? Qt::white : Qt::black);
        painter.drawText(box, Qt::AlignCenter, QString::number(value, 'f', 2));
      }
    }
  painter.setPen(QPen(QColor(150, 150, 150), 1));
  // In cells below 6 the lines would cover much of the colour, so only the outer frame is drawn.
  if (side >= 6) {
    for (int r = 0; r <= layout.rows; ++r)
      painter.drawLine(QPointF(cells.left(), cells.top() + r * side),
                       QPointF(cells.right(), cells.top() + r * side));
    for (int c = 0; c <= layout.columns; ++c)
      painter.drawLine(QPointF(cells.left() + c * side, cells.top()),
                       QPointF(cells.left() + c * side, cells.bottom()));
  } else {
    painter.drawRect(cells);
  }

  // Labels: every mode while they fit, else every k-th.
  painter.setPen(Qt::black);
  // With text 15 high and cells of 6, 15 / 6 = 2.5 rounds up to 3, which labels modes 1, 4, 7 and
  // so on.
  const int rowStep = std::max(1, static_cast<int>(std::ceil(metrics.height() / side)));
  for (int r = 0; r < layout.rows; r += rowStep)
    painter.drawText(
        QRectF(area.left(), cells.top() + r * side, cells.left() - area.left() - 6, side),
        Qt::AlignRight | Qt::AlignVCenter, rowLabel(grid.rows, r));
  // Measured with the last column's number, the widest; 14 + 4 over cells of 10 gives a step of 2.
  const int columnStep = std::max(
      1, static_cast<int>(
             std::ceil((metrics.horizontalAdvance(QString::number(layout.columns)) + 4) / side)));
  for (int c = 0; c < layout.columns; c += columnStep)
    painter.drawText(QRectF(cells.left() + c * side - 20, cells.top() - metrics.lineSpacing() - 4,
                            side + 40, metrics.lineSpacing()),
                     Qt::AlignCenter, QString::number(c + 1));

  // The colour scale.
  const QRectF bar(cells.right() + 16, cells.top(), 16, std::max(cells.height(), 60.0));
  // y counts upwards from the bottom. Dividing by the height less 1 lets the top line reach 1: 59
  // / 59 at a height of 60.
  for (int y = 0; y < static_cast<int>(bar.height()); ++y)
    painter.fillRect(QRectF(bar.left(), bar.bottom() - y - 1, bar.width(), 1),
                     macColour(y / std::max(1.0, bar.height() - 1)));
  painter.setPen(QColor(150, 150, 150));
  painter.drawRect(bar);
  painter.setPen(Qt::black);
  for (double v : {0.0, 0.5, 1.0})
    painter.drawText(
        QPointF(bar.right() + 4, bar.bottom() - v * bar.height() + metrics.ascent() / 2),
        QString::number(v, 'f', 1));

  // A highlight kept from a larger matrix can lie outside this one and is then left out.
  if (highlighted && highlighted->row < layout.rows && highlighted->column < layout.columns) {
    painter.setPen(QPen(QColor(0, 90, 220), 2));
    painter.drawRect(QRectF(cells.left() + highlighted->column * side,
                            cells.top() + highlighted->row * side, side, side));
  }
  painter.restore();
}

}  // namespace zor
