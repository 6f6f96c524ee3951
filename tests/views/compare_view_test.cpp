// The compare view: synthesis and errors of a point against the shape fit's model, the
// scales, the window under the mouse and the keys, the curve a selection names.

#include <QComboBox>
#include <QTest>
#include <cmath>
#include <complex>

#include "analysis/mode_shapes.h"
#include "analysis/shape_fit.h"
#include "support/test_support.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"
#include "views/compare_plot.h"
#include "views/czorview.h"
#include "views/view_fixture.h"

namespace zor {
namespace {

using testing::dragLeft;
using testing::nearRelative;
using testing::sendMouse;

// The errors of a row from the shape fit's residual spectra: the model's own reference.
CurveErrors residualErrors(const AnalysisState& state, int row) {
  auto ratio = [&](auto lines) {
    double error = 0, measured = 0;
    for (int k : lines) {
      const double hr = state.spectra.frfRe[row][k], hi = state.spectra.frfIm[row][k];
      const double er = state.fit.residualRe[row][k], ei = state.fit.residualIm[row][k];
      error += er * er + ei * ei;
      measured += hr * hr + hi * hi;
    }
    return std::sqrt(error / measured);
  };
  std::vector<int> whole;
  for (int k = 1; k <= state.spectra.lineCount - 2; ++k) whole.push_back(k);
  const auto band = state.band.selectedLines();
  return {ratio(std::vector<int>(band.begin(), band.end())), ratio(whole)};
}

// The plate analysed once for the suite, held by an analysis view as the window holds it.
class PlateCompareTest : public testing::GuiTest {
 protected:
  static void SetUpTestSuite() {
    testing::application();
    analysis = new CZORView;
    ok = testing::analysePlate(analysis->editableState(), host);
    state = &analysis->editableState();
  }
  static void TearDownTestSuite() {
    delete analysis;
    analysis = nullptr;
  }
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(ok);
  }
  static inline CZORView* analysis = nullptr;
  static inline AnalysisState* state = nullptr;
  static inline HostContext host;
  static inline bool ok = false;
};

TEST_F(PlateCompareTest, PointErrorsAndCurvesAreThoseOfTheShapeFit) {
  ASSERT_GT(state->modes.modeCount, 0);
  const int points = state->spectra.pointCount;
  const std::pair<int, int> curvesShown[] = {{0, 1}, {12, 1}, {37, 2}, {59, 2}};
  for (const auto& [point, input] : curvesShown) {
    SCOPED_TRACE(point);
    const ShownCurve curve = shownCurveOf(*state, {style::log, point, input - 1});
    ASSERT_EQ(curve.row, points * (input - 1) + point);
    PointCurves curves;
    synthesizePoint(*state, curve.row, curves);
    const CurveErrors errors = curveErrors(curves, state->band);
    const CurveErrors reference = residualErrors(*state, curve.row);
    ASSERT_TRUE(errors.errorF && errors.errorT);
    EXPECT_TRUE(nearRelative(*errors.errorF, *reference.errorF, 1e-9));
    EXPECT_TRUE(nearRelative(*errors.errorT, *reference.errorT, 1e-9));
    for (int k : {1, 50, 200, 1023}) {
      const double re = state->spectra.frfRe[curve.row][k] - state->fit.residualRe[curve.row][k];
      const double im = state->spectra.frfIm[curve.row][k] - state->fit.residualIm[curve.row][k];
      EXPECT_TRUE(nearRelative(curves.synRe[k], re, 1e-9, std::hypot(re, im)));
      EXPECT_TRUE(nearRelative(curves.synIm[k], im, 1e-9, std::hypot(re, im)));
    }
    EXPECT_EQ(curves.synRe[0], 0);
    EXPECT_EQ(curves.synAmp[0], 0);
  }
}

TEST_F(PlateCompareTest, ViewTakesItsWindowFromTheBandAndShowsThePanelsChoice) {
  CCMPPara panel;
  CCMPView view;
  view.optimizationView = analysis;
  view.parameterPanel = &panel;
  panel.compareView = &view;
  panel.initialUpdate(host);
  const std::vector<int> band(state->band.selectedLines().begin(),
                              state->band.selectedLines().end());
  state->band.clear();
  toggleBand(*state, 99, 300);
  view.resize(900, 500);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  view.repaint();
  EXPECT_EQ(view.window().firstLine, 100);
  EXPECT_EQ(view.window().lastLine, 300);
  EXPECT_EQ(view.window().cursorLine, 200);
  ASSERT_TRUE(view.picture().drawn);
  EXPECT_EQ(view.picture().curve.row, 0);

  panel.pointList()->setCurrentIndex(4);
  panel.inputList()->setCurrentIndex(1);
  view.repaint();
  EXPECT_EQ(view.picture().curve.row, 60 + 4);
  EXPECT_EQ(curveCaption(*state, view.picture().curve), "FRF 5_2");
  state->band.clear();
  toggleBand(*state, band.front() - 1, band.back());
}

TEST(CompareViewPane, WithoutResultsThePaneStaysPlain) {
  testing::application();
  CZORView analysis;  // loaded nothing yet
  CCMPView view;
  view.optimizationView = &analysis;
  view.resize(400, 300);
  const QImage shown = view.grab().toImage();
  const QRgb plain = view.palette().color(view.backgroundRole()).rgb();
  for (const QPoint at : {QPoint(5, 5), QPoint(200, 150), QPoint(395, 295)})
    EXPECT_EQ(shown.pixel(at), plain) << at.x();
}

TEST(CompareScales, FullScaleAndLogScaleOfTheExamples) {
  const FullScale linear = fullScaleOf(3.1, 1);
  EXPECT_DOUBLE_EQ(linear.g, 3.875);
  EXPECT_DOUBLE_EQ(linear.q, 1);
  EXPECT_EQ(linear.n, 8);
  EXPECT_DOUBLE_EQ(linear.value, 4);
  EXPECT_DOUBLE_EQ(fullScaleOf(0.031, 1).q, 0.1);  // trunc(log10 0.03875) = −1
  EXPECT_DOUBLE_EQ(fullScaleOf(0.031, 1).value, 0.05);
  EXPECT_DOUBLE_EQ(fullScaleOf(3.1, 1.1 * 1.1).value, 3.5);
  EXPECT_DOUBLE_EQ(fullScaleOf(0, 1).value, 1);  // a curve of zeros
  const struct {
    double peak;
    int floor, top;
  } levels[] = {{37, -60, 40}, {-15, -100, 0}, {0, -80, 20}, {-1000, -1080, -980}};
  for (const auto& c : levels) {
    const LogScale scale = logScaleOf(c.peak);
    EXPECT_EQ(scale.floor, c.floor) << c.peak;
    EXPECT_EQ(scale.top, c.top) << c.peak;
  }
  EXPECT_EQ(levelOf(0), -2000);
  EXPECT_DOUBLE_EQ(levelOf(100), 40);
}

TEST(CompareErrors, ZeroMeasuredEnergyShowsTheErrorAsDashes) {
  AnalysisState state;
  testing::fillFlatState(state);
  state.spectra.frfRe.zero();
  state.modes.modeCount = 1;
  state.modes.modeFrequency[0] = 100;
  state.modes.modeDamping[0] = 0.01;
  state.fit.shapeRe[0][0] = 1;
  PointCurves curves;
  synthesizePoint(state, 0, curves);
  const CurveErrors errors = curveErrors(curves, state.band);
  EXPECT_FALSE(errors.errorF.has_value());
  EXPECT_FALSE(errors.errorT.has_value());
  EXPECT_EQ(pointErrorLine(state, errors),
            "This point  fitting error(f) is -- and  fitting error(t) is --");
  state.test.englishUi = 0;
  EXPECT_EQ(pointErrorLine(state, {0.01234, std::nullopt}),
            "本点 频域吻合误差1.234% 时域吻合误差--");
}

TEST(CompareSynthesis, CurvesLongerThanTheOldArraysGrowThem) {
  AnalysisState state;
  testing::fillFlatState(state, 40001);
  state.modes.modeCount = 1;
  state.modes.modeFrequency[0] = 15000;
  state.modes.modeDamping[0] = 0.02;
  state.fit.shapeRe[0][0] = 2;
  PointCurves curves;
  synthesizePoint(state, 0, curves);
  ASSERT_EQ(curves.curveLength, 40001);
  ASSERT_EQ(curves.synAmp.size(), 40001u);
  EXPECT_GT(curves.synAmp[30000], curves.synAmp[39999]);  // the mode's peak at line 30000
  EXPECT_DOUBLE_EQ(curves.measAmp[40000], 1);
}

// The compare view draws the fit's own model: with half spectra each pole with its sampling
// images, which near the Nyquist frequency differ from the FRF form.
TEST(CompareSynthesis, DrawsTheModelOfTheFit) {
  AnalysisState state;
  testing::fillFlatState(state);
  state.modes.modeCount = 1;
  state.modes.modeFrequency[0] = 0.8 * state.spectra.maxFrequency;
  state.modes.modeDamping[0] = 0.02;
  state.fit.shapeRe[0][0] = 2;
  state.fit.shapeIm[0][0] = -1;
  for (const bool half : {false, true}) {
    state.spectra.omaWay = half ? 1 : 0;
    PointCurves curves;
    synthesizePoint(state, 0, curves);
    for (const int k : {1, state.spectra.lineCount / 2, state.spectra.lineCount - 1}) {
      const std::complex<double> model =
          modelValue(state.inputs(), 1, state.modes.modeFrequency.data(),
                     state.modes.modeDamping.data(), state.fit.shapeRe, state.fit.shapeIm, 0, k);
      EXPECT_NEAR(curves.synRe[k], model.real(), 1e-9 * std::abs(model)) << half << " " << k;
      EXPECT_NEAR(curves.synIm[k], model.imag(), 1e-9 * std::abs(model)) << half << " " << k;
    }
  }
}

// The compare view's curve is the record the fit models: measured minus it is the fit's
// residual spectrum, to the last bit with only b and j·a/K, within rounding with the third
// residual term or the poles above the band.
TEST(CompareSynthesis, MeasuredMinusTheCurveIsTheFitsResidual) {
  AnalysisState state;
  HostContext host;
  ASSERT_TRUE(testing::analysePlate(state, host));
  ASSERT_GT(state.modes.modeCount, 0);
  HeadlessUi ui(nullptr);
  for (const int third : {0, 1})
    for (const int upper : {0, 2}) {
      SCOPED_TRACE(::testing::Message() << "third " << third << ", upper " << upper);
      state.settings.responseResidual = third;
      state.settings.upperResidualPoles = upper;
      ASSERT_TRUE(fitShapes(state.inputs(), state.modes.modeCount, state.modes.modeFrequency.data(),
                            state.modes.modeDamping.data(), state.fit, currentShapes(state.fit),
                            ui));
      for (int row = 0; row < state.inputs().rowCount(); ++row) {
        PointCurves curves;
        synthesizePoint(state, row, curves);
        for (int k = 1; k < state.spectra.lineCount; ++k) {
          const double re = state.spectra.frfRe[row][k] - curves.synRe[k];
          const double im = state.spectra.frfIm[row][k] - curves.synIm[k];
          if (third == 0 && upper == 0) {
            ASSERT_EQ(re, state.fit.residualRe[row][k]) << row << " " << k;
            ASSERT_EQ(im, state.fit.residualIm[row][k]) << row << " " << k;
          } else {
            const double scale = 1e-12 * (std::abs(curves.synRe[k]) + std::abs(curves.synIm[k]) +
                                          std::abs(state.spectra.frfRe[row][k]) +
                                          std::abs(state.spectra.frfIm[row][k]));
            ASSERT_NEAR(re, state.fit.residualRe[row][k], scale) << row << " " << k;
            ASSERT_NEAR(im, state.fit.residualIm[row][k], scale) << row << " " << k;
          }
        }
      }
    }
}

TEST(CompareSelectionRows, OmaPointsAreFoundByTheirNumbers) {
  AnalysisState state;
  testing::fillFlatState(state);
  state.spectra.omaWay = 1;
  state.spectra.pointCount = 1;
  state.groups.pointNumbers = {"7"};
  state.modes.modeCount = 1;
  // The selection of point 7 (index 6) is the first grouped point.
  ShownCurve curve = shownCurveOf(state, {style::log, 6, 0});
  EXPECT_EQ(curve.pointIndex, 0);
  EXPECT_EQ(curve.row, 0);
  EXPECT_EQ(curveCaption(state, curve), "Half Spectrum 1");
  state.test.englishUi = 0;
  EXPECT_EQ(curveCaption(state, curve), "7 半谱");
  // No point has the number 3: the selection stays, and names no curve of the data.
  curve = shownCurveOf(state, {style::log, 2, 0});
  EXPECT_EQ(curve.pointIndex, 2);
  EXPECT_EQ(curve.row, -1);
  EXPECT_EQ(shownCurveOf(state, {style::log, -1, 0}).row, -1);  // nothing selected
}

TEST(CompareWindowMoves, BandDragWheelKeysAndResets) {
  Band band;
  ASSERT_TRUE(band.reset(1025));
  CompareWindow window;
  window.takeBand(band, 1025);  // no flagged line: the initial window stays
  EXPECT_EQ(window.firstLine, 0);
  EXPECT_EQ(window.lastLine, 513);
  band.toggle(99, 300);
  window.takeBand(band, 1025);
  EXPECT_EQ(window.firstLine, 100);
  EXPECT_EQ(window.lastLine, 300);
  EXPECT_EQ(window.cursorLine, 200);
  band.toggle(399, 500);
  window.takeBand(band, 1025);  // taken once: the user's window is kept
  EXPECT_EQ(window.lastLine, 300);

  // A drag begins at the first move away from the window's first line.
  window.dragTo(0);
  EXPECT_EQ(window.dragStart, 0);
  window.dragTo(20);
  window.dragTo(30);
  EXPECT_EQ(window.dragStart, 20);
  window.release();  // 10 lines: no zoom, the drag ends
  EXPECT_EQ(window.firstLine, 100);
  EXPECT_EQ(window.dragStart, 0);
  window.dragTo(20);
  window.dragTo(9);
  window.release();  // 11 lines, right to left
  EXPECT_EQ(window.firstLine, 109);
  EXPECT_EQ(window.lastLine, 120);
  EXPECT_EQ(window.cursorLine, 120 / 2 + 109 / 2);

  window.wheel(-10 * 120);
  EXPECT_EQ(window.cursorLine, 109);
  window.wheel(3 * 120);
  EXPECT_EQ(window.cursorLine, 112);
  window.stepCursor(10);
  window.stepCursor(10);
  EXPECT_EQ(window.cursorLine, 132);  // the keys may leave the window…
  ASSERT_TRUE(window.fitTo(1025));
  EXPECT_EQ(window.cursorLine, 120);  // …until the next draw
  window.wholeSpectrum(1025);
  EXPECT_EQ(window.firstLine, 1);
  EXPECT_EQ(window.lastLine, 1024);
  EXPECT_EQ(window.cursorLine, 512);
  // A shorter data set pulls the window in.
  ASSERT_TRUE(window.fitTo(257));
  EXPECT_EQ(window.lastLine, 256);
  EXPECT_EQ(window.cursorLine, 256);
  EXPECT_FALSE(window.fitTo(1));
}

TEST(CompareNyquist, ClickTakesTheNearestDrawnPoint) {
  PointCurves curves;
  curves.curveLength = 4;
  curves.measRe = {0, 1, 0, -1};
  curves.measIm = {0, 0, 1, 0};
  curves.synRe = {0, 0.9, 0.1, -0.5};
  curves.synIm = {0, 0, 0.9, -0.5};
  CompareWindow window;
  window.firstLine = 1;
  window.lastLine = 3;
  const Edges plot{20, 20, 420, 420};
  const double fullScale = fullScaleOf(1, 1).value;  // 1.25 → n = 3, 1.5
  EXPECT_DOUBLE_EQ(fullScale, 1.5);
  const QPoint measured2 = nyquistPoint(0, 1, fullScale, plot);
  EXPECT_EQ(nyquistHit(curves, window, 1, plot, measured2 + QPoint(2, 1)), 2);
  const QPoint synthesized3 = nyquistPoint(-0.5, -0.5, fullScale, plot);
  EXPECT_EQ(nyquistHit(curves, window, 1, plot, synthesized3), 3);
  EXPECT_EQ(nyquistHit(curves, window, 1, plot, {2000, 2000}), -1);  // too far from all
}

TEST_F(PlateCompareTest, MouseAndKeysMoveTheViewsWindow) {
  CCMPView view;
  view.optimizationView = analysis;
  view.resize(1024 + 140, 400);  // the window's lines over 1024 units
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  view.repaint();
  ASSERT_EQ(view.window().firstLine, 1);
  ASSERT_EQ(view.window().lastLine, 1023);
  // Line k of the window 1 … 1023 lies at x = 20 + ⌊(k − 1)·1024/1022⌋.
  auto x = [](int offset) { return 20 + offset * 1024 / 1022 + 1; };
  sendMouse(&view, QEvent::MouseButtonPress, {x(99), 100}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view.window().cursorLine, 100);
  sendMouse(&view, QEvent::MouseMove, {x(99), 100}, Qt::NoButton, Qt::LeftButton);
  sendMouse(&view, QEvent::MouseMove, {x(199), 100}, Qt::NoButton, Qt::LeftButton);
  view.repaint();  // the dragged strip is drawn inverted
  sendMouse(&view, QEvent::MouseButtonRelease, {x(199), 100}, Qt::LeftButton);
  EXPECT_EQ(view.window().firstLine, 100);
  EXPECT_EQ(view.window().lastLine, 200);
  QTest::keyClick(&view, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(view.window().zoom, 1.1);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.window().cursorLine, 151);
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(view.window().firstLine, 1);
  EXPECT_EQ(view.window().lastLine, 1024);
  QWheelEvent wheel(QPointF(300, 100), QPointF(view.mapToGlobal(QPoint(300, 100))), QPoint(),
                    QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&view, &wheel);
  EXPECT_EQ(view.window().cursorLine, 510);
  sendMouse(&view, QEvent::MouseButtonPress, {300, 100}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(view.window().lastLine, 1024);
}

}  // namespace
}  // namespace zor
