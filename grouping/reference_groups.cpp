#include "grouping/reference_groups.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "grouping/grouping_table.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

// What reading, asking for and writing the groups works on.
struct GroupsJob {
  const TestIdentity& test;
  MeasurementGroups& groups;
  AnalysisUi& ui;
  GroupingDialog* dialog;  // none counts as cancelled
};

// Longest point text the file may hold: 199 characters with one group, 99 with several.
size_t maxPointText(int groupCount) { return groupCount == 1 ? 199 : 99; }

std::string groupsFileName(const GroupsJob& job) {
  return formatText("%s.grp", job.test.testPath.c_str());
}

// The items of a groups file, read one by one; every problem becomes one message naming the
// file and the item.
class GroupsFileReader {
 public:
  GroupsFileReader(const GroupsJob& job, std::string name, std::istream& in)
      : job_(job), name_(std::move(name)), items_(std::istream_iterator<std::string>(in), {}) {}

  bool readInteger(const char* what, int low, int high, int& value) {
    if (next_ >= items_.size())
      return fail(job_.test.text("the file ends before ", "文件提前结束, 缺少") +
                  std::string(what));
    const std::string& item = items_[next_++];
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(item.c_str(), &end, 10);
    if (end == item.c_str() || *end != '\0' || errno != 0 || parsed < low || parsed > high)
      return fail(formatText(job_.test.text("%s \"%s\" is not a whole number from %d to %d",
                                            "%s \"%s\" 不是 %d 到 %d 之间的整数"),
                             what, item.c_str(), low, high));
    value = static_cast<int>(parsed);
    return true;
  }

  bool readPointText(size_t maxLength, std::string& text) {
    if (next_ >= items_.size())
      return fail(job_.test.text("the file ends before a point name", "文件提前结束, 缺少测点名"));
    text = items_[next_++];
    if (text.size() > maxLength)
      return fail(formatText(
          job_.test.text("point name %s is longer than %d characters", "测点名 %s 超过 %d 个字符"),
          text.c_str(), static_cast<int>(maxLength)));
    if (!isSafeFileNamePart(text))
      return fail(formatText(
          job_.test.text("point name %s can't be used in a file name", "测点名 %s 不能用作文件名"),
          text.c_str()));
    return true;
  }

 private:
  bool fail(const std::string& detail) {
    job_.ui.showMessage(formatText(
        job_.test.text("Groups file %s can't be used: %s!", "参考点文件 %s 无法使用: %s!"),
        name_.c_str(), detail.c_str()));
    return false;
  }

  const GroupsJob& job_;
  std::string name_;
  std::vector<std::string> items_;
  size_t next_ = 0;
};

// Reads the file into the grouping members; false (members cleared) when it is refused.
bool readGroupsFile(GroupsJob& job, const std::string& name, std::istream& in) {
  GroupsFileReader reader(job, name, in);
  job.groups.pointNumbers.clear();
  job.groups.groupedPointCount = 0;
  int groupCount = 0;
  if (!reader.readInteger(job.test.text("the group count", "组数"), 1, maxGroupNumber, groupCount))
    return false;

  for (int g = 0; g < groupCount; ++g) {
    int pointsInGroup = 0;
    if (!reader.readInteger(job.test.text("a group's point count", "组内测点数"), 0,
                            maxGroupedPoints - job.groups.groupedPointCount, pointsInGroup))
      return false;
    job.groups.pointsInGroup[g] = pointsInGroup;
    int references = 0;
    for (int q = 0; q < pointsInGroup; ++q) {
      const int k = job.groups.groupedPointCount + q;
      std::string text;
      int flag = 0;
      int samePosition = 0;
      if (!reader.readPointText(maxPointText(groupCount), text) ||
          !reader.readInteger(job.test.text("a reference flag", "参考点标志"), 0, 1, flag))
        return false;
      if (groupCount > 1 &&
          !reader.readInteger(job.test.text("a same-position point", "同位置点"), 0,
                              std::max(job.test.testPointCount, 0), samePosition))
        return false;
      job.groups.pointIsReference[k] = flag;
      job.groups.samePositionPoint[k] = samePosition;
      job.groups.pointGroup[k] = groupCount == 1 ? 1 : g + 1;
      references += flag;
      job.groups.pointNumbers.push_back(text);
    }
    job.groups.groupedPointCount += pointsInGroup;
    if (references != job.test.inputCount) {
      job.ui.showMessage(
          groupCount == 1
              ? formatText(job.test.text("Number of reference points is %d, should be %d",
                                         "参考点个数为%d, 应当为%d"),
                           references, job.test.inputCount)
              : formatText(
                    job.test.text("In group %d number of reference points is %d, should be %d",
                                  "第%d组参考点个数为%d, 应当为%d"),
                    g + 1, references, job.test.inputCount));
    }
  }
  job.groups.groupCount = groupCount;
  return true;
}

// The missing-points message when a measured point 1 … N has no place; true when complete.
bool checkCompleteness(GroupsJob& job) {
  std::string missing;
  for (int p = 1; p <= job.test.testPointCount; ++p) {
    bool found = false;
    for (int k = 0; k < job.groups.groupedPointCount && !found; ++k)
      found = decimalValue(job.groups.pointNumbers[k]) == p;
    if (!found) missing += formatText("%d ", p);
  }
  if (missing.empty()) return true;
  job.ui.showMessage(job.test.text("missing measured points", "缺测点") + missing +
                     job.test.text("\nreference points information", "\n参考点信息"));
  return false;
}

GroupingRows dialogInput(const GroupsJob& job) {
  GroupingRows rows;
  rows.testPointCount = job.test.testPointCount;
  rows.dataDirectory = job.test.dataDirectory;
  rows.testPrefix = job.test.testPrefix;
  rows.testName = job.test.testName;
  rows.inputCount = job.test.inputCount;
  rows.englishUi = job.test.englishUi;
  return rows;
}

// The rows of an accepted form become the grouping members; false when a point text
// cannot be used in a file name (message shown).
bool takeOver(GroupsJob& job, const GroupingRows& rows) {
  for (const std::string& text : rows.rowTexts) {
    if (!isSafeFileNamePart(text)) {
      job.ui.showMessage(formatText(
          job.test.text("Point name %s can't be used in a file name!", "测点名 %s 不能用作文件名!"),
          text.c_str()));
      return false;
    }
  }
  job.groups.pointNumbers.clear();
  int k = 0;
  if (rows.severalGroups != 0) {
    for (int g = 1; g <= job.groups.groupCount; ++g) {
      int taken = 0;
      for (size_t row = 0; row < rows.rowTexts.size() && k < maxGroupedPoints; ++row) {
        if (rows.rowGroup[row] != g) continue;
        job.groups.pointNumbers.push_back(rows.rowTexts[row]);
        job.groups.pointGroup[k] = g;
        job.groups.pointIsReference[k] = rows.rowReference[row];
        job.groups.samePositionPoint[k] = rows.rowSamePosition[row];
        ++k;
        ++taken;
      }
      job.groups.pointsInGroup[g - 1] = taken;
    }
  } else {
    const int count = std::min(job.test.testPointCount, maxGroupedPoints);
    for (; k < count; ++k) {
      job.groups.pointNumbers.push_back(
          static_cast<size_t>(k) < rows.rowTexts.size() ? rows.rowTexts[k] : std::string());
      job.groups.pointIsReference[k] =
          static_cast<size_t>(k) < rows.rowReference.size() ? rows.rowReference[k] : 0;
      job.groups.pointGroup[k] = 1;
      job.groups.samePositionPoint[k] = 0;
    }
    job.groups.pointsInGroup[0] = k;
  }
  job.groups.groupedPointCount = k;
  return true;
}

Load runGroupingForm(GroupsJob& job) {
  GroupingRows rows = dialogInput(job);
  const bool several = job.test.inputCount > 1;
  rows.severalGroups = several ? 1 : 0;
  rows.groupTotal = job.groups.groupCount;
  if (several) {
    rows.rowCount = job.groups.groupedPointCount + 1;
    if (job.groups.groupCount > 0) {
      for (int k = 0; k < job.groups.groupedPointCount; ++k) {
        rows.rowTexts.push_back(job.groups.pointNumbers[k]);
        rows.rowGroup.push_back(job.groups.pointGroup[k]);
        rows.rowReference.push_back(job.groups.pointIsReference[k]);
        rows.rowSamePosition.push_back(job.groups.samePositionPoint[k]);
      }
    }
  } else {
    rows.rowCount = job.test.testPointCount + 1;
    job.groups.groupedPointCount = job.test.testPointCount;
    if (job.groups.groupCount > 0) {
      for (size_t k = 0; k < job.groups.pointNumbers.size() &&
                         static_cast<int>(rows.rowTexts.size()) < job.test.testPointCount;
           ++k) {
        const int number = decimalValue(job.groups.pointNumbers[k]);
        if (number < 1 || number > job.test.testPointCount) continue;
        rows.rowTexts.push_back(job.groups.pointNumbers[k]);
        rows.rowReference.push_back(job.groups.pointIsReference[k]);
      }
    }
  }

  if (job.dialog == nullptr || !job.dialog->run(rows)) {
    job.groups.groupCount = 0;
    return Load::absent;
  }
  job.groups.groupCount = several ? std::min(rows.groupTotal, maxGroupNumber) : 1;
  if (!takeOver(job, rows)) {
    job.groups.groupCount = 0;
    return Load::refused;
  }
  if (!checkCompleteness(job)) {
    if (several) {
      job.groups.groupCount = 0;
      return Load::absent;
    }
    return Load::loaded;
  }
  writeReferenceGroups(job.test, job.groups, job.ui);
  return Load::loaded;
}

}  // namespace

Load loadReferenceGroups(const TestIdentity& test, MeasurementGroups& groups,
                         GroupingDialog* dialog, AnalysisUi& ui) {
  GroupsJob job{test, groups, ui, dialog};
  const std::string name = groupsFileName(job);
  RegularFile file;
  std::string text;
  if (file.open(name) || file.kind() != FileKind::missing) {
    std::istringstream in(text);
    if (file.isOpen() && file.readAll(text)) {
      in.str(text);
    } else {
      job.ui.showMessage(file.problemText(job.test.englishUi != 0));
      in.setstate(std::ios::failbit);
    }
    if (in && readGroupsFile(job, name, in)) return Load::loaded;
    job.groups.groupCount = 0;
    job.groups.groupedPointCount = 0;
    job.groups.pointNumbers.clear();
    return Load::refused;
  }
  return runGroupingForm(job);
}

void writeReferenceGroups(const TestIdentity& test, MeasurementGroups& groups, AnalysisUi& ui) {
  GroupsJob job{test, groups, ui, nullptr};
  const std::string name = groupsFileName(job);
  for (int g = 1; g <= job.groups.groupCount; ++g) {
    int count = 0;
    for (int k = 0; k < job.groups.groupedPointCount; ++k)
      count += job.groups.pointGroup[k] == g ? 1 : 0;
    job.groups.pointsInGroup[g - 1] = count;
  }
  // Only beside the test's data: where no time series of the groups is found (a description
  // pointing at another folder), nothing is written; loading the series says what is missing.
  for (int k = 0; k < job.groups.groupedPointCount; ++k)
    if (fileKindAt(resolveFileName(test.testPath + job.groups.pointNumbers[k] + ".sts")) ==
        FileKind::missing)
      return;
  FileLock lock;
  if (lock.acquire(testLockPath(test.dataDirectory, test.testLabel)) == FileLock::State::busy) {
    job.ui.showMessage(formatText(job.test.text("Reference point file %s can't be saved!",
                                                "参考点文件 %s 无法存盘!"),
                                  name.c_str()) +
                       " " + errorText(EBUSY));
    return;
  }
  AtomicFile file(name);
  std::FILE* out = file.get();
  if (out != nullptr) {
    std::vector<GroupsFileGroup> entries(static_cast<size_t>(std::max(0, job.groups.groupCount)));
    for (int k = 0; k < job.groups.groupedPointCount; ++k) {
      const int g = job.groups.pointGroup[k];
      if (g < 1 || g > job.groups.groupCount) continue;
      GroupsFileGroup& entry = entries[static_cast<size_t>(g - 1)];
      entry.names.push_back(job.groups.pointNumbers[k]);
      entry.references.push_back(job.groups.pointIsReference[k]);
      entry.samePosition.push_back(job.groups.samePositionPoint[k]);
    }
    std::fputs(groupsFileText(entries).c_str(), out);
  }
  if (!file.commit())
    job.ui.showMessage(formatText(job.test.text("Reference point file %s can't be saved!",
                                                "参考点文件 %s 无法存盘!"),
                                  name.c_str()) +
                       " " + errorText(file.error()));
}

int ownNumberBase(int points) {
  int base = 10;
  while (base <= points) base *= 10;
  return base;
}

std::string groupsFileText(const std::vector<GroupsFileGroup>& groups) {
  std::string text = std::to_string(groups.size()) + "\n";
  for (const GroupsFileGroup& group : groups) {
    text += std::to_string(group.names.size()) + "\n";
    for (size_t i = 0; i < group.names.size(); ++i) {
      text.append(group.names[i]).append(" ").append(std::to_string(group.references[i]));
      if (groups.size() > 1) text.append(" ").append(std::to_string(group.samePosition[i]));
      text += "\n";
    }
  }
  return text;
}

}  // namespace zor
