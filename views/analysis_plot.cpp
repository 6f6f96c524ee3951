#include "views/analysis_plot.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "core/analysis_state.h"
#include "platform/format.h"
#include "views/plot_axes.h"
#include "views/plot_drawing.h"

namespace zor {
namespace {

constexpr double zeroLevel = -4000;

bool dataLoaded(const AnalysisState& state) {
  const Spectra& spectra = state.spectra;
  return spectra.lineCount >= 2 &&
         spectra.lineValues.size() >= static_cast<size_t>(spectra.lineCount);
}

void drawTitle(QPainter& painter, const PlotPage& page, const TestIdentity& test) {
  const Edges& p = page.plot;
  drawTextAt(painter, page, p.left / 2 + p.right / 2 - 55, p.top - page.rows(18),
             uiText(test, "Autonomous analysis and optimization!", "全自动化模态分析及优化!"));
}

void drawSummarySpectrum(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                         const ShownLines& shown, double base) {
  const Edges& p = page.plot;
  QPolygon curve;
  curve.reserve(shown.span() + 1);
  for (int k = shown.first; k <= shown.last; ++k)
    curve << QPoint(
        lineX(k, shown, p),
        summaryY(summaryLevel(state.spectra.lineValues[static_cast<size_t>(k)]), base, p));
  painter.setPen(solidPen(page.color(2)));
  painter.drawPolyline(curve);
}

void drawModeTriangles(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                       const ShownLines& shown, double base) {
  const Edges& p = page.plot;
  painter.setPen(solidPen(page.color(5)));
  for (int r = 0; r < state.modes.modeCount; ++r) {
    const double position =
        state.modes.modeFrequency[static_cast<size_t>(r)] / state.spectra.frequencyStep;
    if (!(position >= shown.first && position < shown.last + 1)) continue;
    const int k = static_cast<int>(position);
    const int x = lineX(k, shown, p);
    const int y = summaryY(summaryLevel(state.spectra.lineValues[static_cast<size_t>(k)]), base, p);
    const QPoint triangle[] = {{x, y}, {x - 3, y - 5}, {x + 3, y - 5}, {x, y}};
    painter.drawPolyline(triangle, 4);
  }
}

void drawThreshold(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                   const AnalysisInteraction& interaction) {
  const Edges& p = page.plot;
  const int y = thresholdY(state.settings.mifThreshold, p);
  painter.setPen(solidPen(page.color(5)));
  lineTo(painter, p.left, y, p.right, y);
  if (!interaction.thresholdGrab) return;
  const int x = interaction.grabX;
  lineTo(painter, x - 5, y - 2, x + 5, y - 2);
  lineTo(painter, x - 5, y + 2, x + 5, y + 2);
}

void drawIndicatorCurves(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                         const ShownLines& shown) {
  const Edges& p = page.plot;
  const int lines = state.spectra.lineCount;
  const Matrix& mif = state.model.mifTable;
  if (mif.empty() || mif.cols() < lines) return;
  painter.setPen(solidPen(page.color(6)));
  const int rows = std::min(state.test.inputCount, mif.rows());
  for (int i = 0; i < rows; ++i) {
    QPolygon curve;
    curve.reserve(shown.span() + 1);
    for (int k = shown.first; k <= shown.last; ++k)
      curve << QPoint(lineX(k, shown, p), indicatorY(mif[i][k], p));
    painter.drawPolyline(curve);
  }
}

// Everything inside and around the plot that the band inverts.
void drawPlot(QPainter& painter, const PlotPage& page, const AnalysisState& state,
              const AnalysisInteraction& interaction, bool fill) {
  const Edges& p = page.plot;
  const Spectra& spectra = state.spectra;
  const ShownLines shown = shownLines(interaction, spectra.lineCount);
  if (fill) painter.fillRect(p.left, p.top, p.width(), p.height(), page.plotFill());
  painter.setPen(solidPen(page.color(3)));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(p.left, p.top, p.width() - 1, p.height() - 1);
  drawFrequencyAxis(painter, page, shown.first * spectra.frequencyStep,
                    shown.last * spectra.frequencyStep, AxisStyle::analysis);
  // The levels keep the whole spectrum's scale when zoomed, so that they compare.
  const double base = summaryBase(spectra.lineValues, 0, spectra.lineCount - 1);
  drawSummarySpectrum(painter, page, state, shown, base);
  if (state.modes.modeCount > 0 && spectra.frequencyStep > 0)
    drawModeTriangles(painter, page, state, shown, base);
  drawThreshold(painter, page, state, interaction);
  drawIndicatorCurves(painter, page, state, shown);
}

// The band, inverted. A printed page is black on white and a printer cannot invert, so
// there the band is filled black and the plot drawn again over it in white, which is what
// inverting gives.
void drawBand(QPainter& painter, const PlotPage& page, const AnalysisState& state,
              const AnalysisInteraction& interaction) {
  const QRegion band = bandRegion(state.band, shownLines(interaction, state.spectra.lineCount),
                                  state.spectra.lineCount, page.plot);
  if (band.isEmpty()) return;
  if (!page.printing() || !page.look.blackOnWhite) {
    invertRegion(painter, band);
    return;
  }
  painter.save();
  painter.setClipRegion(band);
  PlotPage inverted = page;
  inverted.inverted = true;
  for (const QRect& rect : band) painter.fillRect(rect, Qt::black);
  drawTitle(painter, inverted, state.test);
  drawPlot(painter, inverted, state, interaction, false);
  painter.restore();
}

void drawFooter(QPainter& painter, const PlotPage& page, const TestIdentity& test,
                std::time_t now) {
  const Edges& p = page.plot;
  drawTextAt(painter, page, p.left + 4, p.bottom + page.rows(40),
             QString::fromStdString(footerDateLine(test.englishUi, now)));
  drawTextAt(painter, page, p.left + 4, p.bottom + page.rows(70),
             QString::fromUtf8(analysisBanner(test.englishUi)));
}

}  // namespace

ShownLines shownLines(const AnalysisInteraction& interaction, int lineCount) {
  const int end = std::max(lineCount - 1, 1);
  if (interaction.zoomLast <= interaction.zoomFirst) return {0, end};
  const int first = std::clamp(interaction.zoomFirst, 0, end - 1);
  return {first, std::clamp(interaction.zoomLast, first + 1, end)};
}

void zoomAround(AnalysisInteraction& interaction, int lineCount, int line, double factor) {
  const ShownLines shown = shownLines(interaction, lineCount);
  const int end = lineCount - 1;
  if (end < 2 || !(factor > 0)) return;
  const double span = std::max(shown.span() * factor, static_cast<double>(leastShownLines));
  if (span >= end) {
    showWholeSpectrum(interaction);
    return;
  }
  const double at = std::clamp(static_cast<double>(line), 0.0, static_cast<double>(end));
  const double share = shown.span() > 0 ? (at - shown.first) / shown.span() : 0.5;
  double first = std::round(at - share * span);
  first = std::clamp(first, 0.0, end - std::round(span));
  interaction.zoomFirst = static_cast<int>(first);
  interaction.zoomLast = static_cast<int>(first + std::round(span));
}

void panShown(AnalysisInteraction& interaction, int lineCount, int lines) {
  if (interaction.zoomLast <= interaction.zoomFirst) return;
  const ShownLines shown = shownLines(interaction, lineCount);
  const int move = std::clamp(lines, -shown.first, lineCount - 1 - shown.last);
  interaction.zoomFirst = shown.first + move;
  interaction.zoomLast = shown.last + move;
}

int lineX(long long line, const ShownLines& shown, const Edges& plot) {
  if (shown.span() <= 0) return plot.left;
  return static_cast<int>((line - shown.first) * plot.width() / shown.span()) + plot.left;
}

int lineAtX(int x, const ShownLines& shown, const Edges& plot) {
  const long long w = plot.width(), span = shown.span();
  if (w <= 0 || span <= 0) return shown.first;
  // The last line drawn at or left of x: the largest k with x(k) ≤ x.
  const long long dx = x - plot.left;
  const long long k = dx >= 0 ? ((dx + 1) * span + w - 1) / w - 1 : -((-dx) * span / w) - 1;
  return shown.first + static_cast<int>(k);
}

int lineX(long long line, int lineCount, const Edges& plot) {
  if (lineCount < 2) return plot.left;
  return lineX(line, ShownLines{0, lineCount - 1}, plot);
}

int lineAtX(int x, int lineCount, const Edges& plot) {
  if (plot.width() <= 0) return 0;
  return static_cast<int>(static_cast<long long>(x - plot.left) * (lineCount - 1) / plot.width());
}

int thresholdY(double threshold, const Edges& plot) {
  return pixel(plot.bottom - threshold * 0.95 * plot.height());
}

double thresholdAtY(int y, const Edges& plot) {
  return std::clamp((plot.bottom - y) / (0.95 * plot.height()), 0.0, 1.0);
}

double summaryLevel(double value) {
  return value > 0 && std::isfinite(value) ? 5 * std::log(value) : zeroLevel;
}

double summaryBase(const std::vector<double>& values, int first, int last) {
  double top = zeroLevel;
  for (int k = std::max(first, 0); k <= last && k < static_cast<int>(values.size()); ++k)
    top = std::max(top, std::trunc(summaryLevel(values[static_cast<size_t>(k)])));
  return top - 95;
}

int summaryY(double level, double base, const Edges& plot) {
  return std::min(plot.bottom, pixel(plot.bottom - (level - base) * plot.height() / 100));
}

int indicatorY(double value, const Edges& plot) {
  return pixel(plot.bottom - value * 0.95 * plot.height());
}

QRect bandStrip(int a, int b, const ShownLines& shown, const Edges& plot) {
  const int xa = lineX(a, shown, plot);
  const int xb = lineX(b, shown, plot);
  return QRect(QPoint(std::min(xa, xb), plot.top - 4),
               QPoint(std::max(xa, xb) - 1, plot.bottom - 1));
}

QRect bandStrip(int a, int b, int lineCount, const Edges& plot) {
  return bandStrip(a, b, ShownLines{0, std::max(lineCount - 1, 0)}, plot);
}

QRegion bandRegion(const Band& band, int lineCount, const Edges& plot) {
  return bandRegion(band, ShownLines{0, std::max(lineCount - 1, 0)}, lineCount, plot);
}

QRegion bandRegion(const Band& band, const ShownLines& shown, int lineCount, const Edges& plot) {
  const QRect within(QPoint(plot.left, plot.top - 4), QPoint(plot.right - 1, plot.bottom - 1));
  QRegion region;
  int runStart = -1;
  // Adjacent selected lines make one rectangle; each run from x(first − 1) to x(last).
  for (int k = 1; k <= lineCount; ++k) {
    const bool selected = k < lineCount && band.lineSelected(k);
    if (selected && runStart < 0) runStart = k;
    if (!selected && runStart >= 0) {
      const QRect strip = bandStrip(runStart - 1, k - 1, shown, plot).intersected(within);
      if (strip.width() > 0) region += strip;
      runStart = -1;
    }
  }
  return region;
}

const char* analysisBanner(int englishUi) {
  return englishUi != 0 ? "zor automatic modal analysis, made by the zor developers"
                        : "zor 全自动化模态分析，zor 开发组制作";
}

void drawAnalysisPage(QPainter& painter, const Edges& client, PlotTarget target,
                      const PlotLook& look, const AnalysisState& state,
                      const AnalysisInteraction& interaction, std::time_t now, int deviceHeight) {
  painter.save();
  const PlotPage page = preparePlotPage(painter, client, target, look, deviceHeight);
  const Edges& p = page.plot;
  drawTitle(painter, page, state.test);
  if (dataLoaded(state)) {
    drawTextAt(painter, page, p.right + 10, p.top + page.rows(35),
               QString::fromStdString(formatText(state.test.text("Name: %s", "试验名:%s"),
                                                 state.test.testLabel.c_str())));
    drawPlot(painter, page, state, interaction, true);
    drawBand(painter, page, state, interaction);
    if (target == PlotTarget::screen && interaction.bandDragging &&
        interaction.bandAnchor != interaction.bandCurrent)
      invertRegion(painter, bandStrip(interaction.bandAnchor, interaction.bandCurrent,
                                      shownLines(interaction, state.spectra.lineCount), p)
                                .intersected(QRect(QPoint(p.left, p.top - 4),
                                                   QPoint(p.right - 1, p.bottom - 1))));
  }
  drawIcon(painter, page, p.right + 40, p.bottom - 40);
  if (page.paged()) drawFooter(painter, page, state.test, now);
  painter.restore();
}

}  // namespace zor
