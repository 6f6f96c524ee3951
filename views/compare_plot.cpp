/*
 * Computes the comparison of a measured curve with its synthesis and draws it as a page. The work
 * has two stages: computeComparePicture finds the matrix row, synthesizes the record, and derives
 * errors and scales into a ComparePicture; drawComparePage then draws from that picture without
 * changing it. Both must get the same selection and window, because the window's lines index the
 * curves and the style decides which peak sets the scale. The grid, the curves and the axis share
 * the heights from geometryOf, and the Nyquist hit test repeats the scale and mapping of the
 * drawing, so that clicks meet the points on the screen.
 */
#include "views/compare_plot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <optional>

#include "analysis/modal_model.h"
#include "analysis/mode_shapes.h"
#include "core/analysis_state.h"
#include "platform/format.h"
#include "views/plot_axes.h"
#include "views/plot_drawing.h"

namespace zor {
namespace {

constexpr double degreesPerRadian = 180 / std::numbers::pi;
// A finite level for an amplitude of 0, whose logarithm would be minus infinity. It lies below the
// −1000 at which maxMeasuredLevel starts, so zero lines do not raise the scale.
constexpr double zeroAmplitudeLevel = -2000;

// The point whose number text is selection + 1, in the OMA way; the selection itself when
// no point has that number.
int omaPointIndex(const AnalysisState& state, int selection) {
  const auto& numbers = state.groups.pointNumbers;
  // The smaller of the two counts bounds the search. Selection 4 looks for the number 5; if that
  // is stored at index 2, the result is 2.
  const int count = std::min(state.spectra.pointCount, static_cast<int>(numbers.size()));
  for (int k = 0; k < count; ++k)
    if (std::atoi(numbers[static_cast<size_t>(k)].c_str()) == selection + 1) return k;
  return selection;
}

void resizeCurves(PointCurves& curves, int lines) {
  for (std::vector<double>* array :
       {&curves.measRe, &curves.measIm, &curves.measAmp, &curves.measPhase, &curves.synRe,
        &curves.synIm, &curves.synAmp, &curves.synPhase})
    array->assign(static_cast<size_t>(lines), 0.0);
  curves.curveLength = lines;
}

// Sums the squared distance between the curves and the squared measured values, both in the
// complex plane. A single line measured as 3 + 4i and synthesized as 3 + 3i gives 1 and 25, hence
// a relative error of sqrt(1/25) = 0.2.
struct ErrorSums {
  double error = 0;
  double measured = 0;

  void add(const PointCurves& c, int k) {
    const double dr = c.synRe[k] - c.measRe[k], di = c.synIm[k] - c.measIm[k];
    error += dr * dr + di * di;
    measured += c.measRe[k] * c.measRe[k] + c.measIm[k] * c.measIm[k];
  }
  std::optional<double> relative() const {
    // Written as a negation so that a NaN sum also yields no error, just like a sum of zero.
    if (!(measured > 0)) return std::nullopt;
    return std::sqrt(error / measured);
  }
};

struct CompareGeometry {
  int ya = 0;  // amplitude baseline and +180° (styles 0, 1)
  int yp = 0;  // 0° (styles 0, 1)
  int realZero = 0;
  int imagZero = 0;
  int middle = 0;
};

// For top 0 and bottom 400 this gives ya 320, yp 360, realZero 100, imagZero 300 and middle 200:
// amplitudes fill the upper four fifths and phases the last fifth. Each term is divided as an
// integer, so other sizes can be off by a pixel or so; the number labels in drawReadouts repeat
// the same divisions to stay on their lines.
CompareGeometry geometryOf(const Edges& p) {
  CompareGeometry g;
  g.ya = 4 * p.bottom / 5 + p.top / 5;
  g.yp = 9 * p.bottom / 10 + p.top / 10;
  g.realZero = p.bottom / 4 + 3 * p.top / 4;
  g.imagZero = 3 * p.bottom / 4 + p.top / 4;
  g.middle = p.top / 2 + p.bottom / 2;
  return g;
}

// Draws a mark inward from both edges at the same height.
void tickPair(QPainter& painter, const Edges& p, int y, int length) {
  lineTo(painter, p.left, y, p.left + length, y);
  lineTo(painter, p.right, y, p.right - length, y);
}

void drawGrid(QPainter& painter, const PlotPage& page, int displayStyle) {
  const Edges& p = page.plot;
  const CompareGeometry g = geometryOf(p);
  const int h = p.height();
  painter.setPen(solidPen(page.color(3)));
  auto across = [&](int y) { lineTo(painter, p.left, y, p.right, y); };
  if (displayStyle == style::linear || displayStyle == style::log) {
    across(g.ya);
    across(g.yp);
    // Steps of 8 % of the height are tenths of the amplitude part: 10 dB each on the 100 dB log
    // scale, a tenth of full scale on the linear one.
    for (int i = 1; i <= 9; ++i) tickPair(painter, p, pixel(p.top + 0.08 * i * h), 20);
    // The phase part has 0° at 90 % of the height and 180° per 10 %, so 85 % and 95 % are +90° and
    // −90°. The four short marks below stand at ±135° and ±45°.
    tickPair(painter, p, pixel(p.top + 0.85 * h), 20);
    tickPair(painter, p, pixel(p.top + 0.95 * h), 20);
    for (int i = 0; i <= 3; ++i) tickPair(painter, p, pixel(p.top + (0.825 + 0.05 * i) * h), 10);
  } else if (displayStyle == style::realImaginary) {
    across(g.middle);
    across(g.realZero);
    across(g.imagZero);
    // Each half of the plot runs from plus to minus full scale around its own zero line. The long
    // marks are at half of full scale, the short ones at a quarter and three quarters.
    for (int i = 0; i <= 3; ++i) tickPair(painter, p, pixel(p.top + (0.125 + 0.25 * i) * h), 20);
    for (int i = 0; i <= 7; ++i) tickPair(painter, p, p.top + i * h / 8 + h / 16, 10);
  } else {
    // The Nyquist style gets a cross through the plot's centre, which nyquistPoint uses as the
    // origin.
    across(g.middle);
    const int x = p.right / 2 + p.left / 2;
    lineTo(painter, x, p.top, x, p.bottom);
  }
}

// The y of a value on one of the styles' scales.
struct CurveScale {
  int displayStyle;
  const Edges& plot;
  CompareGeometry g;
  double fullScale;
  double dbFloor;

  // On the log scale 1 dB takes 0.8 % of the height: with a height of 400 and a floor of −60, a
  // level of −10 dB lies 50 × 3.2 = 160 pixels above the baseline. The minimum holds anything
  // under the floor on the baseline, so that it does not run into the phase band.
  int amplitude(double a) const {
    if (displayStyle == style::log) {
      return std::min(g.ya, pixel(g.ya - (levelOf(a) - dbFloor) * 0.008 * plot.height()));
    }
    return std::min(g.ya, pixel(g.ya - a * 0.8 * plot.height() / fullScale));
  }
  // Puts +180° on the amplitude baseline, 0° on yp and −180° on the bottom edge.
  int phase(double degrees) const { return pixel(g.yp - degrees * 0.1 * plot.height() / 180); }
  int real(double re) const { return pixel(g.realZero - 0.25 * plot.height() / fullScale * re); }
  int imag(double im) const { return pixel(g.imagZero - 0.25 * plot.height() / fullScale * im); }
};

// Takes both ends of the window, so the window must already be fitted to the number of values;
// nothing is checked here.
void drawLineCurve(QPainter& painter, const CompareWindow& window, const Edges& plot,
                   const std::vector<double>& values, auto yOf) {
  QPolygon curve;
  curve.reserve(window.span() + 1);
  for (int k = window.firstLine; k <= window.lastLine; ++k)
    curve << QPoint(window.lineX(k, plot), yOf(values[static_cast<size_t>(k)]));
  painter.drawPolyline(curve);
}

// The apex touches the point and the base lies 6 pixels below it; the apex comes again at the end
// to close the line.
void drawCursorTriangle(QPainter& painter, QPoint apex) {
  const QPoint triangle[] = {apex, apex + QPoint(3, 6), apex + QPoint(-3, 6), apex};
  painter.drawPolyline(triangle, 4);
}

// The cursor has no vertical line in this style, so a triangle marks its line on each curve. Each
// triangle has the colour of the other curve and stands out from its own.
void drawNyquist(QPainter& painter, const PlotPage& page, const CompareWindow& window,
                 const PointCurves& c, double fullScale, const QPen& measuredPen,
                 const QPen& synthesizedPen) {
  auto curve = [&](const std::vector<double>& re, const std::vector<double>& im) {
    QPolygon points;
    for (int k = window.firstLine; k <= window.lastLine; ++k)
      points << nyquistPoint(re[static_cast<size_t>(k)], im[static_cast<size_t>(k)], fullScale,
                             page.plot);
    return points;
  };
  painter.setPen(measuredPen);
  painter.drawPolyline(curve(c.measRe, c.measIm));
  painter.setPen(synthesizedPen);
  painter.drawPolyline(curve(c.synRe, c.synIm));
  const size_t k = static_cast<size_t>(window.cursorLine);
  painter.setPen(solidPen(page.color(5)));
  drawCursorTriangle(painter, nyquistPoint(c.measRe[k], c.measIm[k], fullScale, page.plot));
  painter.setPen(measuredPen);
  drawCursorTriangle(painter, nyquistPoint(c.synRe[k], c.synIm[k], fullScale, page.plot));
}

void drawClippedCurves(QPainter& painter, const PlotPage& page, int displayStyle,
                       const CompareWindow& window, const ComparePicture& picture) {
  const Edges& p = page.plot;
  const PointCurves& c = picture.curves;
  const QPen measuredPen = page.printing() ? solidPen(Qt::black) : solidPen(page.color(2));
  const QPen synthesizedPen = dottedPen(page.color(5));
  if (displayStyle == style::nyquist) {
    drawNyquist(painter, page, window, c, picture.fullScale.value, measuredPen, synthesizedPen);
    return;
  }
  const CurveScale scale{displayStyle, p, geometryOf(p), picture.fullScale.value,
                         static_cast<double>(picture.logScale.floor)};
  auto amplitude = [&](double a) { return scale.amplitude(a); };
  auto phase = [&](double d) { return scale.phase(d); };
  auto real = [&](double v) { return scale.real(v); };
  auto imag = [&](double v) { return scale.imag(v); };
  // The measured curve comes first, so the dotted synthesized one lies on top where they meet.
  const std::pair<QPen, bool> passes[] = {{measuredPen, true}, {synthesizedPen, false}};
  for (const auto& [pen, measured] : passes) {
    painter.setPen(pen);
    if (displayStyle == style::realImaginary) {
      drawLineCurve(painter, window, p, measured ? c.measRe : c.synRe, real);
      drawLineCurve(painter, window, p, measured ? c.measIm : c.synIm, imag);
    } else {
      drawLineCurve(painter, window, p, measured ? c.measAmp : c.synAmp, amplitude);
      drawLineCurve(painter, window, p, measured ? c.measPhase : c.synPhase, phase);
    }
  }
  painter.setPen(dottedPen(page.color(5)));
  const int x = window.lineX(window.cursorLine, p);
  lineTo(painter, x, p.top, x, p.bottom);
}

// The curves and the cursor, kept inside the plot: magnified, they would cross the texts
// around it.
void drawCurves(QPainter& painter, const PlotPage& page, int displayStyle,
                const CompareWindow& window, const ComparePicture& picture) {
  const Edges& p = page.plot;
  painter.save();
  // Intersecting keeps a clip that the caller has set instead of replacing it; restore() then
  // removes this one before the texts are drawn.
  painter.setClipRect(QRect(p.left, p.top, p.width(), p.height()), Qt::IntersectClip);
  drawClippedCurves(painter, page, displayStyle, window, picture);
  painter.restore();
}

// An error of 0.0123 reads "1.230%"; a missing one reads "--".
std::string errorText(const std::optional<double>& error) {
  return error ? formatText("%.3f%%", 100 * *error) : std::string("--");
}

// The measured or synthesized pair of values of the readout at line k.
std::pair<std::string, std::string> readoutValues(int displayStyle, double re, double im,
                                                  double amplitude, double phase) {
  if (displayStyle == style::linear)
    return {formatText(" A=%.3e", amplitude), formatText("Ph=%8.2f", phase)};
  // An amplitude of 0 shows dashes instead of the substitute level of −2000 dB.
  if (displayStyle == style::log)
    return {amplitude > 0 ? formatText(" A=%6.2fdB", levelOf(amplitude)) : " A=------dB",
            formatText("Ph=%8.2f", phase)};
  return {formatText("re=%.3e", re), formatText("ma=%.3e", im)};
}

void drawHeader(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                const ShownCurve& curve) {
  const Edges& p = page.plot;
  const TestIdentity& test = state.test;
  const int x = p.right + 10;
  drawTextAt(painter, page, x, p.top,
             QString::fromStdString(
                 formatText(test.text("Name:%s", "试验名:%s"), test.testLabel.c_str())));
  drawTextAt(painter, page, x, p.top + page.column(20),
             uiText(test, "Compare Result", "比较拟合结果"));
  drawTextAt(painter, page, x, p.top + page.column(40),
             QString::fromStdString(curveCaption(state, curve)));
}

void drawReadouts(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                  int displayStyle, const CompareWindow& window, const ComparePicture& picture) {
  const Edges& p = page.plot;
  const TestIdentity& test = state.test;
  const PointCurves& c = picture.curves;
  const size_t k = static_cast<size_t>(window.cursorLine);
  const int x = p.right + 10;
  auto text = [&](int dy, const std::string& value) {
    drawTextAt(painter, page, x, p.top + page.column(dy), QString::fromStdString(value));
  };
  text(70, formatText(test.text("Cursor: %d", "光标位置: %d"),
                      window.cursorLine - window.firstLine + 1));
  text(90, formatText("f=%.2f", window.cursorLine * state.spectra.frequencyStep));
  text(110, test.text("Measured", "实测值"));
  const auto measured =
      readoutValues(displayStyle, c.measRe[k], c.measIm[k], c.measAmp[k], c.measPhase[k]);
  text(130, measured.first);
  text(150, measured.second);
  text(180, test.text("Theoretical", "理论值"));
  const auto synthesized =
      readoutValues(displayStyle, c.synRe[k], c.synIm[k], c.synAmp[k], c.synPhase[k]);
  text(200, synthesized.first);
  text(220, synthesized.second);

  // The log style states its range in dB; the other styles state the value at full scale, which
  // shrinks as the zoom grows.
  if (displayStyle == style::log) {
    drawTextAt(painter, page, p.left, p.top - page.rows(20),
               QString::fromStdString(formatText(test.text("%d to %ddB", "%d 到 %ddB"),
                                                 picture.logScale.floor, picture.logScale.top)));
  } else {
    drawTextAt(painter, page, p.left, p.top - page.rows(displayStyle == style::linear ? 18 : 20),
               QString::fromStdString(formatText("%.4e", picture.fullScale.value)));
  }
  // The three phase labels belong to the amplitude baseline, the 0° line and the bottom edge, and
  // only the styles with a phase band have them.
  if (displayStyle == style::linear || displayStyle == style::log) {
    drawTextRightAligned(painter, page, p.right, p.top / 5 + 4 * p.bottom / 5 - page.rows(7),
                         QStringLiteral("180"));
    drawTextRightAligned(painter, page, p.right, 9 * p.bottom / 10 + p.top / 10 - page.rows(8),
                         QStringLiteral("0"));
    drawTextRightAligned(painter, page, p.right, p.bottom - page.rows(16), QStringLiteral("-180"));
  }
}

// The error line at (L + 90, T − 18) and the style's title after it.
void drawTopLine(QPainter& painter, const PlotPage& page, const std::string& errorLine,
                 const std::string& title) {
  const Edges& p = page.plot;
  const QString errors = QString::fromStdString(errorLine);
  const int x = p.left + page.rows(90);
  drawTextAt(painter, page, x, p.top - page.rows(18), errors);
  drawTitleAfter(painter, page, x + textWidth(painter, errors), QString::fromStdString(title));
}

}  // namespace

// Translates list selections into a point, an input counted from 1, and a matrix row. The row is
// assigned only when all checks pass; the other functions take a negative row as no curve.
ShownCurve shownCurveOf(const AnalysisState& state, const CompareSelection& selection) {
  ShownCurve curve;
  curve.pointIndex = selection.pointSelection;
  if (state.spectra.omaWay != 0) curve.pointIndex = omaPointIndex(state, selection.pointSelection);
  // With one input the list stays empty and its selection is −1, so the input is fixed at 1.
  curve.inputIndex = state.test.inputCount > 1 ? selection.inputSelection + 1 : 1;
  const int points = state.spectra.pointCount;
  const bool valid = curve.pointIndex >= 0 && curve.pointIndex < points && curve.inputIndex >= 1 &&
                     curve.inputIndex <= state.test.inputCount;
  // Rows run through all points of input 1, then those of input 2, and so on: with 20 points,
  // input 2 and point index 4 give row 24.
  const int row = points * (curve.inputIndex - 1) + curve.pointIndex;
  const int modes = state.modes.modeCount;
  // Covers what synthesizePoint reads without a check: the row itself, lineCount values along it,
  // and shape columns beyond those of the modes.
  if (valid && row < state.spectra.frfRe.rows() && row < state.fit.shapeRe.rows() &&
      modes < state.fit.shapeRe.cols() && state.spectra.frfRe.cols() >= state.spectra.lineCount)
    curve.row = row;
  return curve;
}

// Without the OMA way, and in English, the point is its index plus 1. The Chinese half-spectrum
// caption shows the point's own number text and falls back to index plus 1 when there is none.
std::string curveCaption(const AnalysisState& state, const ShownCurve& curve) {
  const TestIdentity& test = state.test;
  const bool several = test.inputCount > 1;
  const int point = curve.pointIndex + 1;
  if (state.spectra.omaWay == 0) {
    if (several)
      return formatText(test.text("FRF %d_%d", "%d_%d 频响函数"), point, curve.inputIndex);
    return formatText(test.text("FRF %d", "%d 频响函数"), point);
  }
  if (test.englishUi != 0) return formatText("Half Spectrum %d", point);
  const auto& numbers = state.groups.pointNumbers;
  const std::string number =
      curve.pointIndex >= 0 && curve.pointIndex < static_cast<int>(numbers.size())
          ? numbers[static_cast<size_t>(curve.pointIndex)]
          : formatText("%d", point);
  return several ? formatText("%s_%d 半谱", number.c_str(), curve.inputIndex)
                 : formatText("%s 半谱", number.c_str());
}

void synthesizePoint(const AnalysisState& state, int row, PointCurves& curves) {
  const Spectra& spectra = state.spectra;
  const int lines = spectra.lineCount;
  resizeCurves(curves, lines);
  const double* re = spectra.frfRe[row];
  const double* im = spectra.frfIm[row];
  for (int k = 0; k < lines; ++k) {
    curves.measRe[k] = re[k];
    curves.measIm[k] = im[k];
    curves.measAmp[k] = std::hypot(re[k], im[k]);
    // atan2 gives −180° to 180°, and 0° for a line whose two parts are zero.
    curves.measPhase[k] = std::atan2(im[k], re[k]) * degreesPerRadian;
  }
  // The record as the shape fit models it, with the fit's third residual term in column
  // modeCount + 1 when it has one and the poles above the band after it; line 0 is not
  // synthesized.
  const int modes = state.modes.modeCount;
  // The number of shape columns tells which extra terms the fit had. With 3 modes, a fifth column
  // brings the third residual term, and a sixth or more bring the poles above the band as well.
  const std::optional<ThirdResidual> third =
      state.fit.shapeRe.cols() > modes + 1 ? thirdResidualOf(state.inputs()) : std::nullopt;
  RecordSynthesis synthesis(measuredPoles(modes, state.modes.modeFrequency.data(),
                                          state.modes.modeDamping.data(), spectra),
                            spectra.frequencyStep, state.fit.shapeRe, state.fit.shapeIm, third,
                            state.fit.shapeRe.cols() > modes + 2
                                ? upperResidualPolesOf(state.inputs())
                                : std::vector<Pole>{});
  for (int first = 1; first < lines; first += RecordSynthesis::blockLines) {
    // The last block is shortened to the lines that are left, so record() does not write past the
    // end of the arrays.
    const int count = std::min(RecordSynthesis::blockLines, lines - first);
    // Must come before record(), which writes the lines set here straight into the arrays,
    // starting at line first.
    synthesis.setLines(first, count);
    synthesis.record(row, &curves.synRe[first], &curves.synIm[first]);
  }
  for (int k = 1; k < lines; ++k) {
    curves.synAmp[k] = std::hypot(curves.synRe[k], curves.synIm[k]);
    curves.synPhase[k] = std::atan2(curves.synIm[k], curves.synRe[k]) * degreesPerRadian;
  }
}

CurveErrors curveErrors(const PointCurves& curves, const Band& band) {
  ErrorSums whole, inBand;
  for (int k = 1; k <= curves.curveLength - 2; ++k) whole.add(curves, k);
  for (const int k : band.selectedLines())
    if (k >= 1 && k < curves.curveLength) inBand.add(curves, k);
  return {inBand.relative(), whole.relative()};
}

// Adds a quarter of headroom to the peak and rounds to half steps of a power of ten. Peak 7 at
// zoom 1 gives g = 8.75, q = 1, n = trunc(18.45) = 18 and a value of 9; at zoom 2, g = 4.375 and n
// = 9 give 4.5, so the curve is drawn twice as high.
FullScale fullScaleOf(double peak, double zoom) {
  FullScale scale;
  scale.g = 1.25 * peak / zoom;
  // A peak of zero, a NaN or an infinite result keeps the initial values of FullScale, as no
  // logarithm could be used.
  if (!(scale.g > 0) || !std::isfinite(scale.g)) return scale;
  // Truncation goes towards zero, so below 1 the step is the coarser power: g = 0.0375 gives e =
  // −1, q = 0.1 and n = trunc(1.7) = 1, a value of 0.05. The added 0.95 keeps n from falling to 0.
  const int e = static_cast<int>(std::trunc(std::log10(scale.g)));
  scale.q = e >= 0 ? std::pow(10.0, e) : 1 / std::pow(10.0, -e);
  scale.n = static_cast<int>(std::trunc(2 * scale.g / scale.q + 0.95));
  scale.value = 0.5 * scale.n * scale.q;
  return scale;
}

double levelOf(double amplitude) {
  return amplitude > 0 ? 20 * std::log10(amplitude) : zeroAmplitudeLevel;
}

// The top is a multiple of 20 above the highest level: 35 dB gives trunc(55 / 20) = 2, thus 40
// down to −60. Truncation towards zero leaves more room for low levels: −25 dB gives a top of 0.
LogScale logScaleOf(double maxLevel) {
  LogScale scale;
  scale.top = 20 * static_cast<int>(std::trunc((maxLevel + 20) / 20));
  scale.floor = scale.top - 100;
  return scale;
}

double partsPeak(const PointCurves& c) {
  double peak = 0;
  for (int k = 1; k < c.curveLength; ++k)
    peak = std::max({peak, std::fabs(c.measRe[k]), std::fabs(c.measIm[k]), std::fabs(c.synRe[k]),
                     std::fabs(c.synIm[k])});
  return peak;
}

double amplitudePeak(const PointCurves& c) {
  double peak = 0;
  for (int k = 0; k < c.curveLength; ++k) peak = std::max(peak, c.measAmp[k]);
  return peak;
}

// A curve of zeros, or an empty one, gives the starting value of −1000.
double maxMeasuredLevel(const PointCurves& c) {
  double level = -1000;
  for (int k = 0; k < c.curveLength; ++k) level = std::max(level, levelOf(c.measAmp[k]));
  return level;
}

// Full scale reaches the edges in each direction, so width and height stretch the curve
// separately. In a plot 400 wide and 300 high with its centre at (200, 150), half of full scale in
// both parts lands at (300, 75).
QPoint nyquistPoint(double re, double im, double fullScale, const Edges& p) {
  const int cx = p.left / 2 + p.right / 2;
  const int cy = p.top / 2 + p.bottom / 2;
  return {pixel(cx + 0.5 * p.width() / fullScale * re),
          pixel(cy - 0.5 * p.height() / fullScale * im)};
}

int nyquistHit(const PointCurves& curves, const CompareWindow& window, double zoom,
               const Edges& plot, QPoint click) {
  // The same peak and rounding as in computeComparePicture for this style; another scale would
  // place the points away from where they are drawn.
  const double fullScale = fullScaleOf(partsPeak(curves), zoom).value;
  // Half the plot's diagonal, squared: 400 × 300 gives 250000 / 4 = 62500, a reach of 250 pixels.
  // Points at or beyond it do not count, and the result is then −1. The wide type keeps the
  // squares from overflowing.
  const long long limit = (static_cast<long long>(plot.width()) * plot.width() +
                           static_cast<long long>(plot.height()) * plot.height()) /
                          4;
  long long nearest = limit;
  int hit = -1;
  // Both limits keep the index inside the curves even if the window reaches further; an empty
  // curve leaves nothing to search.
  const int last = std::min(window.lastLine, curves.curveLength - 1);
  for (const auto* parts : {&curves.measRe, &curves.synRe}) {
    const auto& re = *parts;
    const auto& im = parts == &curves.measRe ? curves.measIm : curves.synIm;
    for (int k = std::max(window.firstLine, 0); k <= last; ++k) {
      const QPoint point =
          nyquistPoint(re[static_cast<size_t>(k)], im[static_cast<size_t>(k)], fullScale, plot);
      const long long dx = point.x() - click.x(), dy = point.y() - click.y();
      // The strict comparison keeps the first of equally near points, so the measured curve goes
      // before the synthesized one and lower lines before higher ones.
      if (dx * dx + dy * dy < nearest) {
        nearest = dx * dx + dy * dy;
        hit = k;
      }
    }
  }
  return hit;
}

// The first two returns leave drawn unset, and drawComparePage then draws nothing at all. The
// scales depend on the curves and the zoom, so they come last.
ComparePicture computeComparePicture(const AnalysisState& state, const CompareSelection& selection,
                                     CompareWindow& window) {
  ComparePicture picture;
  if (state.flags.resultsReady == 0 || state.modes.modeCount == 0) return picture;
  if (!window.fitTo(state.spectra.lineCount)) return picture;
  // Set before the row is checked, because a missing curve still gets a page, with a message in
  // place of the curves.
  picture.drawn = true;
  picture.curve = shownCurveOf(state, selection);
  if (picture.curve.row < 0) {
    resizeCurves(picture.curves, state.spectra.lineCount);
    return picture;
  }
  synthesizePoint(state, picture.curve.row, picture.curves);
  picture.errors = curveErrors(picture.curves, state.band);
  // The linear style scales by amplitude, the others by the largest real or imaginary part. The
  // log style draws with logScale instead, which the zoom does not affect.
  const double peak = selection.displayStyle == style::linear ? amplitudePeak(picture.curves)
                                                              : partsPeak(picture.curves);
  picture.fullScale = fullScaleOf(peak, window.zoom);
  picture.logScale = logScaleOf(maxMeasuredLevel(picture.curves));
  return picture;
}

std::string compareTitle(const AnalysisState& state, int displayStyle,
                         const CompareWindow& window) {
  const TestIdentity& test = state.test;
  switch (displayStyle) {
    case style::linear:
      return test.text("Linear Amplitude & Phase", "线性幅值和相位");
    case style::log:
      return test.text("Log Amplitude & Phase", "对数幅值和相位");
    case style::realImaginary:
      return test.text("Real & Imaginary", "实部和虚部");
    default:
      // The title states the frequency range, since the Nyquist page has no frequency axis to show
      // it.
      return formatText(
          test.text("Nyquist Graph(%.2fHz to %.2fHz)", "奈奎斯特图 (%.2fHz 到 %.2fHz)"),
          window.firstLine * state.spectra.frequencyStep,
          window.lastLine * state.spectra.frequencyStep);
  }
}

std::string pointErrorLine(const AnalysisState& state, const CurveErrors& errors) {
  const std::string f = errorText(errors.errorF), t = errorText(errors.errorT);
  if (state.test.englishUi != 0)
    return "This point  fitting error(f) is " + f + " and  fitting error(t) is " + t;
  return "本点 频域吻合误差" + f + " 时域吻合误差" + t;
}

void drawCompareFooter(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                       std::time_t now, const char* english, const char* chinese) {
  const Edges& p = page.plot;
  drawTextAt(painter, page, p.left + 4, p.bottom + page.rows(40),
             QString::fromStdString(footerDateLine(state.test.englishUi, now)));
  drawTextAt(painter, page, p.left + 50, p.bottom + page.rows(65),
             uiText(state.test, english, chinese));
  drawFooterIcon(painter, page, p.left + 5, p.bottom + page.rows(65));
}

// Draws from back to front, in an order that matters: fill, frame, axis and grid, curves, texts.
// The painter's state is saved around all of it, as the helpers change pens freely.
void drawComparePage(QPainter& painter, const Edges& client, PlotTarget target,
                     const PlotLook& look, const AnalysisState& state,
                     const CompareSelection& selection, const CompareWindow& window,
                     const ComparePicture& picture, std::time_t now, int deviceHeight) {
  if (!picture.drawn) return;
  painter.save();
  PlotPage page = preparePlotPage(painter, client, target, look, deviceHeight);
  fitTextColumn(page, painter, compareColumnEnd);
  const Edges& p = page.plot;
  const int displayStyle = selection.displayStyle;
  drawHeader(painter, page, state, picture.curve);
  painter.fillRect(p.left, p.top, p.width(), p.height(), page.plotFill());
  painter.setPen(solidPen(page.color(3)));
  // One less in each direction, because an outline one pixel wide covers one pixel more than the
  // rectangle's size.
  painter.drawRect(p.left, p.top, p.width() - 1, p.height() - 1);
  if (displayStyle != style::nyquist) {
    const CompareGeometry g = geometryOf(p);
    // The axis lies on the middle line between the real and imaginary halves, or on the amplitude
    // baseline in the two amplitude styles.
    drawFrequencyAxis(painter, page, window.firstLine * state.spectra.frequencyStep,
                      window.lastLine * state.spectra.frequencyStep, AxisStyle::compare,
                      displayStyle == style::realImaginary ? g.middle : g.ya);
  }
  drawGrid(painter, page, displayStyle);
  // Without a row the errors were not computed either, so the top line shows "--" for both.
  if (picture.curve.row >= 0) {
    drawCurves(painter, page, displayStyle, window, picture);
    drawReadouts(painter, page, state, displayStyle, window, picture);
  } else {
    drawTextAt(painter, page, p.left + 10, p.top + 10,
               uiText(state.test, "The data hold no curve of this point and input.",
                      "数据中没有该测点和输入的曲线。"));
  }
  drawTopLine(painter, page, pointErrorLine(state, picture.errors),
              compareTitle(state, displayStyle, window));
  if (page.paged()) {
    drawCompareFooter(painter, page, state, now, "ZELM Compare Fitting Result",
                      "ZELM 比较拟合结果");
  } else {
    drawScreenIcon(painter, page, compareColumnEnd);
  }
  // Comes last because it inverts the pixels already drawn, curves included. Prints and pictures
  // leave out the strip of a drag in progress.
  if (target == PlotTarget::screen) invertRegion(painter, window.dragStrip(p));
  painter.restore();
}

}  // namespace zor
