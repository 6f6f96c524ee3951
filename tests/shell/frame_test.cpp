// The module's frame on a stand-in host: panes and their links, the splitter, activation,
// closing, the title and the help.

#include <QCoreApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include "support/gui_support.h"
#include "shell/cautpara.h"
#include "shell/clocksplitter.h"
#include "shell/czorfrm.h"
#include "shell/document_template.h"
#include "shell/help_viewer.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"
#include "views/czorview.h"

namespace zor {
namespace {

using testing::FakeHost;

class FrameTest : public testing::GuiTest {
 protected:
  CZORFRM* open(int englishUi = 1) {
    host = std::make_unique<FakeHost>();
    host->context.englishUi = englishUi;
    registerModuleTemplate(*host);
    auto* frame = qobject_cast<CZORFRM*>(host->context.moduleTemplate->openDocumentFile());
    EXPECT_NE(frame, nullptr);
    return frame;
  }
  std::unique_ptr<FakeHost> host;
};

TEST_F(FrameTest, PanesSitInTheirCellsAndKnowTheirNeighbours) {
  CZORFRM* frame = open();
  CLockSplitter* splitter = frame->splitter();
  EXPECT_EQ(splitter->pane(0, 0), frame->controlPanel());
  EXPECT_EQ(splitter->pane(0, 1), frame->analysisView());
  EXPECT_EQ(splitter->pane(1, 0), frame->compareParameters());
  EXPECT_EQ(splitter->pane(1, 1), frame->compareView());

  EXPECT_EQ(frame->analysisView()->controlPanel, frame->controlPanel());
  EXPECT_EQ(frame->controlPanel()->analysisView, frame->analysisView());
  EXPECT_EQ(frame->compareParameters()->optimizationView, frame->analysisView());
  EXPECT_EQ(frame->compareView()->parameterPanel, frame->compareParameters());
  EXPECT_EQ(frame->compareView()->optimizationView, frame->analysisView());
  EXPECT_EQ(frame->compareParameters()->compareView, frame->compareView());
  EXPECT_EQ(frame->analysisView()->compareView, frame->compareView());
  EXPECT_EQ(host->layoutRecalculations, 1);
}

// The panes' sizes measured from the fonts of this machine, whatever they are: the panel's
// column holds its form and its scroll bar, its row the form as far as the compare view keeps
// the height its read-outs need.
TEST_F(FrameTest, ControlPanelPaneShowsTheWholeFormAndColumnsMoveTogether) {
  for (const int hostHeight : {800, 1400, 560}) {
    SCOPED_TRACE(hostHeight);
    host = std::make_unique<FakeHost>();
    host->window.resize(1200, hostHeight);
    host->area->resize(host->window.size());
    registerModuleTemplate(*host);
    auto* frame = qobject_cast<CZORFRM*>(host->context.moduleTemplate->openDocumentFile());
    ASSERT_NE(frame, nullptr);
    QTest::qWait(0);
    CLockSplitter* splitter = frame->splitter();
    CAUTPARA* panel = frame->controlPanel();
    const QSize form = panel->formSize();
    const int least = frame->compareView()->minimumSizeHint().height();
    EXPECT_GE(least, comparePaneLeastHeight);
    EXPECT_EQ(splitter->lowerRowMinimum(), least);
    EXPECT_EQ(splitter->columnWidth(0),
              std::max(form.width(), frame->compareParameters()->formSize().width()) +
                  panel->verticalScrollBarWidth());
    const int rowSpace = splitter->height() - splitter->handleWidth();
    EXPECT_EQ(splitter->rowHeight(0), std::min(form.height(), rowSpace - least));
    EXPECT_GE(frame->compareView()->height(), least);
    // The form never scrolls sideways: its width fits beside the scroll bar.
    EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
    auto* upper = qobject_cast<QSplitter*>(splitter->widget(0));
    auto* lower = qobject_cast<QSplitter*>(splitter->widget(1));
    EXPECT_EQ(lower->sizes().value(0), upper->sizes().value(0));
  }

  // Drag the upper row's column bar 60 pixels to the right: the lower row follows, and the
  // dragged width is kept when the window grows.
  CZORFRM* frame = qobject_cast<CZORFRM*>(host->area->subWindowList().front());
  host->window.resize(1200, 800);
  host->area->resize(host->window.size());
  frame->activateFrame();
  QTest::qWait(0);
  CLockSplitter* splitter = frame->splitter();
  auto* upper = qobject_cast<QSplitter*>(splitter->widget(0));
  auto* lower = qobject_cast<QSplitter*>(splitter->widget(1));
  const int before = upper->sizes().value(0);
  QSplitterHandle* bar = upper->handle(1);
  EXPECT_GE(bar->width(), 6);
  const QPoint middle(bar->width() / 2, bar->height() / 2);
  QTest::mousePress(bar, Qt::LeftButton, {}, middle);
  QTest::mouseMove(bar, middle + QPoint(60, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, middle + QPoint(60, 0));
  const int dragged = upper->sizes().value(0);
  EXPECT_EQ(dragged, before + 60);
  EXPECT_EQ(lower->sizes().value(0), dragged);
  frame->resize(frame->width() - 100, frame->height() + 50);
  QTest::qWait(0);
  EXPECT_EQ(splitter->columnWidth(0), dragged);
  EXPECT_EQ(lower->sizes().value(0), dragged);

  // The row bar down by 30: kept in the profile with the column when the window closes, and
  // the next window starts with both.
  QSplitterHandle* rowBar = splitter->handle(1);
  const int rowBefore = splitter->rowHeight(0);
  const QPoint centre(rowBar->width() / 2, rowBar->height() / 2);
  QTest::mousePress(rowBar, Qt::LeftButton, {}, centre);
  QTest::mouseMove(rowBar, centre - QPoint(0, 30));
  QTest::mouseRelease(rowBar, Qt::LeftButton, {}, centre - QPoint(0, 30));
  EXPECT_EQ(splitter->rowHeight(0), rowBefore - 30);
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host->settings.readText("settings", "panelWidth", ""), std::to_string(dragged));
  EXPECT_EQ(host->settings.readText("settings", "panelHeight", ""),
            std::to_string(rowBefore - 30));
  auto* next = qobject_cast<CZORFRM*>(host->context.moduleTemplate->openDocumentFile());
  ASSERT_NE(next, nullptr);
  QTest::qWait(0);
  EXPECT_EQ(next->splitter()->columnWidth(0), dragged);
  EXPECT_EQ(next->splitter()->rowHeight(0), rowBefore - 30);
}

// A stage takes the focus from the button that started it to STOP; the pane must not scroll
// sideways to follow it, even when the form is taller than the pane.
TEST_F(FrameTest, StartingAStageLeavesThePanelWhereItWas) {
  host = std::make_unique<FakeHost>();
  host->window.resize(1100, 520);
  host->area->resize(host->window.size());
  registerModuleTemplate(*host);
  auto* frame = qobject_cast<CZORFRM*>(host->context.moduleTemplate->openDocumentFile());
  ASSERT_NE(frame, nullptr);
  host->window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host->window));
  CAUTPARA* panel = frame->controlPanel();
  ASSERT_TRUE(panel->verticalScrollBar()->isVisible());
  QWidget* start = panel->control(control::autoAnalysisButton);
  start->setFocus();
  ASSERT_TRUE(start->hasFocus());
  panel->setStageRunning(true);
  QTest::qWait(0);
  EXPECT_FALSE(start->hasFocus());
  EXPECT_EQ(panel->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(panel->widget()->x(), 0);
  panel->setStageRunning(false);
}

TEST_F(FrameTest, EveryActivationFillsTheClientAreaAndTellsTheHost) {
  CZORFRM* frame = open();
  const QRect client(QPoint(0, 0), host->area->viewport()->size());
  EXPECT_EQ(frame->geometry(), client);
  EXPECT_EQ(host->count(frameActivatedMessage), 1);

  QMdiSubWindow* other = host->area->addSubWindow(new QWidget);
  other->show();
  host->area->setActiveSubWindow(other);
  frame->setGeometry(10, 10, 300, 200);
  host->area->setActiveSubWindow(frame);
  EXPECT_EQ(frame->geometry(), client);
  EXPECT_EQ(host->count(frameActivatedMessage), 2);
  EXPECT_EQ(host->count(frameClosingMessage), 0);
}

TEST_F(FrameTest, ClosingTellsTheHostFirstAndDestroysThePanes) {
  CZORFRM* frame = open();
  QPointer<CZORView> view = frame->analysisView();
  QPointer<CZORFRM> alive = frame;
  frame->close();
  EXPECT_EQ(host->messages.back(), frameClosingMessage);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(view.isNull());
}

TEST_F(FrameTest, TitleAndPanelFollowTheLanguageTheWindowWasCreatedIn) {
  const struct {
    int englishUi;
    const char* title;
    const char* autoAnalysis;
  } cases[] = {{1, "Autonomous analysis and optimization", "Auto analysis"},
               {0, "全自动化模态分析及优化", "自动分析"}};
  for (const auto& c : cases) {
    CZORFRM* frame = open(c.englishUi);
    frame->setWindowTitle(QStringLiteral("plate1"));
    frame->updateFrameTitle();
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(frame->controlPanel()->controlText(control::autoAnalysisButton),
              QString::fromUtf8(c.autoAnalysis));
    // The template's menu is the language's resource.
    EXPECT_EQ(&frame->frameMenu(), menuResource(menuResourceFor(c.englishUi)));
  }
}

TEST_F(FrameTest, HelpCommandsOpenTheTopicBesideTheExecutable) {
  CZORFRM* frame = open();
  const QString expected = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("Duvor.ire/HID_ZOR.htm"));
  for (int id : {command::helpTopics, command::contextHelp, command::help}) {
    ASSERT_TRUE(frame->handlesCommand(id));
    frame->runCommand(id);
    auto* viewer = host->window.findChild<HelpViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->requestedPath(), expected);
    // No help is installed beside the test program: the viewer says so.
    EXPECT_FALSE(viewer->topicFound());
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("HID_ZOR.htm")));
  }
  EXPECT_EQ(host->window.findChildren<HelpViewer*>().size(), 1);
  // Printing and pictures are the views' own commands.
  EXPECT_TRUE(frame->handlesCommand(command::print));
  EXPECT_TRUE(frame->handlesCommand(command::savePicture));

  // F1 anywhere in the window asks for the same topic.
  delete host->window.findChild<HelpViewer*>();
  host->window.activateWindow();
  QTest::qWait(0);
  QTest::keyClick(frame->analysisView(), Qt::Key_F1);
  auto* viewer = host->window.findChild<HelpViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->requestedPath(), expected);
}

TEST_F(FrameTest, AnalysisViewAsksForThePipelineOnceTheWindowIsUp) {
  CZORFRM* frame = open();
  CZORView* view = frame->analysisView();
  EXPECT_TRUE(view->started());
  EXPECT_EQ(currentCompareView, frame->compareView());
  QSignalSpy due(view, &CZORView::pipelineDue);
  EXPECT_TRUE(view->pipelineTimerActive());
  EXPECT_EQ(due.count(), 0);
  EXPECT_TRUE(due.wait(3 * CZORView::startDelayMs));
  QTest::qWait(50);
  EXPECT_EQ(due.count(), 1);
  EXPECT_FALSE(view->pipelineTimerActive());
}

}  // namespace
}  // namespace zor
