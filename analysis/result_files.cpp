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

namespace zor {

int responseOrder(int responseKind) {
  const int order = responseKind % 3;
  return order < 0 ? order + 3 : order;
}

bool readWholeFile(const std::string& path, std::string& contents) {
  FilePtr file = openFile(path, "rb");
  if (!file) return false;
  contents.clear();
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) contents.append(buffer, got);
  return std::ferror(file.get()) == 0;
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

size_t index(ResultMember member) { return static_cast<size_t>(member); }

}  // namespace

void recoverResultFiles(const TestIdentity& test) {
  std::vector<std::string> members = resultMembers(test);
  recoverFileSet(resultRecord(test), members);
}

ResultSet::ResultSet(ResultJob& job)
    : job_(job), members_(resultMembers(job.test)), set_(resultRecord(job.test), members_) {
  recoverFileSet(resultRecord(job.test), members_);
}

std::string ResultSet::path(ResultMember member) const {
  return resolveFileName(members_[index(member)]);
}

std::unique_ptr<AtomicFile> ResultSet::begin(ResultMember member) {
  auto file = std::make_unique<AtomicFile>(path(member), true);
  if (file->isOpen()) return file;
  showCannotWrite(job_, file->path(), file->error());
  return nullptr;
}

bool ResultSet::finish(ResultMember member, std::unique_ptr<AtomicFile> file) {
  if (file == nullptr) return false;
  if (!file->finish()) {
    showCannotWrite(job_, file->path(), file->error());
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
  if (!std::filesystem::is_regular_file(found, error)) return;
  set_.remove(index(member), found);
  added_.push_back(member);
}

bool ResultSet::commit() {
  AtomicFileSet::Failure failure;
  committed_ = set_.commit(failure) || failure.committed;
  if (failure.error == 0) return true;
  if (failure.removal)
    job_.report(
        formatText(job_.test.text("Can't remove %s!", "无法删除 %s!"), failure.path.c_str()) + " " +
        errorText(failure.error));
  else
    showCannotWrite(job_, failure.path, failure.error);
  return false;
}

bool ResultSet::committed(ResultMember member) const {
  return committed_ && std::find(added_.begin(), added_.end(), member) != added_.end();
}

namespace {

// The animation file and its copy, written together; false (neither in the set) when the
// displacements are refused. A file that cannot be written goes, as below.
bool addAnimation(ResultJob& job, ResultSet& set, const ModalSummary& summary,
                  const std::vector<StructureComponent>& components, int points, int reference) {
  std::unique_ptr<AtomicFile> animation = set.begin(ResultMember::animation);
  std::unique_ptr<AtomicFile> copy = set.begin(ResultMember::animationCopy);
  std::vector<AtomicFile*> outputs;
  for (AtomicFile* output : {animation.get(), copy.get()})
    if (output != nullptr) outputs.push_back(output);
  if (outputs.empty()) return false;
  if (!writeAnimationFile(job, outputs, set.path(ResultMember::summary), summary, components,
                          points, reference))
    return false;
  for (auto [member, file] : {std::pair{ResultMember::animation, &animation},
                              std::pair{ResultMember::animationCopy, &copy}})
    if (!set.finish(member, std::move(*file))) set.remove(member);
  return true;
}

// The member gets the new bytes, or, when they cannot be written, goes, so that no file of
// the previous set stays beside the new summary.
void replaceOrRemove(ResultSet& set, ResultMember member, const std::string& bytes) {
  if (!set.add(member, bytes)) set.remove(member);
}

}  // namespace

void addShapeFiles(ResultJob& job, ResultSet& set, const std::string& summaryBytes) {
  const TestIdentity& test = job.test;
  const int points = test.testPointCount;
  int reference = test.referencePoints.empty() ? -1 : test.referencePoints[0] - 1;
  if (test.inputCount <= 1) reference = std::max(reference, 0);

  std::error_code ignored;
  std::filesystem::create_directories(test.dataDirectory + "/ZOR", ignored);

  std::string structureText;
  const std::string structureName = resolveFileName(test.testPath + ".xyz");
  if (!readWholeFile(structureName, structureText)) {
    job.report(test.text("Please Construct Structure First!", "请先输入几何结构!"));
    return;
  }
  std::vector<StructureComponent> components;
  std::string problem;
  if (!readStructure(test, structureName, structureText, components, problem)) {
    job.report(problem);
    return;
  }
  const std::string summaryName = set.path(ResultMember::summary);
  SummaryFault fault;
  std::string why;
  const std::optional<ModalSummary> parsed =
      parseModalSummary(summaryBytes, summaryName, SummaryParts::whole, fault, why);
  if (!parsed || (parsed->modeCount > 0 && parsed->recordRows < points)) {
    job.report(formatText(
        test.text("Modal summary %s is damaged or too short!", "模态结果文件 %s 已损坏或长度不足!"),
        summaryName.c_str()));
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
      return;
    }
  if (reference < 0 || reference >= points) {
    job.report(formatText(test.text("Reference point %d is not a measured point 1 ... %d!",
                                    "参考点 %d 不是测点 1 ... %d!"),
                          reference + 1, points));
    return;
  }

  // Every component is read before the animation file is begun, so a damaged component
  // writes no part of it.
  bool componentsRead = true;
  for (size_t j = 0; j < components.size() && componentsRead; ++j) {
    componentsRead = readComponent(test, static_cast<int>(j) + 1, components[j], points, problem);
    if (!componentsRead) job.report(problem);
  }
  // Without a new animation file the previous one and its copy go: the host would animate
  // the earlier modes beside the new summary. A partial file would be no better, since its
  // header promises every mode and node.
  if (!componentsRead || !addAnimation(job, set, summary, components, points, reference)) {
    set.remove(ResultMember::animation);
    set.remove(ResultMember::animationCopy);
  }
  const std::string mass = massStiffnessText(summary);
  replaceOrRemove(set, ResultMember::mass, mass);
  replaceOrRemove(set, ResultMember::massCopy, mass);
  replaceOrRemove(set, ResultMember::summaryCopy, summaryBytes);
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
  return job.status();
}

}  // namespace zor
