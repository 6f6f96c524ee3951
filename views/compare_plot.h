#pragma once
// The compare view's picture: for one point and input, the measured curve against the curve
// synthesized from the mode list, in four display styles, with the two fitting errors of
// that point.
//
// The synthesized curve is the record the shape fit models (analysis/modal_model.h), from the
// row's modal constants and residual terms in the fit; line 0 is not synthesized (0).
// Amplitudes are |H|, phases atan2 in degrees.
//
// Errors of the point (fractions): √(Σ|Hs − Hm|²/Σ|Hm|²), over lines 1 … N − 2 (t) and
// over the band's lines (f); undefined when the measured sum is 0.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "views/compare_window.h"
#include "views/plot_page.h"

class QPainter;

namespace zor {

class Band;
struct AnalysisState;

namespace style {
inline constexpr int linear = 0;
inline constexpr int log = 1;
inline constexpr int realImaginary = 2;
inline constexpr int nyquist = 3;
inline constexpr int stabilization = 4;  // the stabilization page instead of a comparison
}  // namespace style

// What the compare parameter panel chose: the display style and the selection indices of
// its point and input lists (−1: nothing selected).
struct CompareSelection {
  int displayStyle = style::log;
  int pointSelection = 0;
  int inputSelection = 0;
};

// The curve the selection names: the point (row within an input), the input counted from
// 1, and the row of the spectra and shapes; row −1 when the data hold no such curve.
struct ShownCurve {
  int pointIndex = 0;
  int inputIndex = 1;
  int row = -1;
};
ShownCurve shownCurveOf(const AnalysisState& state, const CompareSelection& selection);
// The header's line of the curve: "FRF 3", "FRF 3_2", "Half Spectrum 3" (English), the OMA
// way's Chinese texts naming the point's own number.
std::string curveCaption(const AnalysisState& state, const ShownCurve& curve);

struct PointCurves {
  int curveLength = 0;
  std::vector<double> measRe, measIm, measAmp, measPhase;
  std::vector<double> synRe, synIm, synAmp, synPhase;
};

// The measured and synthesized curves of row over every line; the arrays grow with the
// line count.
void synthesizePoint(const AnalysisState& state, int row, PointCurves& curves);

struct CurveErrors {
  std::optional<double> errorF;
  std::optional<double> errorT;
};
CurveErrors curveErrors(const PointCurves& curves, const Band& band);

// The value at the plot's edge from a peak p: g = 1.25·p/zoom, q = 10^trunc(log10 g),
// n = trunc(2g/q + 0.95), value = n·q/2. A peak of 0 gives 1.
struct FullScale {
  double g = 0;
  double q = 1;
  int n = 2;
  double value = 1;
};
FullScale fullScaleOf(double peak, double zoom);

// 20·log10 of an amplitude, −2000 for 0.
double levelOf(double amplitude);
// The log style's 100 dB: top = 20·trunc((dmax + 20)/20), floor = top − 100.
struct LogScale {
  int top = 0;
  int floor = -100;
};
LogScale logScaleOf(double maxLevel);

// The peak of the Nyquist and real/imaginary styles: the largest magnitude of a real or
// imaginary part, measured or synthesized, over lines 1 … N − 1.
double partsPeak(const PointCurves& curves);
// The peak of the linear style: the largest measured amplitude over all lines.
double amplitudePeak(const PointCurves& curves);
double maxMeasuredLevel(const PointCurves& curves);

// Where line k of the curves lies in the Nyquist style.
QPoint nyquistPoint(double re, double im, double fullScale, const Edges& plot);
// The line of the drawn Nyquist point nearest to the click (measured points first, then
// synthesized, of the window's lines; a tie keeps the earlier), only within a squared
// distance below (W² + H²)/4; −1 when none is.
int nyquistHit(const PointCurves& curves, const CompareWindow& window, double zoom,
               const Edges& plot, QPoint click);

// Everything the picture shows, computed from the state for a window: the curve, its
// synthesis, the errors and the scales.
struct ComparePicture {
  bool drawn = false;  // results and modes exist
  ShownCurve curve;
  PointCurves curves;
  CurveErrors errors;
  FullScale fullScale;
  LogScale logScale;
};
ComparePicture computeComparePicture(const AnalysisState& state, const CompareSelection& selection,
                                     CompareWindow& window);

// The style's title, shown on the line above the plot.
std::string compareTitle(const AnalysisState& state, int displayStyle, const CompareWindow& window);
// "This point  fitting error(f) is 1.234% and  fitting error(t) is 2.345%" ("--" for an
// undefined error).
std::string pointErrorLine(const AnalysisState& state, const CurveErrors& errors);

// The offset below the plot's top of the last read-out right of the plot.
inline constexpr int compareColumnEnd = 220;

// Draws the comparison (the stabilization page is drawStabilizationPage). Nothing at all
// without results or modes.
void drawComparePage(QPainter& painter, const Edges& client, PlotTarget target,
                     const PlotLook& look, const AnalysisState& state,
                     const CompareSelection& selection, const CompareWindow& window,
                     const ComparePicture& picture, std::time_t now, int deviceHeight = 0);

// The footer of the compare view's printed pages and pictures, with the page's title.
void drawCompareFooter(QPainter& painter, const PlotPage& page, const AnalysisState& state,
                       std::time_t now, const char* english, const char* chinese);

}  // namespace zor
