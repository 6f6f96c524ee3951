#include "analysis/result_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

void showCannotWrite(ResultJob& job, const std::string& path) {
  job.report(formatText(job.test.text("Can't write %s!", "无法写入 %s!"), path.c_str()));
}

bool writeWholeFile(ResultJob& job, const std::string& path, const std::string& bytes) {
  AtomicFile out(path, true);
  const bool written = out.isOpen() &&
                       std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                       out.commit();
  if (!written) showCannotWrite(job, path);
  return written;
}

namespace {

void copyResult(ResultJob& job, const std::string& from, const std::string& to) {
  std::string bytes;
  if (!readWholeFile(from, bytes)) {
    job.report(formatText(job.test.text("Can't read %s!", "无法读取 %s!"), from.c_str()));
    return;
  }
  writeWholeFile(job, resolveFileName(to), bytes);
}

// Removes the animation file and its copy, made from an earlier summary, when the current
// one cannot be converted: the host would animate the earlier modes beside the new summary.
// A half-written file would be no better, since its header promises every mode and node.
void removeStaleAnimation(ResultJob& job, const std::string& animationName,
                          const std::string& copyName) {
  for (const std::string& name : {animationName, resolveFileName(copyName)}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) continue;
    std::filesystem::remove(name, error);
    if (error)
      job.report(formatText(job.test.text("Can't remove %s!", "无法删除 %s!"), name.c_str()));
  }
}

void writeShapeFiles(ResultJob& job) {
  const TestIdentity& test = job.test;
  const int points = test.testPointCount;
  int reference = test.referencePoints.empty() ? -1 : test.referencePoints[0] - 1;
  if (test.inputCount <= 1) reference = std::max(reference, 0);

  std::error_code ignored;
  std::filesystem::create_directories(test.dataDirectory + "/ZOR", ignored);

  std::string summaryBytes;
  const std::string summaryName = resolveFileName(test.testPath + ".mds");
  if (!readWholeFile(summaryName, summaryBytes)) {
    job.report(test.text("Modal fitting first!", "请先进行模态拟合！"));
    return;
  }
  std::string structureText;
  const std::string structureName = resolveFileName(test.testPath + ".xyz");
  if (!readWholeFile(structureName, structureText)) {
    job.report(test.text("Please Construct Structure First!", "请先输入几何结构!"));
    return;
  }
  std::vector<StructureComponent> components;
  if (!readStructure(job, structureName, structureText, components)) return;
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
  if (reference < 0 || reference >= points) {
    job.report(formatText(test.text("Reference point %d is not a measured point 1 ... %d!",
                                    "参考点 %d 不是测点 1 ... %d!"),
                          reference + 1, points));
    return;
  }

  // Every component is read before the animation file is begun, so a damaged component
  // writes no part of it.
  bool componentsRead = true;
  for (size_t j = 0; j < components.size() && componentsRead; ++j)
    componentsRead = readComponent(job, static_cast<int>(j) + 1, components[j], points);

  const char* directory = test.dataDirectory.c_str();
  const char* prefix = test.testPrefix.c_str();
  const char* name = test.testName.c_str();
  const std::string animationName = resolveFileName(test.testPath + ".mdp");
  const std::string animationCopy = formatText("%s/ZOR/%s%s#.mdp", directory, prefix, name);
  if (!componentsRead) removeStaleAnimation(job, animationName, animationCopy);
  const bool animationWritten = componentsRead && writeAnimationFile(job, animationName, summary,
                                                                     components, points, reference);
  const std::string massName = resolveFileName(test.testPath + ".gmk");
  const bool massWritten = writeMassStiffnessFile(job, massName, summary);

  if (animationWritten) copyResult(job, animationName, animationCopy);
  copyResult(job, summaryName, formatText("%s/ZOR/%s%s#.mds", directory, prefix, name));
  if (massWritten)
    copyResult(job, massName, formatText("%s/ZOR/%s%s#.gmk", directory, prefix, name));
}

}  // namespace

StageStatus writeShapeFiles(const TestIdentity& test, AnalysisUi& ui) {
  ResultJob job{test, ui, {}};
  writeShapeFiles(job);
  return job.status();
}

}  // namespace zor
