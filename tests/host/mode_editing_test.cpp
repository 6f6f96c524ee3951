// The mode list edited in the module's window as a user edits it: the band typed in the mode
// table, poles and mode lines clicked on the stabilization page, "Optimization" of the edited
// list, undo and redo, the table copied. zorhost runs the module's code of this program on a
// simulated beam (modes at 10, 40, 90 and 160 Hz).

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTest>
#include <cmath>

#include "host/host_options.h"
#include "host/host_window.h"
#include "shell/cautpara.h"
#include "shell/czorfrm.h"
#include "shell/document_template.h"
#include "shell/mode_table_window.h"
#include "support/gui_support.h"
#include "views/ccmpview.h"
#include "views/compare_plot.h"
#include "views/czorview.h"
#include "views/stabilization_plot.h"
#include "window/control_panel.h"

namespace zor {
namespace {

const QString finalPrompt = QStringLiteral("Choosed frequency district for analysis please!");
const QString optimizationFinished = QStringLiteral("Optimization finished!");

using ModeList = std::vector<std::pair<double, double>>;

class ModeEditingTest : public testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    testing::runZor("simulate beam " + folder.file("beam") +
                    " --noise 0.03 --points 6 --lines 513 --max-frequency 200");
    const QString test = QString::fromStdString(folder.file("beam/beam.ini"));
    HostOptions options;
    QString message;
    ASSERT_TRUE(parseHostOptions({QStringLiteral("zorhost"), test, QStringLiteral("--profile"),
                                  QString::fromStdString(folder.file("host.ini"))},
                                 options, message))
        << message.toStdString();
    host = std::make_unique<HostWindow>(options);
    host->resize(1200, 860);
    host->show();
    ASSERT_TRUE(host->openTest(test));
    registerModuleTemplate(*host);
    host->runCommand(command::autoAndOptimization);
    ASSERT_EQ(host->clientArea()->subWindowList().size(), 1);
    frame = qobject_cast<CZORFRM*>(host->clientArea()->subWindowList().front());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return idle() && progress().contains(finalPrompt); }));
    button(control::permitInteraction)->click();
  }
  void TearDown() override {
    host.reset();
    GuiTest::TearDown();
  }

  QAbstractButton* button(int id) const {
    return qobject_cast<QAbstractButton*>(frame->controlPanel()->control(id));
  }
  QString progress() const {
    return qobject_cast<QLabel*>(frame->controlPanel()->control(control::progressText))->text();
  }
  bool idle() const { return button(control::parametersButton)->isEnabled(); }
  bool waitIdle() {
    return testing::waitUntil([&] { return idle(); });
  }
  QAbstractButton* tableButton(const char* name) const {
    return table->findChild<QAbstractButton*>(QString::fromLatin1(name));
  }
  void clickTable(const char* name) {
    QAbstractButton* target = tableButton(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_TRUE(target->isEnabled()) << name;
    QTest::mouseClick(target, Qt::LeftButton);
  }
  void typeBand(double low, double high) {
    table->bandLow()->setValue(low);
    table->bandHigh()->setValue(high);
    clickTable("applyBand");
    ASSERT_TRUE(waitIdle());
  }
  ModeList modes() const {
    StateLock::Hold hold = frame->analysisView()->tryHoldState();
    EXPECT_TRUE(hold);
    const Modes& list = frame->analysisView()->state().modes;
    ModeList result;
    for (int m = 0; m < list.modeCount; ++m)
      result.emplace_back(list.modeFrequency[m], list.modeDamping[m]);
    return result;
  }
  static double offBy(const ModeList& list, double frequency) {
    double best = HUGE_VAL;
    for (const auto& [f, d] : list) best = std::min(best, std::abs(f - frequency) / frequency);
    return best;
  }
  const AnalysisState& state() const { return frame->analysisView()->state(); }
  // Clicks the compare view (the stabilization page) at a pole or a mode's line.
  void clickDiagram(QPoint at) {
    CCMPView* view = frame->compareView();
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitIdle());
  }
  Edges diagramPlot() const {
    return screenPlotRect(frame->compareView()->width(), frame->compareView()->height());
  }
  QPoint poleAt(int row, int index) const {
    const StabilizationDiagram& diagram = state().stabilization.diagram;
    return {frequencyX(diagram.frequency[row][index], state().spectra.frequencyStep,
                       frame->compareView()->window(), diagramPlot()),
            stabilizationRowY(row, diagramPlot())};
  }

  testing::ScratchDir folder;
  std::unique_ptr<HostWindow> host;
  CZORFRM* frame = nullptr;
  ModeTableWindow* table = nullptr;
};

// The automatic analysis given a band typed to end at 158 Hz sees a short column of poles off
// the 160 Hz mode and leaves the mode out. The band typed wider, a pole of that column
// clicked on the stabilization page and "Optimization" give the mode the simulator put there;
// a click on a mode's line between the rows takes it out, "Restore mode" puts it back.
TEST_F(ModeEditingTest, APoleClickedOnTheDiagramAndOptimizedIsTheSimulatedMode) {
  ASSERT_TRUE(host->commandEnabled(command::modalResultList));
  host->runCommand(command::modalResultList);
  table = frame->modeTable();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->isVisible());
  typeBand(5, 158);
  {
    StateLock::Hold hold = frame->analysisView()->tryHoldState();
    const auto lines = state().band.selectedLines();
    EXPECT_EQ(lines.back(), static_cast<int>(158 / state().spectra.frequencyStep));
  }
  button(control::autoAnalysisButton)->click();
  ASSERT_TRUE(
      testing::waitUntil([&] { return idle() && progress().contains(optimizationFinished); }));
  const ModeList found = modes();
  ASSERT_GE(found.size(), 3u);
  ASSERT_GT(offBy(found, 160), 0.02);
  EXPECT_EQ(table->listedRows(), static_cast<int>(found.size()));

  typeBand(5, 175);
  // Back in the host's window, whose menu has the command.
  host->activateWindow();
  ASSERT_TRUE(
      testing::waitUntil([&] { return host->commandEnabled(command::stabilizationDiagram); }));
  host->runCommand(command::stabilizationDiagram);
  ASSERT_EQ(frame->compareView()->displayStyle, style::stabilization);
  QTest::keyClick(frame->compareView(), Qt::Key_Escape);  // the whole spectrum
  frame->compareView()->repaint();
  int row = -1, index = -1;
  {
    StateLock::Hold hold = frame->analysisView()->tryHoldState();
    const StabilizationDiagram& diagram = state().stabilization.diagram;
    for (int r = 0; r < stabilizationRows; ++r)
      for (int k = 0; k < diagram.poleCount[r]; ++k)
        if (std::abs(diagram.frequency[r][k] - 160) < 8 &&
            (row < 0 || std::abs(diagram.frequency[r][k] - 160) <
                            std::abs(diagram.frequency[row][index] - 160))) {
          row = r;
          index = k;
        }
  }
  ASSERT_GE(row, 0);
  const double picked = state().stabilization.diagram.frequency[row][index];
  // Ctrl+click only picks the pole.
  QTest::mouseClick(frame->compareView(), Qt::LeftButton, Qt::ControlModifier, poleAt(row, index));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(modes(), found);
  EXPECT_EQ(frame->compareView()->selectedPole().row, row);
  clickDiagram(poleAt(row, index));
  ModeList edited = modes();
  ASSERT_EQ(edited.size(), found.size() + 1);
  EXPECT_EQ(offBy(edited, picked), 0);
  EXPECT_EQ(table->listedRows(), static_cast<int>(edited.size()));

  clickTable("optimize");
  ASSERT_TRUE(
      testing::waitUntil([&] { return idle() && progress().contains(optimizationFinished); }));
  const ModeList optimized = modes();
  for (double truth : {10.0, 40.0, 90.0, 160.0}) EXPECT_LT(offBy(optimized, truth), 0.002) << truth;

  // The 40 Hz mode's line, between rows 1 and 2, away from the poles.
  int forty = -1;
  for (int m = 0; m < static_cast<int>(optimized.size()); ++m)
    if (std::abs(optimized[m].first - 40) < 1) forty = m;
  ASSERT_GE(forty, 0);
  const Edges plot = diagramPlot();
  const int between = (stabilizationRowY(0, plot) + stabilizationRowY(1, plot)) / 2;
  clickDiagram({frequencyX(optimized[forty].first, state().spectra.frequencyStep,
                           frame->compareView()->window(), plot),
                between});
  EXPECT_EQ(modes().size(), optimized.size() - 1);
  EXPECT_GT(offBy(modes(), 40), 0.1);
  ASSERT_EQ(table->table()->rowCount(), table->listedRows() + 1);  // the deleted one, greyed
  table->table()->selectRow(table->listedRows());
  clickTable("restoreMode");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(offBy(modes(), optimized[forty].first), 0);
  EXPECT_EQ(table->table()->rowCount(), table->listedRows());
}

// Every change is a step: undo goes back through them to the exact lists, redo forward; the
// table is copied as one tab-separated line per mode under its headings.
TEST_F(ModeEditingTest, UndoAndRedoGiveBackTheExactListsAndTheTableCopiesAsTabSeparatedText) {
  host->runCommand(command::editResult);
  table = frame->modeTable();
  ASSERT_NE(table, nullptr);
  std::vector<ModeList> lists{modes()};
  typeBand(5, 175);
  lists.push_back(modes());
  button(control::autoAnalysisButton)->click();
  ASSERT_TRUE(
      testing::waitUntil([&] { return idle() && progress().contains(optimizationFinished); }));
  lists.push_back(modes());
  ASSERT_GE(lists.back().size(), 4u);
  table->table()->selectRow(0);
  clickTable("removeMode");
  ASSERT_TRUE(waitIdle());
  lists.push_back(modes());
  // The frequency typed over in the table.
  table->table()->item(0, 1)->setText(QStringLiteral("41.5"));  // frequency
  ASSERT_TRUE(waitIdle());
  lists.push_back(modes());
  EXPECT_EQ(lists.back()[0].first, 41.5);

  for (size_t k = lists.size() - 1; k-- > 0;) {
    // The table's Ctrl+Z as well as its button.
    if (k % 2 == 0) {
      table->activateWindow();
      QTest::keyClick(table->table(), Qt::Key_Z, Qt::ControlModifier);
    } else {
      clickTable("undo");
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(modes(), lists[k]) << k;
  }
  EXPECT_FALSE(tableButton("undo")->isEnabled());
  for (size_t k = 1; k < lists.size(); ++k) {
    // The frame's Ctrl+Y as well as the button.
    if (k % 2 == 0) {
      QTest::keyClick(frame->analysisView(), Qt::Key_Y, Qt::ControlModifier);
    } else {
      clickTable("redo");
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(modes(), lists[k]) << k;
  }
  EXPECT_FALSE(tableButton("redo")->isEnabled());

  clickTable("copyTable");
  const QString text = QApplication::clipboard()->text();
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), static_cast<int>(modes().size()) + 1);
  EXPECT_TRUE(
      lines[0].startsWith(QStringLiteral("No.\tFrequency (Hz)\tσ frequency (Hz)\tDamping (%)\t")));
  for (int m = 0; m < static_cast<int>(modes().size()); ++m) {
    const QStringList cells = lines[m + 1].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), 12);
    EXPECT_EQ(cells[0].toInt(), m + 1);
    EXPECT_NEAR(cells[1].toDouble(), modes()[m].first, 5e-4);
    EXPECT_NEAR(cells[3].toDouble(), 100 * modes()[m].second, 5e-4);
    // The list's assessment, made anew for the list as redo left it.
    bool mpcRead = false;
    const double mpc = cells[7].toDouble(&mpcRead);
    EXPECT_TRUE(mpcRead && mpc >= 0 && mpc <= 1) << cells[7].toStdString();
  }
}

// "Set parameters" and the screening it makes are one step: undo gives back the list the
// screening shortened and the parameters before, redo both again.
TEST_F(ModeEditingTest, UndoTakesBackTheParametersWithTheirScreening) {
  host->runCommand(command::modalResultList);
  table = frame->modeTable();
  typeBand(5, 175);
  button(control::autoAnalysisButton)->click();
  ASSERT_TRUE(
      testing::waitUntil([&] { return idle() && progress().contains(optimizationFinished); }));
  const ModeList found = modes();
  ASSERT_GE(found.size(), 4u);
  const double maxDamping = state().settings.maxDamping;

  button(control::parametersButton)->click();
  QDialog* dialog = testing::shownChild<QDialog>(frame, QStringLiteral("3033"));
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>(QStringLiteral("3028"))->setText(QStringLiteral("1.4"));
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("3015")), Qt::LeftButton);
  ASSERT_TRUE(waitIdle());
  const ModeList screened = modes();
  EXPECT_LT(screened.size(), found.size());
  EXPECT_DOUBLE_EQ(state().settings.maxDamping, 0.014);

  clickTable("undo");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(modes(), found);
  EXPECT_EQ(state().settings.maxDamping, maxDamping);
  clickTable("redo");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(modes(), screened);
  EXPECT_DOUBLE_EQ(state().settings.maxDamping, 0.014);
}

}  // namespace
}  // namespace zor
