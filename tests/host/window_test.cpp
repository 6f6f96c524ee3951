// The module's window driven as a user drives it: zorhost on a simulated test, "Auto and
// Opt.", the control panel's buttons found by their ids, the questions answered here. Most
// tests load the module library as zorhost does; those that must look at the analysis view
// itself link the module's code into this program and register its template with the host.

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/mode_list.h"
#include "support/gui_support.h"
#include "host/host_options.h"
#include "host/host_window.h"
#include "session/band_choice.h"
#include "shell/czorfrm.h"
#include "shell/document_template.h"
#include "views/czorview.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

const QString finalPrompt = QStringLiteral("Choosed frequency district for analysis please!");
const QString optimizationFinished = QStringLiteral("Optimization finished!");
const QString stoppedByTheUser = QStringLiteral("Stopped by the user");

// A noisy beam with the modal summary an earlier analysis left, so the window opens with its
// modes and the band around them; its optimization takes a few dozen steps. The small one has
// six points and 513 lines; the other 30 points and 2049 lines, whose steps take a while.
std::string analysedBeam(const testing::ScratchDir& folder, bool small = true) {
  const std::string dir = folder.file("beam");
  testing::runZor("simulate beam " + dir + " --noise 0.03" +
                  (small ? " --points 6 --lines 513 --max-frequency 200" : ""));
  const std::string test = dir + "/beam.ini";
  testing::runZor("analyze " + test + (small ? " --band 5:190" : " --band 5:500") + " --profile " +
                  folder.file("runner.ini"));
  return test;
}

// Both ways of one beam: its FRF files beside its time series (one reference sensor, no
// groups file yet).
std::string bothWays(const testing::ScratchDir& folder) {
  const std::string dir = folder.file("both");
  const std::string frf = folder.file("frf");
  testing::runZor("simulate beam " + dir + " --oma --points 6 --blocks 16");
  testing::runZor("simulate beam " + frf + " --points 6 --lines 513 --max-frequency 200");
  for (const auto& entry : fs::directory_iterator(frf))
    if (entry.path().extension() == ".frf")
      fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
  return dir + "/beam.ini";
}

// The question after an optimization step, which names the step and its errors.
bool isContinue(const QMessageBox* box) {
  return box->text().startsWith(QStringLiteral("Step ")) &&
         box->text().endsWith(QStringLiteral("\nContinue?"));
}

int listedModes(const QString& first, const QString& second) {
  return static_cast<int>(first.count(QLatin1Char('\n')) + second.count(QLatin1Char('\n')));
}

// The step number in "No. 12 Optimization…", or −1.
int optimizationStep(const QString& progress) {
  static const QRegularExpression step(QStringLiteral("No\\. (\\d+) Optimization"));
  const QRegularExpressionMatch match = step.match(progress);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

class WindowTest : public testing::GuiTest {
 protected:
  void TearDown() override {
    host.reset();
    GuiTest::TearDown();
  }

  // zorhost on test with this build's module library (or, inProcess, with the module's code
  // of this program), then "Auto and Opt.".
  void open(const std::string& test, bool inProcess = false) {
    QStringList arguments = {
        QStringLiteral("zorhost"),   QString::fromStdString(test),
        QStringLiteral("--module"),  QStringLiteral(ZOR_MODULE_FILE),
        QStringLiteral("--profile"), QString::fromStdString(folder.file("host.ini"))};
    HostOptions options;
    QString message;
    ASSERT_TRUE(parseHostOptions(arguments, options, message)) << message.toStdString();
    host = std::make_unique<HostWindow>(options);
    host->showMessage = [this](const QString& text) { hostMessages << text; };
    host->resize(1200, 860);
    host->show();
    if (inProcess) {
      ASSERT_TRUE(host->openTest(QString::fromStdString(test)));
      registerModuleTemplate(*host);
    } else {
      host->startUp();
    }
    host->runCommand(command::autoAndOptimization);
    ASSERT_EQ(host->clientArea()->subWindowList().size(), 1);
    frame = host->clientArea()->subWindowList().front();
    panel = frame->findChild<QWidget*>(QStringLiteral("CAUTPARA"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(hostMessages.isEmpty()) << hostMessages.join('\n').toStdString();
  }
  CZORView* analysisView() const { return qobject_cast<CZORFRM*>(frame)->analysisView(); }

  QWidget* control(int id) const { return panel->findChild<QWidget*>(QString::number(id)); }
  QAbstractButton* button(int id) const { return qobject_cast<QAbstractButton*>(control(id)); }
  QString text(int id) const {
    if (auto* label = qobject_cast<QLabel*>(control(id))) return label->text();
    return button(id)->text();
  }
  void click(int id) {
    QAbstractButton* target = button(id);
    // A check box or radio button takes the click on its indicator.
    const bool box = target->isCheckable();
    QTest::mouseClick(target, Qt::LeftButton, {},
                      box ? QPoint(8, target->height() / 2) : target->rect().center());
  }
  // No stage runs or waits: the controls that start one are live.
  bool idle() const { return button(control::parametersButton)->isEnabled(); }
  bool finished(const QString& progress) const {
    return idle() && text(control::progressText).contains(progress);
  }
  // Clears the progress text, so that the next stage's closing text is its own.
  void clearProgress() { qobject_cast<QLabel*>(control(control::progressText))->clear(); }
  int modesShown() const {
    return listedModes(text(control::modeListFirst), text(control::modeListSecond));
  }
  QMessageBox* question() const {
    return testing::shownChild<QMessageBox>(frame, QStringLiteral("stageQuestion"));
  }
  void answer(QMessageBox* box, QMessageBox::StandardButton choice) {
    QTest::mouseClick(box->button(choice), Qt::LeftButton);
  }
  std::string setting(const char* key) {
    return host->profile().readText("settings", key, "(none)");
  }
  void closeWindow() {
    frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host->clientArea()->subWindowList().isEmpty());
  }

  testing::ScratchDir folder;
  std::unique_ptr<HostWindow> host;
  QMdiSubWindow* frame = nullptr;
  QWidget* panel = nullptr;
  QStringList hostMessages;
};

TEST_F(WindowTest, ZorhostRunsTheAnalysisFromTheControlPanel) {
  open(analysedBeam(folder));

  // The start, before the first tick: the values of the view start.
  EXPECT_FALSE(control(control::mimoLabel)->isVisible());
  EXPECT_TRUE(button(control::classicalRadio)->isEnabled());
  EXPECT_TRUE(button(control::classicalRadio)->isChecked());
  EXPECT_TRUE(button(control::optimizationButton)->isEnabled());
  EXPECT_TRUE(button(control::permitInteraction)->isChecked());
  for (int id : {control::initialErrorF, control::currentErrorF, control::initialErrorT,
                 control::currentErrorT})
    EXPECT_EQ(text(id), QString()) << id;
  EXPECT_EQ(text(control::progressText), QString());

  // The pipeline on the first tick: the summary's modes listed and fitted.
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_TRUE(text(control::modeListFirst).startsWith(QStringLiteral("Order f(Hz)    damping(%)")));
  EXPECT_GE(modesShown(), 4);
  EXPECT_TRUE(text(control::initialErrorF).startsWith(QStringLiteral("Initial error:")));
  EXPECT_TRUE(text(control::initialErrorT).startsWith(QStringLiteral("Initial error:")));
  EXPECT_EQ(text(control::currentErrorF), QString());

  // No questions from here on.
  click(control::permitInteraction);
  EXPECT_FALSE(button(control::permitInteraction)->isChecked());

  // "Auto analysis": the starting controls wait for the run, STOP does not.
  clearProgress();
  click(control::autoAnalysisButton);
  for (int held : {control::autoAnalysisButton, control::optimizationButton,
                   control::parametersButton, control::classicalRadio, control::omaRadio})
    EXPECT_FALSE(control(held)->isEnabled()) << held;
  EXPECT_TRUE(control(control::stopButton)->isEnabled());
  EXPECT_TRUE(control(control::permitInteraction)->isEnabled());
  ASSERT_TRUE(testing::waitUntil([&] { return finished(optimizationFinished); }));
  EXPECT_GE(modesShown(), 4);
  for (int id : {control::initialErrorF, control::initialErrorT})
    EXPECT_TRUE(text(id).startsWith(QStringLiteral("Initial error:"))) << id;
  for (int id : {control::currentErrorF, control::currentErrorT})
    EXPECT_TRUE(text(id).startsWith(QStringLiteral("Current error:"))) << id;
  EXPECT_TRUE(button(control::autoAnalysisButton)->isEnabled());

  // "Optimization" runs the loop again on the list found.
  const QString list = text(control::modeListFirst);
  clearProgress();
  click(control::optimizationButton);
  EXPECT_FALSE(idle());
  ASSERT_TRUE(testing::waitUntil([&] { return finished(optimizationFinished); }));
  EXPECT_EQ(modesShown(), listedModes(list, text(control::modeListSecond)));
  EXPECT_TRUE(fs::exists(folder.file("beam/beam#.mds")));

  // Closing writes the four settings back, in their forms.
  EXPECT_EQ(setting("maxdamping"), "(none)");
  closeWindow();
  EXPECT_EQ(setting("maxdamping"), "0.100000");
  EXPECT_EQ(setting("scathold"), "0.900000");
  EXPECT_EQ(setting("mifThreshHold"), "0.850000");
  EXPECT_EQ(setting("EnergyHold"), "1.000000e+04");
  EXPECT_EQ(host->messageCount(frameClosingMessage), 1);
}

TEST_F(WindowTest, TheWindowStartsWithWhatTheTestHas) {
  // Two inputs, and neither FRF files nor a summary: the OMA way only, nothing to optimize.
  testing::runZor("simulate plate " + folder.file("plate") + " --oma --blocks 16");
  open(folder.file("plate/plate.ini"));
  EXPECT_TRUE(control(control::mimoLabel)->isVisible());
  EXPECT_FALSE(button(control::classicalRadio)->isEnabled());
  EXPECT_TRUE(button(control::omaRadio)->isChecked());
  EXPECT_FALSE(button(control::optimizationButton)->isEnabled());
  // The first tick asks for the grouping; cancelling it leaves nothing loaded.
  QDialog* form = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] {
    return (form = testing::shownChild<QDialog>(frame, QStringLiteral("293"))) != nullptr;
  }));
  QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("2")), Qt::LeftButton);
  // Nothing was loaded: the analysis view closes its window, as it does when no point is there.
  ASSERT_TRUE(testing::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return host->clientArea()->subWindowList().isEmpty();
  }));
  EXPECT_FALSE(fs::exists(folder.file("plate/plate#.grp")));
}

TEST_F(WindowTest, TheAnalysisViewLendsItsStateOnlyOutsideTheStages) {
  open(analysedBeam(folder), true);
  CZORView* view = analysisView();
  // Before the first tick the state is the window's.
  EXPECT_TRUE(view->tryEditState());

  // A refresh holds the state for its handlers, after the panel's texts were made from it.
  int refreshes = 0;
  int mismatches = 0;
  QObject scope;
  QObject::connect(view, &CZORView::stateRefreshed, &scope, [&](StateParts parts) {
    ++refreshes;
    const StateLock::Hold nested = view->tryHoldState();
    if (!nested) ++mismatches;
    if (hasPart(parts, StatePart::modes) &&
        QString::fromStdString(modeListTexts(view->state().test, view->state().modes).first) !=
            text(control::modeListFirst))
      ++mismatches;
  });
  {
    // Held across the first tick, the state keeps the pipeline waiting to start.
    StateLock::Hold early = view->tryHoldState();
    ASSERT_TRUE(early);
    ASSERT_TRUE(testing::waitUntil([&] { return !idle(); }));
    EXPECT_TRUE(view->stageRunning());
    EXPECT_FALSE(view->tryEditState());
  }
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_GE(refreshes, 2);
  EXPECT_EQ(mismatches, 0);

  // Between stages the window may change the state, as the band selection does.
  CZORView::StateEdit edit = view->tryEditState();
  ASSERT_TRUE(edit);
  EXPECT_GT(edit->band.selectedLineCount(), 0);
  EXPECT_EQ(edit->modes.modeCount, modesShown());
}

TEST_F(WindowTest, StopEndsTheRunningLoopAfterItsStep) {
  open(analysedBeam(folder), true);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  click(control::optimizationButton);

  // One step with "Continue?" answered Yes; after the second the user answers Yes and at once
  // presses STOP. The view's hold keeps the worker from starting the next step before STOP
  // is in.
  int step = -1;
  for (int asked = 0; asked < 2; ++asked) {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
      box = question();
      return box != nullptr && isContinue(box);
    }));
    step = optimizationStep(text(control::progressText));
    StateLock::Hold hold = analysisView()->tryHoldState();
    ASSERT_TRUE(hold);
    answer(box, QMessageBox::Yes);
    if (asked == 1) click(control::stopButton);
  }
  ASSERT_GE(step, 1);
  // The step under way finishes, its screening questions included (kept here), and no
  // "Continue?" follows.
  int continues = 0;
  ASSERT_TRUE(testing::waitUntil([&] {
    if (QMessageBox* box = question()) {
      continues += isContinue(box) ? 1 : 0;
      answer(box, QMessageBox::No);
    }
    return idle() && text(control::progressText).contains(stoppedByTheUser);
  }));
  EXPECT_EQ(continues, 0);
  const QString progress = text(control::progressText);
  EXPECT_FALSE(progress.contains(optimizationFinished)) << progress.toStdString();
  const int last = optimizationStep(progress);
  EXPECT_TRUE(last == step + 1 || last == step) << progress.toStdString() << " after " << step;
  closeWindow();
}

TEST_F(WindowTest, StopDuringTheSearchEndsAutoAnalysisBeforeTheOptimization) {
  // Never analysed: no list, no band, nothing to optimize yet.
  testing::runZor("simulate beam " + folder.file("beam") +
                  " --points 6 --lines 513 --max-frequency 200");
  open(folder.file("beam/beam.ini"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_FALSE(button(control::optimizationButton)->isEnabled());
  CZORView* view = analysisView();
  {
    // The whole spectrum, as the right mouse button selects it.
    CZORView::StateEdit edit = view->tryEditState();
    ASSERT_TRUE(edit);
    selectAllLines(*edit.state);
  }
  click(control::permitInteraction);
  {
    // STOP pressed while the command runs (the hold keeps it from getting ahead of the
    // click): the search goes on to its end, the optimization does not start.
    StateLock::Hold hold = view->tryHoldState();
    ASSERT_TRUE(hold);
    click(control::autoAnalysisButton);
    EXPECT_FALSE(idle());
    click(control::stopButton);
  }
  ASSERT_TRUE(testing::waitUntil([&] { return idle(); }));

  // The panel says how the command ended, not what the search did last.
  const QString ending = text(control::progressText);
  EXPECT_TRUE(ending.startsWith(QStringLiteral("Auto analysis stopped by the user\n")))
      << ending.toStdString();
  EXPECT_TRUE(ending.endsWith(QStringLiteral(" modes found, not optimized")))
      << ending.toStdString();
  EXPECT_GE(modesShown(), 4);
  EXPECT_TRUE(text(control::initialErrorF).startsWith(QStringLiteral("Initial error:")));
  EXPECT_EQ(text(control::currentErrorF), QString());
  EXPECT_FALSE(fs::exists(folder.file("beam/beam#.mds")));
  // The list found can be optimized now.
  EXPECT_TRUE(button(control::optimizationButton)->isEnabled());
  clearProgress();
  click(control::optimizationButton);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(optimizationFinished); }));
  EXPECT_TRUE(fs::exists(folder.file("beam/beam#.mds")));
}

TEST_F(WindowTest, AutoAnalysisOnAnEmptyBandSaysSo) {
  // Never analysed: the pipeline proposes no band.
  testing::runZor("simulate beam " + folder.file("beam") +
                  " --points 6 --lines 513 --max-frequency 200");
  open(folder.file("beam/beam.ini"));
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  click(control::permitInteraction);
  click(control::autoAnalysisButton);
  ASSERT_TRUE(testing::waitUntil([&] { return idle(); }));
  const QString ending = text(control::progressText);
  EXPECT_TRUE(ending.startsWith(QStringLiteral("No modes found: the band is empty\n")))
      << ending.toStdString();
  EXPECT_EQ(modesShown(), 0);
  EXPECT_FALSE(button(control::optimizationButton)->isEnabled());
}

// The demo's beam (30 points, 2049 lines) with "Permit interaction": every question offers
// "Yes to all", which answers the later questions of its kind in the run, so that a whole
// "Auto analysis" asks only a few. The tick is kept for the next window.
TEST_F(WindowTest, YesToAllLeavesAFewQuestionsAndTheTickIsKept) {
  open(analysedBeam(folder, false));
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  ASSERT_TRUE(button(control::permitInteraction)->isChecked());
  clearProgress();
  click(control::autoAnalysisButton);
  QStringList asked;
  ASSERT_TRUE(testing::waitUntil([&] {
    if (QMessageBox* box = question()) {
      asked << box->text();
      EXPECT_NE(box->button(QMessageBox::YesToAll), nullptr);
      EXPECT_NE(box->button(QMessageBox::NoToAll), nullptr);
      answer(box, QMessageBox::YesToAll);
    }
    return finished(optimizationFinished) && question() == nullptr;
  }));
  EXPECT_GE(asked.size(), 1);
  EXPECT_LE(asked.size(), 5) << asked.join(QStringLiteral("\n---\n")).toStdString();
  EXPECT_GE(modesShown(), 4);

  // "No to all" to the first "Continue?": the run ends after the step it was asked for.
  clearProgress();
  click(control::optimizationButton);
  int continues = 0;
  ASSERT_TRUE(testing::waitUntil([&] {
    if (QMessageBox* box = question()) {
      continues += isContinue(box) ? 1 : 0;
      answer(box, isContinue(box) ? QMessageBox::NoToAll : QMessageBox::Yes);
    }
    return finished(optimizationFinished) && question() == nullptr;
  }));
  EXPECT_LE(continues, 1);

  // Unticked when the window closes, unticked when it opens again.
  click(control::permitInteraction);
  closeWindow();
  EXPECT_EQ(setting("permitInteraction"), "0");
  host->runCommand(command::autoAndOptimization);
  frame = host->clientArea()->subWindowList().front();
  panel = frame->findChild<QWidget*>(QStringLiteral("CAUTPARA"));
  EXPECT_FALSE(button(control::permitInteraction)->isChecked());
}

TEST_F(WindowTest, WayRadiosSwitchTheWayAndLoadItsData) {
  open(bothWays(folder));
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_TRUE(button(control::classicalRadio)->isChecked());
  EXPECT_TRUE(button(control::omaRadio)->isEnabled());

  // OMA: the pipeline asks for the grouping of the test, which has none yet; point 1 is its
  // reference.
  clearProgress();
  click(control::omaRadio);
  QDialog* form = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] {
    return (form = testing::shownChild<QDialog>(frame, QStringLiteral("293"))) != nullptr;
  }));
  auto* grid = form->findChild<QTableWidget*>(QStringLiteral("1079"));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualItemRect(grid->item(1, 2)).center());
  auto* reference = form->findChild<QComboBox*>(QStringLiteral("1058"));
  ASSERT_TRUE(reference->isVisible());
  reference->setCurrentIndex(reference->findText(QStringLiteral("Yes")));
  QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("1049")), Qt::LeftButton);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_TRUE(button(control::omaRadio)->isChecked());
  EXPECT_TRUE(fs::exists(folder.file("both/beam#.grp")));
  EXPECT_TRUE(fs::exists(folder.file("both/beam#1.hsp")));

  // The way that is already on does nothing.
  clearProgress();
  click(control::omaRadio);
  EXPECT_TRUE(idle());
  QTest::qWait(50);
  EXPECT_EQ(text(control::progressText), QString());

  // Classical again: the FRF set is read anew.
  click(control::classicalRadio);
  EXPECT_FALSE(idle());
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_TRUE(button(control::classicalRadio)->isChecked());
  closeWindow();
}

TEST_F(WindowTest, SetParametersClampsTheValuesAndRescreensTheList) {
  open(analysedBeam(folder));
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  const int before = modesShown();
  ASSERT_GE(before, 3);

  click(control::parametersButton);
  QDialog* dialog = testing::shownChild<QDialog>(frame, QStringLiteral("3033"));
  ASSERT_NE(dialog, nullptr);
  auto edit = [&](int id) { return dialog->findChild<QLineEdit*>(QString::number(id)); };
  EXPECT_EQ(edit(3028)->text(), QStringLiteral("10.000000"));
  // Above, below, no number, below: each comes back within its limits.
  edit(3019)->setText(QStringLiteral("2"));
  edit(3823)->setText(QStringLiteral("many"));
  edit(3025)->setText(QStringLiteral("0.05"));
  edit(3028)->setText(QStringLiteral("0.5"));
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("3015")), Qt::LeftButton);

  // At most 1 % damping: the screening asks about every mode of the band (permit
  // interaction is on); the user agrees each time, and one mode is left.
  int questions = 0;
  ASSERT_TRUE(testing::waitUntil([&] {
    if (QMessageBox* box = question()) {
      ++questions;
      answer(box, QMessageBox::Yes);
    }
    return idle() && question() == nullptr;
  }));
  EXPECT_GE(questions, before - 1);
  EXPECT_EQ(modesShown(), 1);

  closeWindow();
  EXPECT_EQ(setting("mifThreshHold"), "1.000000");
  EXPECT_EQ(setting("EnergyHold"), "1.000000e+01");
  EXPECT_EQ(setting("scathold"), "0.100000");
  EXPECT_EQ(setting("maxdamping"), "0.010000");
}

TEST_F(WindowTest, ParametersAcceptedWhileAStageRunsChangeButScreenNothing) {
  open(analysedBeam(folder), true);
  // Opened before the first tick; the pipeline starts while the dialog is open. This hold
  // keeps it from reading the data until the dialog has been closed.
  click(control::parametersButton);
  QDialog* dialog = testing::shownChild<QDialog>(frame, QStringLiteral("3033"));
  ASSERT_NE(dialog, nullptr);
  {
    StateLock::Hold early = analysisView()->tryHoldState();
    ASSERT_TRUE(early);
    ASSERT_TRUE(testing::waitUntil([&] { return !idle(); }));
    dialog->findChild<QLineEdit*>(QStringLiteral("3028"))->setText(QStringLiteral("0.5"));
    QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("3015")), Qt::LeftButton);
  }
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));

  EXPECT_EQ(question(), nullptr);
  EXPECT_GE(modesShown(), 4);
  StateLock::Hold hold = analysisView()->tryHoldState();
  ASSERT_TRUE(hold);
  EXPECT_EQ(analysisView()->state().settings.maxDamping, 0.01);
  EXPECT_EQ(analysisView()->state().modes.modeCount, modesShown());
}

TEST_F(WindowTest, DraggingResizingAndClosingWhileTheOptimizationRuns) {
  // Without the robustness settings the noisy beam's list holds dozens of the indicator's
  // noise minima, and the optimization takes many steps over them: time to act during a run.
  for (const char* profile : {"runner.ini", "host.ini"})
    std::ofstream(folder.file(profile))
        << "[settings]\nnoiseFloorFactor=0\ndampedPoles=0\nresponseResidual=0\n"
           "stepGrowthLimit=0\nenergyReference=0\npoleOverlap=0\nmultiInputOrder=199\n";
  open(analysedBeam(folder, false), true);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));

  // With questions: the loop waits at "Continue?"; the window is dragged and resized
  // between the answers while the next step is computed.
  click(control::optimizationButton);
  auto* splitter = frame->findChild<QSplitter*>(QStringLiteral("CLockSplitter"));
  auto* upper = qobject_cast<QSplitter*>(splitter->widget(0));
  QSplitterHandle* bar = upper->handle(1);
  for (int step = 0; step < 3; ++step) {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (box = question()) != nullptr; }));
    answer(box, QMessageBox::Yes);
    const QPoint middle(bar->width() / 2, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, middle);
    QTest::mouseMove(bar, middle + QPoint(20, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, middle + QPoint(20, 0));
    host->resize(host->width() - 40, host->height() - 30);
    QTest::qWait(20);
    EXPECT_FALSE(idle());
  }
  // Closed while a question is open: the question answers No and the window goes.
  QMessageBox* box = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] { return (box = question()) != nullptr; }));
  closeWindow();

  // Without questions, closed in the middle of a step.
  host->runCommand(command::autoAndOptimization);
  frame = host->clientArea()->subWindowList().front();
  panel = frame->findChild<QWidget*>(QStringLiteral("CAUTPARA"));
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  click(control::permitInteraction);
  click(control::optimizationButton);
  ASSERT_TRUE(testing::waitUntil(
      [&] { return optimizationStep(text(control::progressText)) >= 1 || idle(); }));
  EXPECT_FALSE(idle());
  host->resize(host->width() + 60, host->height() + 40);
  closeWindow();
  EXPECT_EQ(host->messageCount(frameClosingMessage), 2);
  EXPECT_EQ(setting("maxdamping"), "0.100000");
}

TEST_F(WindowTest, QuittingTheHostDuringARunKeepsTheSettings) {
  open(analysedBeam(folder));
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  click(control::permitInteraction);
  click(control::autoAnalysisButton);
  EXPECT_FALSE(idle());

  host->close();
  EXPECT_FALSE(host->isVisible());
  host.reset();
  const std::string profile = testing::contents(folder.file("host.ini"));
  EXPECT_NE(profile.find("maxdamping=0.100000"), std::string::npos) << profile;
  EXPECT_NE(profile.find("EnergyHold=1.000000e+04"), std::string::npos) << profile;
}

// The runner and the window give the same commands: for the same test and profile they find
// the same modes, bit for bit, with "Auto analysis" and with "Optimization" of the list an
// earlier analysis left (the runner's --optimize-only).
TEST_F(WindowTest, TheRunnerAndTheWindowFindTheSameModes) {
  const std::string beam = " --noise 0.03 --points 6 --lines 513 --max-frequency 200";
  testing::runZor("simulate beam " + folder.file("runner") + beam);
  testing::runZor("simulate beam " + folder.file("window") + beam);
  using ModeList = std::vector<std::pair<double, double>>;
  auto runner = [&](const std::string& arguments) {
    const std::string out = folder.file("runner.json");
    const std::string command = std::string(ZOR_EXE) + " analyze " +
                                folder.file("runner/beam.ini") + " --json --profile " +
                                folder.file("host.ini") + arguments + " > " + out + " 2> /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    const nlohmann::json result = nlohmann::json::parse(in, nullptr, false);
    ModeList modes;
    if (!result.is_discarded())
      for (const auto& mode : result["modes"])
        modes.emplace_back(mode["frequency"].get<double>(), mode["damping"].get<double>());
    return modes;
  };
  auto window = [&] {
    StateLock::Hold hold = analysisView()->tryHoldState();
    EXPECT_TRUE(hold);
    const Modes& modes = analysisView()->state().modes;
    ModeList list;
    for (int m = 0; m < modes.modeCount; ++m)
      list.emplace_back(modes.modeFrequency[m], modes.modeDamping[m]);
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return list;
  };

  // Never analysed: the whole spectrum, as both select it then.
  open(folder.file("window/beam.ini"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  {
    CZORView::StateEdit edit = analysisView()->tryEditState();
    ASSERT_TRUE(edit);
    selectAllLines(*edit.state);
  }
  click(control::permitInteraction);
  clearProgress();
  click(control::autoAnalysisButton);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(optimizationFinished); }));
  const ModeList found = window();
  ASSERT_GE(found.size(), 4u);
  EXPECT_EQ(runner(""), found);
  closeWindow();

  // Opened again with the summary each wrote: the band around its modes, then "Optimization".
  // The window keeps the tick as it was left: off.
  open(folder.file("window/beam.ini"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(finalPrompt); }));
  EXPECT_FALSE(button(control::permitInteraction)->isChecked());
  clearProgress();
  click(control::optimizationButton);
  ASSERT_TRUE(testing::waitUntil([&] { return finished(optimizationFinished); }));
  const ModeList optimized = window();
  ASSERT_EQ(optimized.size(), found.size());
  EXPECT_EQ(runner(" --optimize-only"), optimized);
  closeWindow();
}
}  // namespace
}  // namespace zor
