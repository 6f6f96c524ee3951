/*
 * Checks how measured points are sorted into groups with reference points: proposing groups from
 * the times of the series files, validating the rows of the grouping form, and loading, writing
 * and reading back the ".grp" file. The fixture gives each test a scratch folder and its own
 * state, and loadGroups passes them to loadReferenceGroups together with a dialog that stands in
 * for the user. Tests create series files or a groups file first, then load and compare the state,
 * the file text and the messages. The validation tests need no files and call validateGrouping
 * directly on hand-made grid rows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "grouping/grouping_table.h"
#include "grouping/headless_grouping.h"
#include "grouping/reference_groups.h"
#include "platform/headless_ui.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::contents;

// The temporary stream is destroyed at the end of its statement, so the file is written and closed
// before utime runs. A stream kept open would flush later and replace the chosen time with the
// current one.
void touchAt(const std::string& path, long seconds) {
  std::ofstream(path) << "raw";
  const utimbuf times{seconds, seconds};
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// A form that accepts what it is given after editing the rows as a user would.
class ScriptedDialog : public GroupingDialog {
 public:
  std::function<void(GroupingRows&)> edit;
  bool accept = true;
  int runs = 0;
  // Copy of the rows as startGroupingForm left them, taken before edit changes anything, so a test
  // can check what the user would have been shown.
  GroupingRows seen;
  bool run(GroupingRows& rows) override {
    ++runs;
    std::string message;
    EXPECT_TRUE(startGroupingForm(rows, message)) << message;
    seen = rows;
    if (edit) edit(rows);
    std::vector<std::string> messages;
    // With accept false the validation is skipped and the form counts as cancelled. Otherwise the
    // edited rows must still pass validateGrouping, so a bad edit also ends in a refusal; its
    // messages are dropped here.
    return accept && validateGrouping(rows, gridRows(rows), messages);
  }
};

class GroupingTest : public ::testing::Test {
 protected:
  GroupingTest() : ui(nullptr) {
    state.test.dataDirectory = dir.path().string();
    state.test.testName = "t";
    state.test.inputCount = 1;
    state.test.referencePoints = {1};
    state.test.testPath = makeTestPath(state.test.dataDirectory, "", "t");
  }
  // inputs is also the number of references expected in each group, and points is the highest
  // ordinary point number: a number above it marks a repeated reference recorded under its own
  // number.
  void useInputs(int inputs, int points) {
    state.test.inputCount = inputs;
    state.test.testPointCount = points;
  }
  // Reads groupingDialog at the time of the call, so a test can switch to another dialog, or to
  // none, between two loads.
  Load loadGroups() { return loadReferenceGroups(state.test, state.groups, groupingDialog, ui); }
  std::string groupsFile() const { return state.test.testPath + ".grp"; }

  // Declared first, so the folder exists when the constructor body takes its path and is removed
  // only after the other members are gone.
  testing::ScratchDir dir;
  HeadlessUi ui;
  AnalysisState state;
  ScriptedDialog dialog;
  GroupingDialog* groupingDialog = &dialog;
};

// The ten seconds run from the first file of a group, not from the previous file. Point 4 at 1012
// is only 3 s after point 3 but 12 s after point 1, so it opens group 2. Exactly ten seconds also
// opens a new group: 1022 follows 1012 and 1032 follows 1022.
TEST_F(GroupingTest, ProposalGroupsByTenSecondsAfterEachGroupsFirstFile) {
  const struct {
    const char* point;
    long time;
    int group;
  } files[] = {{"1", 1000, 1}, {"2", 1005, 1}, {"3", 1009, 1}, {"4", 1012, 2},
               {"5", 1020, 2}, {"6", 1022, 3}, {"0", 1032, 4}, {"101", 1032, 4}};
  for (const auto& file : files)
    touchAt(dir.file(std::string("t#") + file.point + ".sts"), file.time);
  // Neither file may become a row: one has another extension, the other belongs to another test
  // name.
  std::ofstream(dir.file("t#7.tsp")) << "header only";
  std::ofstream(dir.file("other#8.sts")) << "another test";

  GroupingRows rows;
  rows.dataDirectory = state.test.dataDirectory;
  rows.testName = "t";
  rows.testPointCount = 100;
  std::string message;
  ASSERT_TRUE(proposeGrouping(rows, message)) << message;
  // rowCount is one more than the number of points: eight series files give 9, and an empty folder
  // gives 1.
  ASSERT_EQ(rows.rowCount, 9);
  EXPECT_EQ(rows.groupTotal, 4);
  for (const auto& file : files) {
    // Rows are looked up by point name because points 0 and 101 share a time, so the test does not
    // depend on their order.
    const auto at = std::find(rows.rowTexts.begin(), rows.rowTexts.end(), file.point);
    ASSERT_NE(at, rows.rowTexts.end()) << file.point;
    const size_t k = static_cast<size_t>(at - rows.rowTexts.begin());
    EXPECT_EQ(rows.rowGroup[k], file.group) << file.point;
    const int number = decimalValue(file.point);
    // Numbers outside 1 to testPointCount are proposed as references, here 0 and 101 with a count
    // of 100.
    EXPECT_EQ(rows.rowReference[k], number < 1 || number > 100 ? 1 : 0) << file.point;
  }
}

TEST_F(GroupingTest, ProposalWithoutFilesHasOneGroupAndRefusesUnsafeNames) {
  GroupingRows rows;
  rows.dataDirectory = state.test.dataDirectory;
  rows.testName = "t";
  std::string message;
  ASSERT_TRUE(proposeGrouping(rows, message));
  EXPECT_EQ(rows.rowCount, 1);
  EXPECT_EQ(rows.groupTotal, 1);

  // Between "t#" and ".sts" the point name is "..", which the proposal must refuse.
  touchAt(dir.file("t#...sts"), 5);
  EXPECT_FALSE(proposeGrouping(rows, message));
  EXPECT_EQ(message, "Point name .. can't be used in a file name!");
}

// Each group needs exactly inputCount references, here 2, and group numbers may not skip: with
// groups 1 and 3 in use, group 2 has no references and is reported. A point above testPointCount,
// such as 101 against 6, must name a same position point from 1 to 6. For an ordinary point that
// entry only draws a message and the rows are still accepted. A row that is "Not used" is left out
// of the checks, whatever its other cells hold.
TEST(GroupingValidation, MessagesOfTheSeveralGroupForm) {
  const struct {
    std::vector<GridRow> grid;
    bool accepted;
    std::vector<std::string> messages;
  } cases[] = {
      {{{"1", "Not used", "No", ""}},
       false,
       {"It is needed to input the group number of measured point 1 !"}},
      {{{"1", "1", "Yes", "3"}, {"2", "1", "Yes", ""}},
       true,
       {"Inputted reference 1's same position point is invalid!"}},
      {{{"101", "1", "Yes", "7"}, {"1", "1", "Yes", ""}},
       false,
       {"Reference 101's same position point can't great 6!"}},
      {{{"101", "1", "Yes", ""}}, false, {"Reference 101 need input same position point!"}},
      {{{"1", "1", "Yes", ""}, {"2", "3", "Yes", ""}, {"3", "3", "Yes", ""}},
       false,
       {"Group 1 reference points is less than  2!"}},
      {{{"1", "1", "Yes", ""}, {"2", "1", "Yes", ""}, {"3", "1", "Yes", ""}},
       false,
       {"Group 1 reference points should not exceed  2!"}},
      {{{"1", "1", "Yes", ""}, {"2", "1", "Yes", ""}, {"4", "3", "Yes", ""}, {"5", "3", "Yes", ""}},
       false,
       {"Group 2 reference points is less than  2!"}},
      {{{"1", "50", "No", ""}}, false, {"Group number 50 of point 1 is above 49!"}},
      {{{"1", "1", "Yes", ""}, {"2", "1", "Yes", ""}, {"9", "Not used", "Yes", "3"}}, true, {}},
  };
  for (const auto& c : cases) {
    GroupingRows rows;
    rows.severalGroups = 1;
    rows.testPointCount = 6;
    rows.inputCount = 2;
    // One more than the grid rows, as in the rows that proposeGrouping fills.
    rows.rowCount = static_cast<int>(c.grid.size()) + 1;
    std::vector<std::string> messages;
    EXPECT_EQ(validateGrouping(rows, c.grid, messages), c.accepted) << c.grid[0].point;
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(GroupingValidation, GroupTotalIsTheHighestGroupInUseAndUnusedRowsAreCleared) {
  GroupingRows rows;
  rows.severalGroups = 1;
  rows.testPointCount = 6;
  rows.inputCount = 1;
  rows.rowCount = 4;
  // A stale total that validation must replace: the highest group among the used rows is 2.
  rows.groupTotal = 7;
  std::vector<std::string> messages;
  // Point 102 is above testPointCount, yet it needs no valid entry because its row is not used;
  // its "Yes" and "4" must end up as 0.
  ASSERT_TRUE(validateGrouping(
      rows, {{"1", "2", "Yes", ""}, {"2", "1", "Yes", ""}, {"102", "Not used", "Yes", "4"}},
      messages));
  EXPECT_EQ(rows.groupTotal, 2);
  EXPECT_EQ(rows.rowReference[2], 0);
  EXPECT_EQ(rows.rowSamePosition[2], 0);
}

TEST(GroupingValidation, OneGroupFormCountsReferences) {
  GroupingRows rows;
  rows.inputCount = 1;
  rows.rowCount = 3;
  // With englishUi at 0 the reference cells hold 是 and 否 instead of Yes and No, and the messages
  // are in Chinese as well.
  rows.englishUi = 0;
  std::vector<std::string> messages;
  EXPECT_FALSE(validateGrouping(rows, {{"1", "1", "是", ""}, {"2", "1", "是", ""}}, messages));
  EXPECT_EQ(messages, std::vector<std::string>{"参照点超过  1 个!"});
  // Emptied between calls so that each comparison sees the messages of one validation only.
  messages.clear();
  EXPECT_FALSE(validateGrouping(rows, {{"1", "1", "否", ""}, {"2", "1", "否", ""}}, messages));
  EXPECT_EQ(messages, std::vector<std::string>{"参照点不到  1 个!"});
  messages.clear();
  EXPECT_TRUE(validateGrouping(rows, {{"1", "1", "否", ""}, {"2", "1", "是", ""}}, messages));
  EXPECT_EQ(rows.groupTotal, 1);
}

TEST_F(GroupingTest, OneGroupAcceptedFormWritesTheFileWithoutSamePositionColumn) {
  useInputs(1, 3);
  // Index 1 is the second row, point 2, which becomes the "2 1" line of the file.
  dialog.edit = [](GroupingRows& rows) { rows.rowReference[1] = 1; };
  // Where the series are not found (a description pointing at another folder) the groups
  // are taken but no file is written there.
  EXPECT_EQ(loadGroups(), Load::loaded);
  EXPECT_FALSE(std::filesystem::exists(groupsFile()));
  for (const char* point : {"1", "2", "3"}) touchAt(dir.file(std::string("t#") + point + ".sts"), 1000);
  // Reset so that the count checked below can only come from the next load.
  state.groups.groupCount = 0;
  EXPECT_EQ(loadGroups(), Load::loaded);
  // Group count, then the number of points in the group, then a name and reference flag per point.
  // With a single group there is no third column for the same position point.
  EXPECT_EQ(contents(groupsFile()), "1\n3\n1 0\n2 1\n3 0\n");
  EXPECT_EQ(state.groups.groupCount, 1);
  EXPECT_EQ(state.groups.groupedPointCount, 3);
  EXPECT_EQ(dialog.seen.rowTexts, (std::vector<std::string>{"1", "2", "3"}));

  // Read back at the next load, without the form.
  state.groups.groupCount = 0;
  EXPECT_EQ(loadGroups(), Load::loaded);
  // The first two loads each ran the form; the third found the file and left the count at 2.
  EXPECT_EQ(dialog.runs, 2);
  EXPECT_EQ(state.groups.pointIsReference[1], 1);
  EXPECT_EQ(state.groups.pointGroup[2], 1);
}

TEST_F(GroupingTest, SeveralGroupsTakenInGroupOrderWithMissingPointsRefused) {
  useInputs(2, 6);
  // Rows in file order: group 2's rows come first; group 1 must still lead.
  for (const auto& [point, time] : std::vector<std::pair<std::string, long>>{{"5", 2000},
                                                                             {"6", 2000},
                                                                             {"7", 2000},
                                                                             {"8", 2000},
                                                                             {"1", 1000},
                                                                             {"2", 1000},
                                                                             {"3", 1000},
                                                                             {"4", 1000}})
    touchAt(dir.file("t#" + point + ".sts"), time);
  // Points 1 and 4 are the references, and points 7 and 8, above the six ordinary points, repeat
  // them. Both groups so reach the two references that two inputs require.
  HeadlessGrouping headless(ui, {1, 4}, {{"7", 1}, {"8", 4}});
  groupingDialog = &headless;
  ASSERT_EQ(loadGroups(), Load::loaded);
  EXPECT_EQ(state.groups.groupCount, 2);
  EXPECT_EQ(state.groups.pointNumbers,
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(contents(groupsFile()),
            "2\n4\n1 1 0\n2 0 0\n3 0 0\n4 1 0\n4\n5 0 0\n6 0 0\n7 1 1\n8 1 4\n");

  // Points 3 and 5 absent: the grouping is refused and no file is written.
  std::filesystem::remove(groupsFile());
  // The points from 1 to testPointCount must all be present, so both gaps are listed in one
  // message.
  std::filesystem::remove(dir.file("t#3.sts"));
  std::filesystem::remove(dir.file("t#5.sts"));
  state.groups.groupCount = 0;
  EXPECT_EQ(loadGroups(), Load::absent);
  EXPECT_EQ(state.groups.groupCount, 0);
  EXPECT_FALSE(std::filesystem::exists(groupsFile()));
  EXPECT_EQ(ui.messages().back(), "missing measured points3 5 \nreference points information");
}

TEST_F(GroupingTest, CancelledFormGivesNoGrouping) {
  useInputs(1, 3);
  dialog.accept = false;
  EXPECT_EQ(loadGroups(), Load::absent);
  EXPECT_EQ(state.groups.groupCount, 0);
  // Without a dialog and without a groups file the result is the same as for a cancelled form.
  groupingDialog = nullptr;
  EXPECT_EQ(loadGroups(), Load::absent);
}

// A wrong number of references in a file is reported but does not stop the load, whereas the form
// refuses it. Group 2 holds points 3 and 9, and only 9 is flagged, hence 1 instead of 2.
TEST_F(GroupingTest, FileWithWrongReferenceCountIsReportedAndUsed) {
  useInputs(2, 4);
  std::ofstream(groupsFile()) << "2\n2\n1 1 0\n2 1 0\n2\n3 0 0\n9 1 1\n";
  EXPECT_EQ(loadGroups(), Load::loaded);
  EXPECT_EQ(ui.messages(),
            std::vector<std::string>{"In group 2 number of reference points is 1, should be 2"});
  EXPECT_EQ(state.groups.groupedPointCount, 4);
  EXPECT_EQ(state.groups.pointGroup[3], 2);
  EXPECT_EQ(state.groups.samePositionPoint[3], 1);
}

// Damage gives Load::refused, distinct from the Load::absent of a cancelled form, and must leave
// no partly read groups behind. The limits are tried just past their ends: 50 groups against 49,
// 1001 points against 1000, a name of 200 characters against 199. The same position limit of 3 is
// the testPointCount set here.
TEST_F(GroupingTest, DamagedOrOversizedFilesAreRefusedNamingTheFile) {
  useInputs(1, 3);
  const std::string name = groupsFile();
  const struct {
    std::string text;
    std::string detail;
  } cases[] = {
      {"", "the file ends before the group count"},
      {"50\n", "the group count \"50\" is not a whole number from 1 to 49"},
      {"x\n", "the group count \"x\" is not a whole number from 1 to 49"},
      {"1\n1001\n", "a group's point count \"1001\" is not a whole number from 0 to 1000"},
      {"1\n3\n1 0\n2 1\n", "the file ends before a point name"},
      {"1\n1\n1 2\n", "a reference flag \"2\" is not a whole number from 0 to 1"},
      {"1\n1\n../x 1\n", "point name ../x can't be used in a file name"},
      {"1\n1\n" + std::string(200, 'p') + " 1\n",
       "point name " + std::string(200, 'p') + " is longer than 199 characters"},
      {"2\n1\n1 1 x\n", "a same-position point \"x\" is not a whole number from 0 to 3"},
  };
  for (const auto& c : cases) {
    // Opening the stream truncates the file, so nothing of the previous case remains.
    std::ofstream(name) << c.text;
    EXPECT_EQ(loadGroups(), Load::refused) << c.text;
    EXPECT_EQ(ui.messages().back(), "Groups file " + name + " can't be used: " + c.detail + "!");
    EXPECT_EQ(state.groups.groupCount, 0);
    EXPECT_EQ(state.groups.groupedPointCount, 0);
  }
}

// A groups file as the simulator and the importer write it (several groups, a reference
// recorded again under a number of its own) loads without the form.
TEST_F(GroupingTest, WrittenGroupsFileLoadsBack) {
  useInputs(2, 4);
  // Points 11 and 12 repeat references 1 and 2: the own number is ownNumberBase(4), which is 10,
  // plus the point repeated. For 10 points the base rises to 100, clear of the ordinary numbers.
  const std::vector<GroupsFileGroup> groups = {{{"1", "2", "3"}, {1, 1, 0}, {0, 0, 0}},
                                               {{"11", "12", "4"}, {1, 1, 0}, {1, 2, 0}}};
  EXPECT_EQ(ownNumberBase(4), 10);
  EXPECT_EQ(ownNumberBase(10), 100);
  std::ofstream(groupsFile(), std::ios::binary) << groupsFileText(groups);
  ASSERT_EQ(loadGroups(), Load::loaded) << (ui.messages().empty() ? "" : ui.messages().back());
  EXPECT_EQ(dialog.runs, 0);
  EXPECT_EQ(state.groups.groupCount, 2);
  EXPECT_EQ(state.groups.pointNumbers,
            (std::vector<std::string>{"1", "2", "3", "11", "12", "4"}));
  for (int k = 0; k < 6; ++k) {
    // Three points per group, so k / 3 picks the group and k % 3 the place in it. For k = 4 that
    // is groups[1], place 1: point 12 in group 2, a reference at the position of point 2.
    const GroupsFileGroup& group = groups[k / 3];
    EXPECT_EQ(state.groups.pointGroup[k], k / 3 + 1) << k;
    EXPECT_EQ(state.groups.pointIsReference[k], group.references[k % 3]) << k;
    EXPECT_EQ(state.groups.samePositionPoint[k], group.samePosition[k % 3]) << k;
  }
}

}  // namespace
}  // namespace zor
