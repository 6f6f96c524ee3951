#include "analysis/result_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/animation_file.h"
#include "analysis/mass_stiffness_file.h"
#include "platform/atomic_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/regular_file.h"

namespace zor {

int responseOrder(int responseKind) {
  const int order = responseKind % 3;
  return order < 0 ? order + 3 : order;
}

bool readWholeFile(const std::string& path, std::string& contents) {
  return readRegularFile(path, contents);
}

bool readTestFile(ResultJob& job, const std::string& path, std::string& contents,
                  const std::string& missing) {
  std::string why;
  if (readRegularFile(path, contents, job.test.englishUi != 0, missing, why)) return true;
  job.report(why);
  return false;
}

void showCannotWrite(ResultJob& job, const std::string& path, int error) {
  job.report(formatText(job.test.text("Can't write %s!", "无法写入 %s!"), path.c_str()) + " " +
             errorText(error));
}

namespace {

// The six members in the order of ResultMember; the copies as named under "ZOR".
std::vector<std::string> resultMembers(const TestIdentity& test) {
  const char* directory = test.dataDirectory.c_str();
  const char* prefix = test.testPrefix.c_str();
  const char* name = test.testName.c_str();
  std::vector<std::string> members;
  for (const char* suffix : {".mds", ".mdp", ".gmk"}) members.push_back(test.testPath + suffix);
  for (const char* suffix : {"mds", "mdp", "gmk"})
    members.push_back(formatText("%s/ZOR/%s%s#.%s", directory, prefix, name, suffix));
  return members;
}

std::string resultRecord(const TestIdentity& test) {
  return test.dataDirectory + "/." + test.testLabel + ".zor-set";
}

std::string lockPath(const TestIdentity& test) {
  return testLockPath(test.dataDirectory, test.testLabel);
}

size_t index(ResultMember member) { return static_cast<size_t>(member); }

}  // namespace

void recoverResultFiles(const TestIdentity& test) {
  std::vector<std::string> members = resultMembers(test);
  // Without a record there is nothing to complete, and nothing is written (not even the
  // lock); only what killed writers left goes.
  if (fileKindAt(resultRecord(test)) == FileKind::missing) {
    members.push_back(resultRecord(test));
    removeStaleTemporaryFiles(members);
    return;
  }
  // A writer that holds the lock is putting its set in place; it completes it itself.
  FileLock lock;
  if (lock.acquire(lockPath(test)) == FileLock::State::busy) return;
  recoverFileSet(resultRecord(test), members);
}

ResultSet::ResultSet(ResultJob& job)
    : job_(job), members_(resultMembers(job.test)), set_(resultRecord(job.test), members_) {
  if (lock_.acquire(lockPath(job.test)) == FileLock::State::busy) {
    fail(formatText(job.test.text("The test %s is busy: another program is writing its files. "
                                  "No result file was written!",
                                  "测试 %s 正忙: 另一程序正在写入其文件。未写入结果文件!"),
                    job.test.testPath.c_str()));
    return;
  }
  recoverFileSet(resultRecord(job.test), members_);
}

void ResultSet::fail(const std::string& message) {
  job_.report(message);
  if (failure_.empty()) failure_ = message;
}

void ResultSet::failWrite(const std::string& path, int error) {
  fail(formatText(job_.test.text("Can't write %s!", "无法写入 %s!"), path.c_str()) + " " +
       errorText(error));
}

std::string ResultSet::path(ResultMember member) const {
  return resolveFileName(members_[index(member)]);
}

std::unique_ptr<AtomicFile> ResultSet::begin(ResultMember member) {
  if (failed()) return nullptr;
  auto file = std::make_unique<AtomicFile>(path(member), true);
  if (file->isOpen()) return file;
  failWrite(file->path(), file->error());
  return nullptr;
}

bool ResultSet::finish(ResultMember member, std::unique_ptr<AtomicFile> file) {
  if (file == nullptr || failed()) return false;
  if (!file->finish()) {
    failWrite(file->path(), file->error());
    return false;
  }
  set_.replace(index(member), std::move(file));
  added_.push_back(member);
  return true;
}

bool ResultSet::add(ResultMember member, const std::string& bytes) {
  std::unique_ptr<AtomicFile> file = begin(member);
  if (file == nullptr) return false;
  file->write(bytes);
  return finish(member, std::move(file));
}

void ResultSet::remove(ResultMember member) {
  std::error_code error;
  const std::string found = path(member);
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(found, error))) return;
  set_.remove(index(member), found);
  added_.push_back(member);
}

bool ResultSet::commit() {
  // A member that could not be made: the previous set stays as it is, whole.
  if (failed()) return false;
  AtomicFileSet::Failure failure;
  bool done = set_.commit(failure);
  // After the point of commit the set is completed from its record, at once if the failed
  // step now succeeds, else at the next start.
  if (!done && failure.committed) done = recoverFileSet(resultRecord(job_.test), members_);
  committed_ = done || failure.committed;
  if (done) return true;
  const std::string reason =
      failure.removal
          ? formatText(job_.test.text("Can't remove %s!", "无法删除 %s!"), failure.path.c_str()) +
                " " + errorText(failure.error)
          : formatText(job_.test.text("Can't write %s!", "无法写入 %s!"), failure.path.c_str()) +
                " " + errorText(failure.error);
  fail(failure.committed
           ? reason + job_.test.text(" The new result files are put in place at the next start.",
                                     " 新的结果文件将在下次启动时就位。")
           : reason + job_.test.text(" The previous result files are kept.",
                                     " 保留原有的结果文件。"));
  return false;
}

bool ResultSet::committed(ResultMember member) const {
  return committed_ && std::find(added_.begin(), added_.end(), member) != added_.end();
}

StageStatus ResultSet::status() const {
  if (!failed()) {
    StageStatus status = StageStatus::done();
    status.warnings = job_.messages;
    return status;
  }
  StageStatus status = StageStatus::failed(failure_);
  for (const std::string& message : job_.messages)
    if (message != failure_) status.warnings.push_back(message);
  return status;
}

namespace {

// The animation file and its copy, written together; false (neither in the set) when the
// displacements are refused. A file that cannot be written fails the set.
bool addAnimation(ResultJob& job, ResultSet& set, const ModalSummary& summary,
                  const std::vector<StructureComponent>& components, int points, int reference) {
  std::unique_ptr<AtomicFile> animation = set.begin(ResultMember::animation);
  std::unique_ptr<AtomicFile> copy = set.begin(ResultMember::animationCopy);
  if (animation == nullptr || copy == nullptr) return true;
  if (!writeAnimationFile(job, {animation.get(), copy.get()}, set.path(ResultMember::summary),
                          summary, components, points, reference))
    return false;
  if (set.finish(ResultMember::animation, std::move(animation)))
    set.finish(ResultMember::animationCopy, std::move(copy));
  return true;
}

// Every member made from the summary goes: none can be made from it.
void removeMadeFromSummary(ResultSet& set) {
  for (ResultMember member : {ResultMember::animation, ResultMember::animationCopy,
                              ResultMember::mass, ResultMember::massCopy,
                              ResultMember::summaryCopy})
    set.remove(member);
}

// Reads the structure and its components and adds the animation file and its copy; false
// (after a message) when the structure cannot make them.
bool addAnimationFromStructure(ResultJob& job, ResultSet& set, const ModalSummary& summary,
                               int points, int reference) {
  const TestIdentity& test = job.test;
  std::string structureText;
  const std::string structureName = resolveFileName(test.testPath + ".xyz");
  if (!readTestFile(job, structureName, structureText,
                    test.text("Please Construct Structure First!", "请先输入几何结构!")))
    return false;
  std::vector<StructureComponent> components;
  std::string problem;
  if (!readStructure(test, structureName, structureText, components, problem)) {
    job.report(problem);
    return false;
  }
  if (reference < 0 || reference >= points) {
    job.report(formatText(test.text("Reference point %d is not a measured point 1 ... %d!",
                                    "参考点 %d 不是测点 1 ... %d!"),
                          reference + 1, points));
    return false;
  }
  // Every component is read before the animation file is begun, so a damaged component
  // writes no part of it.
  for (size_t j = 0; j < components.size(); ++j)
    if (!readComponent(test, static_cast<int>(j) + 1, components[j], points, problem)) {
      job.report(problem);
      return false;
    }
  return addAnimation(job, set, summary, components, points, reference);
}

}  // namespace

void addShapeFiles(ResultJob& job, ResultSet& set, const std::string& summaryBytes) {
  const TestIdentity& test = job.test;
  const int points = test.testPointCount;
  int reference = test.referencePoints.empty() ? -1 : test.referencePoints[0] - 1;
  if (test.inputCount <= 1) reference = std::max(reference, 0);
  if (set.failed()) return;

  std::error_code ignored;
  std::filesystem::create_directories(test.dataDirectory + "/ZOR", ignored);

  const std::string summaryName = set.path(ResultMember::summary);
  SummaryFault fault;
  std::string why;
  const std::optional<ModalSummary> parsed =
      parseModalSummary(summaryBytes, summaryName, SummaryParts::whole, fault, why);
  if (!parsed || (parsed->modeCount > 0 && parsed->recordRows < points)) {
    job.report(formatText(
        test.text("Modal summary %s is damaged or too short!", "模态结果文件 %s 已损坏或长度不足!"),
        summaryName.c_str()));
    removeMadeFromSummary(set);
    return;
  }
  const ModalSummary& summary = *parsed;
  // Finite values whose stiffness or damped frequency would not be.
  for (int i = 0; i < summary.modeCount; ++i)
    if (!summaryModeUsable(summary.frequencies[i], summary.dampings[i])) {
      job.report(formatText(test.text("Modal summary %s holds an invalid frequency or damping "
                                      "ratio for mode %d!",
                                      "模态结果文件 %s 中第 %d 阶模态的频率或阻尼比无效!"),
                            summaryName.c_str(), i + 1));
      removeMadeFromSummary(set);
      return;
    }

  // The files made from the summary alone.
  const std::string mass = massStiffnessText(summary);
  if (!set.add(ResultMember::mass, mass) || !set.add(ResultMember::massCopy, mass) ||
      !set.add(ResultMember::summaryCopy, summaryBytes))
    return;

  // Without a new animation file the previous one and its copy go: the host would animate
  // the earlier modes beside the new summary. A partial file would be no better, since its
  // header promises every mode and node.
  if (!addAnimationFromStructure(job, set, summary, points, reference)) {
    set.remove(ResultMember::animation);
    set.remove(ResultMember::animationCopy);
  }
}

StageStatus writeShapeFiles(const TestIdentity& test, AnalysisUi& ui) {
  ResultJob job{test, ui, {}};
  ResultSet set(job);
  std::string summaryBytes;
  if (!readWholeFile(set.path(ResultMember::summary), summaryBytes)) {
    job.report(test.text("Modal fitting first!", "请先进行模态拟合！"));
    return job.status();
  }
  addShapeFiles(job, set, summaryBytes);
  set.commit();
  // Converting the summary fails with the first reason the animation file was not made.
  return set.failed() ? set.status() : job.status();
}

}  // namespace zor
