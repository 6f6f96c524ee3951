// The analysis view: its geometry, the band and threshold under the mouse, its picture, and
// the closing of a window that loaded nothing.

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "shell/cautpara.h"
#include "shell/czorfrm.h"
#include "shell/document_template.h"
#include "views/analysis_plot.h"
#include "views/ccmpview.h"
#include "views/czorview.h"
#include "views/picture_export.h"
#include "views/view_fixture.h"

namespace zor {
namespace {

using testing::dragLeft;
using testing::sendMouse;

TEST(AnalysisGeometry, ThresholdAndLinesOnThePlot) {
  const Edges plot{20, 20, 1044, 420};  // W = 1024, H = 400
  // The default threshold lies at 80.75 % of the height above the bottom edge.
  EXPECT_EQ(thresholdY(0.85, plot), static_cast<int>(420 - 0.8075 * 400));
  EXPECT_EQ(thresholdY(1.0, plot), 420 - 380);
  EXPECT_DOUBLE_EQ(thresholdAtY(420 - 190, plot), 0.5);
  EXPECT_DOUBLE_EQ(thresholdAtY(plot.top, plot), 1.0);  // above 1 is held at 1
  EXPECT_DOUBLE_EQ(thresholdAtY(plot.bottom + 30, plot), 0.0);
  for (int line : {0, 1, 100, 1023, 1024})
    EXPECT_EQ(lineAtX(lineX(line, 1025, plot), 1025, plot), line);
  EXPECT_EQ(lineX(512, 1025, plot), 20 + 512);
  // The summary spectrum: 100 level units over the height, the highest 5 % below the top.
  const std::vector<double> values = {0, std::exp(2.0), std::exp(10.0)};  // levels −4000, 10, 50
  const double base = summaryBase(values, 0, 2);
  EXPECT_DOUBLE_EQ(base, 50 - 95);
  EXPECT_EQ(summaryY(summaryLevel(values[2]), base, plot), 420 - 380);
  EXPECT_EQ(summaryY(summaryLevel(values[0]), base, plot), 420);
  // The band overhangs the plot's top by 4 units.
  EXPECT_EQ(bandStrip(100, 200, 1025, plot), QRect(QPoint(120, 16), QPoint(219, 419)));
}

// A controller whose stage is always running, and that runs nothing.
class RunningStage : public ViewController {
 public:
  bool start() override { return true; }
  void runPipeline() override {}
  bool stageRunning() const override { return true; }
  void shutDown() override {}
};

// A view of 1025 lines whose plot is 1024 units wide: line k lies at x = 20 + k.
class AnalysisViewTest : public testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    panel = std::make_unique<CAUTPARA>();
    panel->initialUpdate(1);
    view = std::make_unique<CZORView>();
    view->controlPanel = panel.get();
    view->resize(1024 + 140, 400);
    testing::fillFlatState(view->editableState());
  }
  AnalysisState& state() { return view->editableState(); }
  QPoint at(int line, int y = 200) const { return {20 + line, y}; }
  std::vector<int> selected() const {
    const auto lines = view->state().band.selectedLines();
    return {lines.begin(), lines.end()};
  }
  static std::vector<int> range(int first, int last) {
    std::vector<int> lines;
    for (int k = first; k <= last; ++k) lines.push_back(k);
    return lines;
  }

  std::unique_ptr<CAUTPARA> panel;
  std::unique_ptr<CZORView> view;
};

TEST_F(AnalysisViewTest, DragsToggleTheDraggedLinesInEitherDirection) {
  dragLeft(view.get(), at(100), at(200));
  dragLeft(view.get(), at(150), at(200));
  EXPECT_EQ(selected(), range(101, 150));
  state().band.clear();
  dragLeft(view.get(), at(200), at(100));
  EXPECT_EQ(selected(), range(101, 200));
  EXPECT_EQ(panel->controlText(control::progressText),
            QStringLiteral("\nChoose frequency district for analysis please!"));
}

TEST_F(AnalysisViewTest, ReleaseTrimsTheEndsOfTheSpectrum) {
  // N = 1025: j0 = 1015, j1 = 8.
  dragLeft(view.get(), at(1010), at(1020));
  EXPECT_EQ(selected(), range(1011, 1020));
  state().band.clear();
  dragLeft(view.get(), at(1017), at(1023));
  EXPECT_TRUE(selected().empty());
  dragLeft(view.get(), at(1), at(6));
  EXPECT_TRUE(selected().empty());
}

TEST_F(AnalysisViewTest, RightButtonTakesEveryLineButTheEndsAndTheShapesGoStale) {
  state().modes.modeCount = 1;
  state().flags.shapesCurrent = 1;
  sendMouse(view.get(), QEvent::MouseButtonPress, at(300), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(selected(), range(1, 1023));
  EXPECT_EQ(state().flags.shapesCurrent, 0);
  EXPECT_EQ(panel->controlText(control::progressText),
            QStringLiteral("\nChoose frequency district for analysis please!"));
}

TEST_F(AnalysisViewTest, APressOutsideThePlotOrOnAnEndLineBeginsNoBand) {
  dragLeft(view.get(), {5, 200}, at(300));
  EXPECT_TRUE(selected().empty());
  dragLeft(view.get(), at(0), at(300));
  EXPECT_TRUE(selected().empty());
}

TEST_F(AnalysisViewTest, ThresholdIsGrabbedByHoveringAndDraggedWithinZeroToOne) {
  const Edges plot = screenPlotRect(view->width(), view->height());
  const int y = thresholdY(0.85, plot);
  // With the button already held the move drags the band instead of grabbing the line.
  sendMouse(view.get(), QEvent::MouseButtonPress, at(100), Qt::LeftButton, Qt::LeftButton);
  sendMouse(view.get(), QEvent::MouseMove, at(120, y), Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(view->interaction().thresholdGrab);
  sendMouse(view.get(), QEvent::MouseButtonRelease, at(120, y), Qt::LeftButton);
  EXPECT_EQ(selected(), range(101, 120));

  sendMouse(view.get(), QEvent::MouseMove, at(300, y + 2));
  EXPECT_TRUE(view->interaction().thresholdGrab);
  EXPECT_EQ(view->interaction().grabX, 320);
  EXPECT_EQ(view->cursor().shape(), Qt::SizeVerCursor);
  sendMouse(view.get(), QEvent::MouseButtonPress, at(300, y), Qt::LeftButton, Qt::LeftButton);
  sendMouse(view.get(), QEvent::MouseMove, at(310, plot.top), Qt::NoButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(state().settings.mifThreshold, 1.0);
  sendMouse(view.get(), QEvent::MouseMove, at(310, plot.bottom - 19), Qt::NoButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(state().settings.mifThreshold, 19 / (0.95 * plot.height()));
  sendMouse(view.get(), QEvent::MouseButtonRelease, at(310, plot.bottom - 19), Qt::LeftButton);
  EXPECT_EQ(selected(), range(101, 120));  // the threshold drag toggled no line
  // Leaving the line without a button lets it go.
  sendMouse(view.get(), QEvent::MouseMove, at(310, 30));
  EXPECT_FALSE(view->interaction().thresholdGrab);
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// The wheel zooms about the mouse, the drags then work in the zoomed lines, Shift and the
// arrows move them, Escape shows the whole spectrum again.
TEST_F(AnalysisViewTest, TheWheelZoomsAboutTheMouseAndTheBandFollowsTheZoomedLines) {
  const Edges plot = screenPlotRect(view->width(), view->height());
  auto wheel = [&](QPoint at, int notches, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, keys, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &event);
  };
  EXPECT_EQ(view->shownLines().first, 0);
  EXPECT_EQ(view->shownLines().last, 1024);
  wheel(at(600), 3);
  for (int x = plot.left; x < plot.right; ++x) {
    const int line = lineAtX(x, view->shownLines(), plot);
    ASSERT_TRUE(lineX(line, view->shownLines(), plot) <= x &&
                x < lineX(line + 1, view->shownLines(), plot))
        << x;
  }
  const ShownLines zoomed = view->shownLines();
  EXPECT_EQ(zoomed.span(), 524);                          // 1024 · 0.8³
  EXPECT_NEAR(lineX(600, zoomed, plot), at(600).x(), 2);  // the line under the mouse stays

  // A drag over the zoomed plot takes the lines under the mouse.
  dragLeft(view.get(), {lineX(700, zoomed, plot), 200}, {lineX(720, zoomed, plot), 200});
  EXPECT_EQ(selected(), range(701, 720));
  EXPECT_TRUE(view->history().canUndo());

  wheel(at(600), 2, Qt::ShiftModifier);
  EXPECT_EQ(view->shownLines().first, zoomed.first - 104);
  EXPECT_EQ(view->shownLines().span(), zoomed.span());
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(view->shownLines().first, zoomed.first - 104 + 52);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(view->shownLines().span(), 1024);

  // Never fewer than the least lines, and out again to the whole.
  wheel(at(5), 40);
  EXPECT_EQ(view->shownLines().span(), leastShownLines);
  EXPECT_EQ(view->shownLines().first, 5);  // the line under the mouse stays the plot's first
  QTest::keyClick(view.get(), Qt::Key_Minus);
  EXPECT_EQ(view->shownLines().span(), 10);
  wheel(at(5), -40);
  EXPECT_EQ(view->shownLines().span(), 1024);

  // The zoomed picture draws only the band's part within the plot.
  AnalysisInteraction interaction;
  zoomAround(interaction, 1025, 710, 0.05);
  const ShownLines shown = shownLines(interaction, 1025);
  const QRegion band = bandRegion(state().band, shown, 1025, plot);
  EXPECT_GE(band.boundingRect().left(), plot.left);
  EXPECT_LE(band.boundingRect().right(), plot.right - 1);
}

TEST_F(AnalysisViewTest, WhileAStageRunsOnlyTheDoubleClickActs) {
  testing::FakeHost host;
  view->initialUpdate(host, [](CZORView&, AnalysisState&, StateLock&, ModuleHost&) {
    return std::make_unique<RunningStage>();
  });
  dragLeft(view.get(), at(100), at(200));
  sendMouse(view.get(), QEvent::MouseButtonPress, at(300), Qt::RightButton, Qt::RightButton);
  sendMouse(view.get(), QEvent::MouseMove, at(300, thresholdY(0.85, screenPlotRect(1164, 400))));
  EXPECT_TRUE(selected().empty());
  EXPECT_FALSE(view->interaction().thresholdGrab);
  EXPECT_EQ(panel->controlText(control::progressText), QString());

  auto* box = qobject_cast<QAbstractButton*>(panel->control(control::permitInteraction));
  const bool before = box->isChecked();
  QSignalSpy clicks(panel.get(), &CAUTPARA::permitInteractionClicked);
  sendMouse(view.get(), QEvent::MouseButtonDblClick, at(300), Qt::LeftButton, Qt::LeftButton);
  EXPECT_NE(box->isChecked(), before);
  ASSERT_EQ(clicks.size(), 1);
  EXPECT_EQ(clicks.front().front().toInt(), box->isChecked() ? 1 : 0);
}

TEST_F(AnalysisViewTest, DoubleClickTogglesPermitInteraction) {
  auto* box = qobject_cast<QAbstractButton*>(panel->control(control::permitInteraction));
  box->setChecked(true);
  state().flags.permitInteraction = 1;
  sendMouse(view.get(), QEvent::MouseButtonDblClick, at(300), Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(state().flags.permitInteraction, 0);
  sendMouse(view.get(), QEvent::MouseButtonDblClick, at(300), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(state().flags.permitInteraction, 1);
}

TEST_F(AnalysisViewTest, SavedPictureShowsTheBandBlackOnWhite) {
  dragLeft(view.get(), at(100), at(300));
  const QImage picture = renderPicture(
      [&](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look, int) {
        view->drawPage(painter, client, target, look, 0);
      },
      view->look(), true);
  ASSERT_EQ(picture.size(), QSize(1280, 900));
  const Edges plot = plotRectOf({0, 0, pageWidth, pageHeight});
  const int y = (plot.top + plot.bottom) / 2;  // between the flat curves and the bottom
  EXPECT_EQ(picture.pixel(lineX(150, 1025, plot), y), qRgb(0, 0, 0));
  EXPECT_EQ(picture.pixel(lineX(250, 1025, plot), y), qRgb(0, 0, 0));
  EXPECT_EQ(picture.pixel(lineX(450, 1025, plot), y), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(lineX(150, 1025, plot), plot.top - 2), qRgb(0, 0, 0));  // overhang
  EXPECT_EQ(picture.pixel(lineX(450, 1025, plot), plot.top - 2), qRgb(255, 255, 255));
}

TEST_F(AnalysisViewTest, PrintedPageIsMappedIntoThePrintableAreaWithTheBandBlack) {
  dragLeft(view.get(), at(100), at(300));
  // A page of 800 × 1100 device pixels: e = 880, the 1280 × 800 page scaled by e/1920 at
  // (88, 44).
  QImage page(800, 1100, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    PlotLook look = view->look();
    look.blackOnWhite = true;
    view->drawPage(painter, {0, 0, page.width(), page.height()}, PlotTarget::printer, look,
                   page.height());
  }
  const double scale = 880.0 / 1920;
  auto device = [&](double x, double y) {
    return QPoint(static_cast<int>(88 + x * scale), static_cast<int>(44 + y * scale));
  };
  const Edges plot = plotRectOf({0, 0, pageWidth, pageHeight});
  const int y = (plot.top + plot.bottom) / 2;
  EXPECT_EQ(page.pixel(device(lineX(150, 1025, plot), y)), qRgb(0, 0, 0));
  EXPECT_EQ(page.pixel(device(lineX(450, 1025, plot), y)), qRgb(255, 255, 255));
  // The flat spectrum, 5 % of the height below the top, crosses the band in white (lighter
  // than the black around it: the thin lines of the scaled page are not solid).
  const QPoint spectrum = device(lineX(150, 1025, plot), plot.top + 38);
  int lightest = 0;
  for (int dy = -2; dy <= 2; ++dy)
    lightest = std::max(lightest, qGray(page.pixel(spectrum + QPoint(0, dy))));
  EXPECT_GT(lightest, 100);
  EXPECT_EQ(page.pixel(spectrum + QPoint(0, 8)), qRgb(0, 0, 0));
  // The page ends where it is mapped: nothing right of its 1280 units but the header.
  EXPECT_EQ(page.pixel(device(pageWidth, y)), qRgb(255, 255, 255));
}

TEST_F(AnalysisViewTest, BeforeDataOnlyTheTitleIsDrawn) {
  CZORView blank;
  blank.resize(600, 300);
  const QImage picture = renderScreenPicture(
      [&](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look, int) {
        blank.drawPage(painter, client, target, look, 0);
      },
      blank.look(), blank.size());
  // The background only, where the plot would be.
  EXPECT_EQ(QColor(picture.pixel(300, 150)), hostColor(defaultHostColors[0]));
}

TEST(AnalysisViewFrame, WindowWithoutLoadedPointsClosesAtItsFirstPaint) {
  testing::application();
  testing::FakeHost host;
  registerModuleTemplate(host);
  QPointer<QMdiSubWindow> frame = host.context.moduleTemplate->openDocumentFile();
  ASSERT_FALSE(frame.isNull());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
  auto* view = qobject_cast<CZORFRM*>(frame.data())->analysisView();
  view->editableState().spectra.pointCount = 0;
  view->repaint();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame.isNull());
}

}  // namespace
}  // namespace zor
