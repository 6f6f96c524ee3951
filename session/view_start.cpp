#include "session/view_start.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "analysis/result_files.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

bool readInt32(std::FILE* file, std::int32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  value = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}

bool readDouble(std::FILE* file, double& value) {
  unsigned char bytes[8];
  if (std::fread(bytes, 1, 8, file) != 8) return false;
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
  value = std::bit_cast<double>(bits);
  return true;
}

// A natural frequency above 0 Hz and a damping ratio from 0 up to (not including) 1: what
// the shapes, the band around the modes and the result files can be made of.
bool usableMode(double frequency, double damping) {
  return std::isfinite(frequency) && frequency > 0 && damping >= 0 && damping < 1;
}

}  // namespace

bool readModalSummaryModes(const TestIdentity& test, Modes& modes, AnalysisUi& ui) {
  modes.modeCount = 0;
  const std::string path = test.testPath + ".mds";
  const std::string found = resolveFileName(path);
  struct stat status {};
  if (stat(found.c_str(), &status) != 0) return false;
  // A folder or a device cannot hold a summary, and a pipe would block the start.
  if (!S_ISREG(status.st_mode)) {
    ui.showMessage(
        formatText(test.text("The modal summary %s is not a regular file; the earlier mode list "
                             "is not used.",
                             "模态汇总文件%s不是普通文件，未使用原有的模态列表。"),
                   found.c_str()));
    return false;
  }
  FilePtr file = openFile(found, "rb");
  if (file == nullptr) return false;

  std::int32_t count = 0;
  std::int32_t kind = 0;
  if (!readInt32(file.get(), count) || !readInt32(file.get(), kind)) {
    ui.showMessage(formatText(
        test.text("The modal summary %s is too short to hold its mode count; the earlier mode "
                  "list is not used.",
                  "模态汇总文件%s太短，不含模态数，未使用原有的模态列表。"),
        found.c_str()));
    return true;
  }
  bool complete = true;
  const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(count));
  const int listed = static_cast<int>(std::min<std::int64_t>(magnitude, maxModes));
  int mode = 0;
  for (; complete && mode < listed; ++mode) {
    double frequency = 0;
    double damping = 0;
    complete = readDouble(file.get(), frequency) && readDouble(file.get(), damping);
    if (!complete) break;
    if (!usableMode(frequency, damping)) {
      ui.showMessage(formatText(
          test.text("The modal summary %s holds an invalid frequency or damping ratio for "
                    "mode %d; the earlier mode list is not used.",
                    "模态汇总文件%s中第%d阶模态的频率或阻尼比无效，未使用原有的模态列表。"),
          found.c_str(), mode + 1));
      return true;
    }
    modes.modeFrequency[mode] = frequency;
    modes.modeDamping[mode] = damping;
  }
  if (!complete) {
    ui.showMessage(formatText(
        test.text("The modal summary %s is shorter than its mode count %lld says; the earlier "
                  "mode list is not used.",
                  "模态汇总文件%s比其模态数%lld所示的短，未使用原有的模态列表。"),
        found.c_str(), static_cast<long long>(magnitude)));
    return true;
  }
  modes.modeCount = listed;
  return true;
}

std::string frfProbeName(const TestIdentity& test) {
  return test.inputCount == 1 ? formatText("%s%d.frf", test.testPath.c_str(), 1)
                              : formatText("%s%d_%d.frf", test.testPath.c_str(), 1, 1);
}

StageStatus startView(const HostContext& host, AnalysisState& view, AnalysisUi& ui) {
  view.test = testIdentityOf(host);
  if (!allocParticipation(view.fit, view.test.inputCount)) return failWith(ui, "out of memory");

  // A result set whose writer was killed while putting it in place is completed first, so
  // that the summary read belongs with the files beside it.
  recoverResultFiles(view.test);
  view.flags.optimizationEnabled = readModalSummaryModes(view.test, view.modes, ui) ? 1 : 0;
  FilePtr probe = openFile(frfProbeName(view.test), "r");
  view.flags.omaWay = probe ? 0 : 1;
  view.flags.classicalAvailable = probe ? 1 : 0;
  view.fit.initialErrorsShown = view.fit.currentErrorsShown = false;

  if (!allocDenominatorMatrices(view.model, view.test.inputCount))
    return failWith(ui, "out of memory");
  return StageStatus::done();
}

}  // namespace zor
