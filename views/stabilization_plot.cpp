/*
 * Maps frequencies and row numbers to pixels of one plot rectangle and uses the same mapping to
 * paint the poles and to find what a click hits, so both agree on where a pole lies.
 * drawStabilizationPage checks the state, lays out the page and then calls the drawing helpers
 * from back to front. The spectrum is indexed over the window without a further check, so that
 * opening guard has to come first. Readers of the pole tables rely on hasDiagram or limit the
 * counts themselves. Nothing is stored between calls: what is shown or hit follows from the
 * arguments.
 */
#include "views/stabilization_plot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/analysis_state.h"
#include "platform/format.h"
#include "views/analysis_plot.h"
#include "views/compare_plot.h"
#include "views/plot_axes.h"
#include "views/plot_drawing.h"

namespace zor {
namespace {

// One spacing more than there are rows leaves room below the lowest row and above the highest:
// with 11 rows and a plot 240 high the spacing is 240 / 12 = 20, and the rows lie 20 to 220 above
// the bottom.
constexpr int rowSpacings = stabilizationRows + 1;

enum PoleMark { notStable = 0, frequencyStable = 1, stable = 2 };

// Marks arrive as doubles and are compared with exact whole values; anything else, NaN included,
// counts as not stable and still gets a symbol.
int markOf(double mark) {
  if (mark == 2) return stable;
  if (mark == 1) return frequencyStable;
  return notStable;
}

bool inWindow(double frequency, double frequencyStep, const CompareWindow& window) {
  return frequency >= window.firstLine * frequencyStep &&
         frequency <= window.lastLine * frequencyStep;
}

// Stable poles as filled squares, poles stable in frequency only as rings, the others as
// small crosses: told apart in black and white too.
void drawPoleSymbol(QPainter& painter, const PlotPage& page, int mark, int x, int y) {
  switch (mark) {
    case stable:
      // Covers x − 2 to x + 2, so the square is centred on the pole; fillRect uses neither the pen
      // nor the brush.
      painter.fillRect(x - 2, y - 2, 5, 5, page.color(5));
      break;
    case frequencyStable:
      painter.setPen(solidPen(page.color(6)));
      // The painter keeps its brush between calls; one set earlier would fill the ring and make it
      // look like a stable pole.
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(QPoint(x, y), 3, 3);
      break;
    default:
      painter.setPen(solidPen(page.color(3)));
      painter.drawLine(x - 2, y - 2, x + 2, y + 2);
      painter.drawLine(x - 2, y + 2, x + 2, y - 2);
      break;
  }
}

// Dotted in the modes' colour; dashed in black and white, where the grid is dotted.
QPen modePen(const PlotPage& page) {
  QPen pen = dottedPen(page.color(5));
  if (page.look.blackOnWhite) pen.setStyle(Qt::DashLine);
  return pen;
}

QColor behindColor(const PlotPage& page) {
  if (page.look.blackOnWhite) return page.color(2);
  const QColor curve = page.color(2), fill = page.plotFill();
  // One third curve colour and two thirds plot fill in each channel: 240 over 30 gives (240 + 60)
  // / 3 = 100.
  auto mix = [](int a, int b) { return (a + 2 * b) / 3; };
  return QColor(mix(curve.red(), fill.red()), mix(curve.green(), fill.green()),
                mix(curve.blue(), fill.blue()));
}

void drawSpectrumBehind(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                        const CompareWindow& window) {
  const Edges& p = page.plot;
  const std::vector<double>& values = state.spectra.lineValues;
  const double base = summaryBase(values, window.firstLine, window.lastLine);
  QPolygon curve;
  // The last line is included, so it must be below lineValues.size(); the guards in
  // drawStabilizationPage secure that through lineCount.
  for (int k = window.firstLine; k <= window.lastLine; ++k)
    curve << QPoint(window.lineX(k, p),
                    summaryY(summaryLevel(values[static_cast<size_t>(k)]), base, p));
  QPen pen = solidPen(behindColor(page));
  if (page.look.blackOnWhite) pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  painter.drawPolyline(curve);
}

// The indicator's curves behind the poles, in the plot's lower part as in the analysis view.
void drawIndicatorBehind(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                         const CompareWindow& window) {
  const Edges& p = page.plot;
  const Matrix& mif = state.model.mifTable;
  // The loop below reads one column for each line of the window, so a table narrower than the
  // spectrum would be read past its end.
  if (mif.empty() || mif.cols() < state.spectra.lineCount) return;
  QColor colour = page.color(6);
  if (!page.look.blackOnWhite) colour = colour.lighter(130);
  QPen pen = solidPen(colour);
  if (page.look.blackOnWhite) pen.setStyle(Qt::DashDotLine);
  painter.setPen(pen);
  // The table and the test may disagree on the number of inputs; only rows that both have are
  // drawn.
  const int rows = std::min(state.test.inputCount, mif.rows());
  for (int i = 0; i < rows; ++i) {
    QPolygon curve;
    for (int k = window.firstLine; k <= window.lastLine; ++k)
      curve << QPoint(window.lineX(k, p), indicatorY(mif[i][k], p));
    painter.drawPolyline(curve);
  }
}

// Row labels appear even without a diagram. The pole tables are read only after hasDiagram, whose
// check of the counts also bounds k. Labels count from 1, so row 0 at the bottom reads 1.
void drawRows(QPainter& painter, const PlotPage& page, const AnalysisState& state,
              const CompareWindow& window) {
  const Edges& p = page.plot;
  const StabilizationDiagram& diagram = state.stabilization.diagram;
  const double step = state.spectra.frequencyStep;
  const int labelHeight = painter.fontMetrics().height();
  for (int row = 0; row < stabilizationRows; ++row) {
    const int y = stabilizationRowY(row, p);
    if (!page.look.blackOnWhite) {
      painter.setPen(dottedPen(page.color(3)));
      lineTo(painter, p.left, y, p.right, y);
    }
    drawTextRightAligned(painter, page, p.left - 2, y - labelHeight / 2, QString::number(row + 1));
    if (!hasDiagram(state.stabilization)) continue;
    for (int k = 0; k < diagram.poleCount[static_cast<size_t>(row)]; ++k) {
      const double f = diagram.frequency[row][k];
      if (!inWindow(f, step, window)) continue;
      drawPoleSymbol(painter, page, markOf(diagram.mark[row][k]), frequencyX(f, step, window, p),
                     y);
    }
  }
}

void drawModeLines(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                   const CompareWindow& window) {
  const Edges& p = page.plot;
  const double step = state.spectra.frequencyStep;
  for (int r = 0; r < state.modes.modeCount; ++r) {
    const double f = state.modes.modeFrequency[static_cast<size_t>(r)];
    // A skipped mode still uses up its number: when only the first and third modes lie in the
    // window, the labels read 1 and 3, as in the list.
    if (!inWindow(f, step, window)) continue;
    const int x = frequencyX(f, step, window, p);
    painter.setPen(modePen(page));
    lineTo(painter, x, p.top, x, p.bottom);
    // The mode's number in the list, at the top of its line.
    const QString number = QString::number(r + 1);
    drawTextAt(painter, page, x - textWidth(painter, number) / 2, p.top + 1, number);
  }
}

// Whether selected names a pole of the diagram.
bool pickedPole(const AnalysisState& state, PoleRef selected) {
  const StabilizationDiagram& diagram = state.stabilization.diagram;
  // The order matters: row −1 and an unusable diagram must be ruled out before the row indexes
  // poleCount. A selection kept from an earlier diagram fails here when its index is beyond the
  // row's present count.
  return selected.valid() && hasDiagram(state.stabilization) && selected.row < stabilizationRows &&
         selected.index < diagram.poleCount[static_cast<size_t>(selected.row)];
}

void drawLegendAndReadouts(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                           const CompareWindow& window, PoleRef selected) {
  const Edges& p = page.plot;
  const TestIdentity& test = state.test;
  const int x = p.right + 10;
  // dy is a nominal height in the text column, converted by page.column; the values from 70 on
  // continue the 0, 20 and 40 of the lines drawStabilizationPage writes itself.
  auto text = [&](int dx, int dy, const std::string& value) {
    drawTextAt(painter, page, x + dx, p.top + page.column(dy), QString::fromStdString(value));
  };
  text(0, 70,
       formatText(test.text("Cursor: %d", "光标位置: %d"),
                  window.cursorLine - window.firstLine + 1));
  text(0, 90, formatText("f=%.2f", window.cursorLine * state.spectra.frequencyStep));
  const int half = painter.fontMetrics().height() / 2;
  const struct {
    int mark;
    const char* english;
    const char* chinese;
  } legend[] = {{stable, "stable", "稳定"},
                {frequencyStable, "frequency only", "仅频率稳定"},
                {notStable, "not stable", "不稳定"}};
  int y = 120;
  for (const auto& entry : legend) {
    drawPoleSymbol(painter, page, entry.mark, x + 4, p.top + page.column(y) + half);
    text(page.rows(14), y, test.text(entry.english, entry.chinese));
    // Three entries from 120 on leave y at 180 for the mode entry, the same 180 that
    // drawStabilizationPage takes as the column's end without a picked pole. A further entry means
    // changing that value and moving the readouts that start at 210.
    y += 20;
  }
  painter.setPen(modePen(page));
  lineTo(painter, x + 4, p.top + page.column(y) + 1, x + 4, p.top + page.column(y) + 2 * half);
  text(page.rows(14), y, test.text("mode", "模态"));

  const StabilizationDiagram& diagram = state.stabilization.diagram;
  // Everything below indexes the diagram by selected, so this return has to stay ahead of it.
  if (!pickedPole(state, selected)) return;
  text(0, 210, formatText(test.text("Row %d pole", "第%d行极点"), selected.row + 1));
  text(0, 230, formatText("f=%.2f", diagram.frequency[selected.row][selected.index]));
  // Damping is held as a fraction: 0.0123 is shown as ζ=1.230%.
  text(0, 250, formatText("ζ=%.3f%%", 100 * diagram.damping[selected.row][selected.index]));
  const int px = frequencyX(diagram.frequency[selected.row][selected.index],
                            state.spectra.frequencyStep, window, p);
  const int py = stabilizationRowY(selected.row, p);
  painter.setPen(solidPen(page.color(4)));
  // Without a brush the box is only an outline, 5 pixels from the pole on each side, so the symbol
  // inside it (at most a ring of radius 3) stays visible.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(px - 5, py - 5, 10, 10);
}

// Counts the whole diagram, including poles outside the window. Without a usable diagram the
// counts are not read and the total is 0.
int poleTotal(const Stabilization& stabilization) {
  int total = 0;
  if (hasDiagram(stabilization))
    for (int count : stabilization.diagram.poleCount) total += count;
  return total;
}

}  // namespace

// Multiplying before dividing keeps the rounding below one pixel in each row: at height 250, row
// 10 lies 11 · 250 / 12 = 229 above the bottom, where a spacing first cut to 20 would give 220.
int stabilizationRowY(int row, const Edges& plot) {
  return plot.bottom - (row + 1) * plot.height() / rowSpacings;
}

int frequencyX(double frequency, double frequencyStep, const CompareWindow& window,
               const Edges& plot) {
  // Written as !(frequencyStep > 0) so that NaN is caught along with zero and negative steps
  // before the division.
  if (window.span() <= 0 || !(frequencyStep > 0)) return plot.left;
  return pixel((frequency / frequencyStep - window.firstLine) * plot.width() / window.span()) +
         plot.left;
}

bool hasDiagram(const Stabilization& stabilization) {
  const StabilizationDiagram& d = stabilization.diagram;
  if (d.capacity <= 0 || d.frequency.rows() < stabilizationRows ||
      d.mark.rows() < stabilizationRows || d.damping.rows() < stabilizationRows ||
      d.frequency.cols() < d.capacity)
    return false;
  // A single count outside 0 to capacity rejects the whole diagram. Once this holds, poleCount can
  // serve as the loop limit on the frequency table.
  return std::all_of(d.poleCount.begin(), d.poleCount.end(),
                     [&](int count) { return count >= 0 && count <= d.capacity; });
}

PoleRef nearestPole(const StabilizationDiagram& diagram, double frequencyStep,
                    const CompareWindow& window, const Edges& plot, QPoint click, int radius) {
  PoleRef nearest;
  if (diagram.capacity <= 0 || diagram.frequency.rows() < stabilizationRows) return nearest;
  // The extra 1 lets a distance of exactly radius pass the strict comparison below: radius 5
  // starts at 26, so a pole 3 across and 4 down (25) is hit and one 5 across and 1 down (26) is
  // not.
  long long best = static_cast<long long>(radius) * radius + 1;
  for (int row = 0; row < stabilizationRows; ++row) {
    const int y = stabilizationRowY(row, plot);
    // hasDiagram need not have been asked before this call, so a count above the capacity is cut
    // here; a negative one just runs no loop.
    const int count = std::min(diagram.poleCount[static_cast<size_t>(row)], diagram.capacity);
    for (int k = 0; k < count; ++k) {
      const double f = diagram.frequency[row][k];
      if (!inWindow(f, frequencyStep, window)) continue;
      const long long dx = frequencyX(f, frequencyStep, window, plot) - click.x();
      const long long dy = y - click.y();
      // Of two equally near poles the first visited stays: the lower row, then the lower index.
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        nearest = {row, k};
      }
    }
  }
  return nearest;
}

DiagramClick diagramClick(const AnalysisState& state, const CompareWindow& window,
                          const Edges& plot, QPoint click) {
  DiagramClick result;
  const double step = state.spectra.frequencyStep;
  if (!plot.contains(click.x(), click.y()) || !hasDiagram(state.stabilization) || !(step > 0) ||
      window.span() <= 0)
    return result;
  const StabilizationDiagram& diagram = state.stabilization.diagram;
  // Poles come before mode lines even when a line is nearer, so a click on a pole lying on a
  // mode's line adds the pole instead of removing the mode.
  if (const PoleRef pole = nearestPole(diagram, step, window, plot, click, poleClickRadius);
      pole.valid()) {
    result.kind = DiagramClick::Kind::addPole;
    result.pole = pole;
    return result;
  }
  // Starting one above the limit makes a distance of exactly modeLineClickDistance count; at equal
  // distances the mode earlier in the list wins.
  int nearestMode = -1, nearestDistance = modeLineClickDistance + 1;
  for (int r = 0; r < state.modes.modeCount; ++r) {
    const double f = state.modes.modeFrequency[static_cast<size_t>(r)];
    if (!inWindow(f, step, window)) continue;
    const int distance = std::abs(frequencyX(f, step, window, plot) - click.x());
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearestMode = r;
    }
  }
  if (nearestMode >= 0) {
    result.kind = DiagramClick::Kind::removeMode;
    result.mode = nearestMode;
    return result;
  }
  const double linesPerUnit = static_cast<double>(window.span()) / std::max(plot.width(), 1);
  result.frequency = (window.firstLine + (click.x() - plot.left) * linesPerUnit) * step;
  result.tolerance = columnClickDistance * linesPerUnit * step;
  // One pole within the tolerance is enough, even one just beyond the window's edge. With none,
  // kind stays none although frequency and tolerance are already filled in, so callers must go by
  // kind.
  for (int row = 0; row < stabilizationRows; ++row)
    for (int k = 0; k < std::min(diagram.poleCount[static_cast<size_t>(row)], diagram.capacity);
         ++k)
      if (std::abs(diagram.frequency[row][k] - result.frequency) <= result.tolerance) {
        result.kind = DiagramClick::Kind::addColumn;
        return result;
      }
  return result;
}

// Two lines are the fewest that can span a window, and lineValues must reach lineCount because the
// spectrum curve reads it by line number.
bool stabilizationPageDrawn(const AnalysisState& state) {
  const Spectra& spectra = state.spectra;
  return spectra.lineCount >= 2 && spectra.frequencyStep > 0 &&
         spectra.lineValues.size() >= static_cast<size_t>(spectra.lineCount);
}

void drawStabilizationPage(QPainter& painter, const Edges& client, PlotTarget target,
                           const PlotLook& look, const AnalysisState& state,
                           const CompareWindow& window, PoleRef selectedPole, std::time_t now,
                           int deviceHeight) {
  // Returns before painter.save(), so nothing is drawn and the painter's saved states stay
  // balanced.
  if (!stabilizationPageDrawn(state) || window.lastLine >= state.spectra.lineCount ||
      window.span() <= 0)
    return;
  // The helpers leave their own pens and brushes set; the restore() at the end gives the caller
  // its painter state back.
  painter.save();
  PlotPage page = preparePlotPage(painter, client, target, look, deviceHeight);
  // The column ends with the picked pole's damping, or with the legend without one.
  const int columnEnd = pickedPole(state, selectedPole) ? 250 : 180;
  fitTextColumn(page, painter, columnEnd);
  const Edges& p = page.plot;
  const TestIdentity& test = state.test;
  const double step = state.spectra.frequencyStep;
  const int x = p.right + 10;
  drawTextAt(painter, page, x, p.top,
             QString::fromStdString(
                 formatText(test.text("Name:%s", "试验名:%s"), test.testLabel.c_str())));
  drawTextAt(painter, page, x, p.top + page.column(20), uiText(test, "Stabilization", "稳定图"));
  drawTextAt(painter, page, x, p.top + page.column(40),
             QString::fromStdString(
                 formatText(test.text("Modes: %d", "模态数: %d"), state.modes.modeCount)));

  // The fill would cover anything drawn earlier in the plot, so it comes first. The poles follow
  // the curves and mode lines, so a mode's line does not hide the poles on it.
  painter.fillRect(p.left, p.top, p.width(), p.height(), page.plotFill());
  drawFrequencyAxis(painter, page, window.firstLine * step, window.lastLine * step,
                    AxisStyle::stabilization);
  drawSpectrumBehind(painter, page, state, window);
  drawIndicatorBehind(painter, page, state, window);
  drawModeLines(painter, page, state, window);
  drawRows(painter, page, state, window);
  painter.setPen(solidPen(page.color(3)));
  painter.setBrush(Qt::NoBrush);
  // An outline drawn by drawRect reaches one pixel beyond the given width and height; the − 1
  // keeps the frame on the filled area.
  painter.drawRect(p.left, p.top, p.width() - 1, p.height() - 1);
  QPen cursor = solidPen(page.color(4));
  cursor.setStyle(Qt::DashLine);
  painter.setPen(cursor);
  const int cursorX = window.lineX(window.cursorLine, p);
  lineTo(painter, cursorX, p.top, cursorX, p.bottom);
  drawLegendAndReadouts(painter, page, state, window, selectedPole);

  const std::string summary =
      hasDiagram(state.stabilization)
          ? formatText(test.text("%d poles in %d rows", "%d 个极点，共 %d 行"),
                       poleTotal(state.stabilization), stabilizationRows)
          : test.text("No stabilization diagram yet: Auto analysis makes one.",
                      "尚无稳定图：自动分析后显示。");
  drawTextAt(painter, page, p.left, p.top - page.rows(18), QString::fromStdString(summary));
  // The title is placed by the measured width of the summary text, so the two stay in step when
  // the language or the pole count changes its length.
  drawTitleAfter(
      painter, page, p.left + textWidth(painter, QString::fromStdString(summary)),
      QString::fromStdString(formatText(
          test.text("Stabilization Diagram(%.2fHz to %.2fHz)", "稳定图 (%.2fHz 到 %.2fHz)"),
          window.firstLine * step, window.lastLine * step)));

  if (page.paged()) {
    drawCompareFooter(painter, page, state, now, "ZELM Stabilization Diagram", "ZELM 稳定图");
  } else {
    drawScreenIcon(painter, page, columnEnd);
    invertRegion(painter, window.dragStrip(p));
  }
  painter.restore();
}

}  // namespace zor
