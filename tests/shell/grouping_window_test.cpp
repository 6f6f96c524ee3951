// The grouping dialog: the table it builds, the editors laid over the cells, the group
// count, and the validation it runs when OK is pressed.

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/gui_support.h"
#include "shell/csetpara.h"
#include "shell/help_viewer.h"

namespace zor {
namespace {

using namespace groupingControl;

// Points 1 … 3 and the reference sensor 101 at point 2; group 1 = {1, 2} with reference 1,
// group 2 = {3, 101} with reference 101; one input.
GroupingRows handedOver(int englishUi = 1) {
  // The row vectors run in parallel, one entry per table row, with 1 marking a reference and 0
  // meaning no same position. This grouping passes validation as it stands, so a test can spoil
  // one cell and know what caused the refusal.
  GroupingRows rows;
  rows.severalGroups = 1;
  rows.testPointCount = 3;
  rows.inputCount = 1;
  rows.englishUi = englishUi;
  rows.rowTexts = {"1", "2", "3", "101"};
  rows.rowGroup = {1, 1, 2, 2};
  rows.rowReference = {1, 0, 0, 1};
  rows.rowSamePosition = {0, 0, 0, 2};
  // Counts the header line as well: four sensors and one header.
  rows.rowCount = 5;
  rows.groupTotal = 2;
  return rows;
}

// Leaves the row vectors empty; the dialog numbers the points itself, puts them in group 1 and
// starts them as no reference.
GroupingRows oneGroup(int points) {
  GroupingRows rows;
  rows.severalGroups = 0;
  rows.testPointCount = points;
  rows.inputCount = 1;
  rows.rowCount = points + 1;
  return rows;
}

class GroupingWindowTest : public testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    dialog = std::make_unique<CSETPARA>();
    // Collects the messages instead of showing them, so that a test can compare their texts.
    dialog->showMessage = [this](const QString& text) { messages << text; };
  }
  // May be called again on the same dialog: start rebuilds the table from the given rows, which
  // undoes the edits of an earlier pass.
  void open(const GroupingRows& rows) {
    ASSERT_TRUE(dialog->start(rows));
    dialog->show();
    dialog->activateWindow();
    QTest::qWait(0);
  }
  QString cell(int row, int column) { return dialog->grid()->item(row, column)->text(); }
  void clickCell(int row, int column) {
    QTableWidget* grid = dialog->grid();
    // Item rectangles are in viewport coordinates, so the click has to go to the viewport and not
    // to the table. The row must be scrolled into view.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, column)).center());
  }
  void pressOk() {
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(okButton)), Qt::LeftButton);
  }
  QComboBox* editor(int id) { return qobject_cast<QComboBox*>(dialog->control(id)); }
  QStringList entries(int id) {
    QStringList texts;
    for (int k = 0; k < editor(id)->count(); ++k) texts << editor(id)->itemText(k);
    return texts;
  }

  std::unique_ptr<CSETPARA> dialog;
  QStringList messages;
};

TEST_F(GroupingWindowTest, TableShowsTheHandedOverGroupingAndItsEditorsEntries) {
  open(handedOver());
  QTableWidget* grid = dialog->grid();
  ASSERT_EQ(grid->columnCount(), 4);
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), QStringLiteral("Same position Pt."));
  EXPECT_GE(grid->columnWidth(3), grid->horizontalHeader()->fontMetrics().horizontalAdvance(
                                      QStringLiteral("Same position Pt.")));
  const QStringList row101 = {cell(3, 0), cell(3, 1), cell(3, 2), cell(3, 3)};
  // Read across the vectors' last entries: sensor 101, group 2, reference 1 shown as Yes, same
  // position 2.
  EXPECT_EQ(row101, (QStringList{"101", "2", "Yes", "2"}));
  EXPECT_EQ(cell(1, 2), QStringLiteral("No"));
  EXPECT_EQ(cell(1, 3), QString());
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->control(groupCountEdit))->text(), QStringLiteral("2"));
  // "Not used" comes first, so the index of an entry equals its group number. The same-position
  // list offers the test points 1 to 3 after an empty entry, but not the reference sensor.
  EXPECT_EQ(entries(groupEditor), (QStringList{"Not used", "1", "2"}));
  EXPECT_EQ(entries(samePositionEditor), (QStringList{"", "1", "2", "3"}));
  // Yes stands above No. The tests below rely on this order: Up turns No into Yes, Down turns it
  // back.
  EXPECT_EQ(entries(referenceEditor), (QStringList{"Yes", "No"}));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("SSI measured pt. group divide"));
}

TEST_F(GroupingWindowTest, AClickedCellGetsItsEditorAndLeavingItKeepsTheChoice) {
  open(handedOver());
  clickCell(1, 1);
  QComboBox* groups = editor(groupEditor);
  ASSERT_TRUE(groups->isVisible());
  EXPECT_EQ(groups->geometry(), dialog->grid()->visualItemRect(dialog->grid()->item(1, 1)));
  EXPECT_EQ(groups->currentText(), QStringLiteral("1"));
  QTest::keyClick(groups, Qt::Key_Down);
  // The choice is in the cell at once, while the editor is still open.
  EXPECT_EQ(cell(1, 1), QStringLiteral("2"));

  // Column 0 has no editor; going there closes the open one.
  clickCell(1, 0);
  EXPECT_FALSE(groups->isVisible());
  for (int id : {groupEditor, referenceEditor, samePositionEditor})
    EXPECT_FALSE(editor(id)->isVisible()) << id;
  EXPECT_EQ(cell(1, 1), QStringLiteral("2"));

  // An empty same-position cell opens on the empty entry, and leaving it keeps it empty.
  clickCell(1, 3);
  QComboBox* same = editor(samePositionEditor);
  ASSERT_TRUE(same->isVisible());
  EXPECT_EQ(same->currentIndex(), 0);
  clickCell(0, 0);
  EXPECT_FALSE(same->isVisible());
  EXPECT_EQ(cell(1, 3), QString());
}

TEST_F(GroupingWindowTest, ScrollingPutsAwayTheEditor) {
  open(oneGroup(60));
  clickCell(0, 2);
  QComboBox* reference = editor(referenceEditor);
  ASSERT_TRUE(reference->isVisible());
  QTest::keyClick(reference, Qt::Key_Up);
  QScrollBar* bar = dialog->grid()->verticalScrollBar();
  // Without overflowing rows the bar could not move and no scrolling would take place, so the
  // check comes before the move.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  EXPECT_FALSE(reference->isVisible());
  EXPECT_EQ(cell(0, 2), QStringLiteral("Yes"));
}

TEST_F(GroupingWindowTest, OneGroupFormMarksOnlyReferences) {
  open(oneGroup(4));
  EXPECT_EQ(dialog->grid()->columnCount(), 3);
  EXPECT_FALSE(dialog->control(groupCountEdit)->isVisible());
  EXPECT_FALSE(dialog->control(groupCountLabel)->isVisible());
  EXPECT_EQ(cell(3, 0), QStringLiteral("4"));
  EXPECT_EQ(cell(3, 1), QStringLiteral("1"));
  clickCell(0, 1);
  EXPECT_FALSE(editor(groupEditor)->isVisible());

  // Marks two references where one input allows one. Clicking the second row closes the editor on
  // the first, which must keep its Yes.
  for (int row : {0, 1}) {
    clickCell(row, 2);
    QTest::keyClick(editor(referenceEditor), Qt::Key_Up);
  }
  pressOk();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Reference points should not exceed  1!")});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(dialog->result(), QDialog::Accepted);

  // Taking back the second mark leaves point 1 as the sole reference, and the same dialog, still
  // open after the refusal, now accepts.
  clickCell(1, 2);
  QTest::keyClick(editor(referenceEditor), Qt::Key_Down);
  pressOk();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->rows().groupTotal, 1);
  EXPECT_EQ(dialog->rows().rowReference, (std::vector<int>{1, 0, 0, 0}));
}

TEST_F(GroupingWindowTest, OkValidatesTheTableAsItReads) {
  // Each case spoils one cell of the valid grouping. In the last one point 3 becomes a reference
  // beside 101, which makes two in group 2 where one input allows one.
  const struct {
    int englishUi, row, column;
    const char* text;
    const char* message;
  } refused[] = {
      {1, 1, 1, "Not used", "It is needed to input the group number of measured point 2 !"},
      {0, 1, 1, "不参与计算", "测点 2 必须输入组号!"},
      {1, 3, 3, "", "Reference 101 need input same position point!"},
      {1, 2, 2, "Yes", "Group 2 reference points should not exceed  1!"},
  };
  for (const auto& c : refused) {
    messages.clear();
    open(handedOver(c.englishUi));
    // Writes the cell directly, past the editors, so the check has to work from the text in the
    // table, in the dialog's language.
    dialog->grid()->item(c.row, c.column)->setText(QString::fromUtf8(c.text));
    pressOk();
    // Stops here if nothing was reported, because back() on an empty list is undefined.
    ASSERT_FALSE(messages.isEmpty()) << c.message;
    EXPECT_EQ(messages.back(), QString::fromUtf8(c.message));
    EXPECT_TRUE(dialog->isVisible()) << c.message;
  }
  messages.clear();
  // The untouched grouping must pass, which shows that the refusals above came from the changed
  // cell.
  open(handedOver());
  pressOk();
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->rows().groupTotal, 2);
  EXPECT_EQ(dialog->rows().rowSamePosition, (std::vector<int>{0, 0, 0, 2}));
}

TEST_F(GroupingWindowTest, GroupCountRebuildsTheGroupEditorAndRefusesWhatIsNoCount) {
  open(handedOver());
  auto* count = qobject_cast<QLineEdit*>(dialog->control(groupCountEdit));
  const struct {
    const char* typed;
    const char* shown;
    // One more than the number of groups, for "Not used": 3 groups give 4 entries. The cases build
    // on each other, since a refused input brings back the last accepted count, here 3.
    int entries;
    const char* message;
  } cases[] = {
      {"3", "3", 4, nullptr},
      {"x", "3", 4, "Please enter an integer."},
      {"50", "3", 4, "Please enter a number of groups from 1 to 49."},
      {"1", "1", 2, nullptr},
  };
  for (const auto& c : cases) {
    messages.clear();
    count->setText(QString::fromUtf8(c.typed));
    // setText does not emit this signal, so the end of typing is signalled by hand.
    emit count->editingFinished();
    EXPECT_EQ(count->text(), QString::fromUtf8(c.shown)) << c.typed;
    EXPECT_EQ(editor(groupEditor)->count(), c.entries) << c.typed;
    EXPECT_EQ(messages, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{})
        << c.typed;
  }
}

TEST_F(GroupingWindowTest, ProposesFromTheTimeSeriesFilesAndRefusesUnusableNames) {
  testing::ScratchDir folder;
  namespace fs = std::filesystem;
  const auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The files have the same content and differ in name and write time; the seconds are offsets
  // from a common start.
  const struct {
    const char* point;
    int seconds;
  } files[] = {{"1", 0}, {"2", 5}, {"3", 12}, {"101", 14}};
  for (const auto& file : files) {
    const std::string path = folder.file(std::string("plate#") + file.point + ".sts");
    std::ofstream(path) << "x";
    fs::last_write_time(path, written + std::chrono::seconds(file.seconds));
  }
  GroupingRows rows = handedOver();
  // With no groups handed over, the dialog has to propose them from the files found under the
  // directory and test name below.
  rows.groupTotal = 0;
  rows.dataDirectory = folder.path().string();
  rows.testName = "plate";
  open(rows);
  ASSERT_EQ(dialog->grid()->rowCount(), 4);
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->control(groupCountEdit))->text(), QStringLiteral("2"));
  for (int row = 0; row < 4; ++row) {
    // Finds the reference by its number, so the test does not depend on the order of the proposed
    // rows.
    const bool reference = cell(row, 0) == QStringLiteral("101");
    EXPECT_EQ(cell(row, 2), reference ? QStringLiteral("Yes") : QStringLiteral("No"));
  }

  // Between "#" and ".sts" this name has ".." where a point number belongs. start must refuse and
  // quote that part in its message.
  std::ofstream(folder.file("plate#...sts")) << "x";
  EXPECT_FALSE(dialog->start(rows));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QStringLiteral(".."))) << messages[0].toStdString();
}

TEST_F(GroupingWindowTest, RunFromAWorkerThreadShowsTheDialogOnItsOwnThread) {
  GroupingRows rows = handedOver();
  std::atomic<bool> done{false};
  bool accepted = false;
  // Runs on the GUI thread and presses OK as soon as the worker's call has made the dialog
  // visible.
  QTimer okWhenShown;
  okWhenShown.setInterval(10);
  QObject::connect(&okWhenShown, &QTimer::timeout, [this] {
    if (dialog->isVisible()) pressOk();
  });
  okWhenShown.start();
  std::thread worker([&] {
    accepted = dialog->run(rows);
    done = true;
  });
  // Keeps the event loop turning while the worker waits for the dialog. Joining at once would
  // block the thread that has to show it. The limit is 500 turns of 10 ms, about 5 seconds.
  for (int spins = 0; !done && spins < 500; ++spins) QTest::qWait(10);
  // After the join the worker's write to the plain bool is complete and may be read without a
  // lock.
  worker.join();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(rows.groupTotal, 2);
}

TEST_F(GroupingWindowTest, HelpOpensGroupTopicBesideTheDialog) {
  open(handedOver(0));
  QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(helpButton)), Qt::LeftButton);
  auto* viewer = dialog->findChild<HelpViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->requestedPath().endsWith(QStringLiteral("Duvor.ire/Group.htm")));
  // The viewer is a child of the dialog, and goes with it, yet it must open as a window of its
  // own.
  EXPECT_TRUE(viewer->isWindow());
}

}  // namespace
}  // namespace zor
