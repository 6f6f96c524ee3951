#include "session/view_start.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "analysis/result_files.h"
#include "input/modal_summary.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

// Why the earlier mode list is not used, naming the summary.
std::string summaryFaultMessage(const TestIdentity& test, const SummaryFault& fault,
                                const std::string& name) {
  switch (fault.kind) {
    case SummaryFault::Kind::unreadable:
      return formatText(test.text("The modal summary %s is not a regular file or cannot be read; "
                                  "the earlier mode list is not used.",
                                  "模态汇总文件%s不是普通文件或无法读取，未使用原有的模态列表。"),
                        name.c_str());
    case SummaryFault::Kind::value:
      return formatText(
          test.text("The modal summary %s holds an invalid frequency or damping ratio for mode "
                    "%d; the earlier mode list is not used.",
                    "模态汇总文件%s中第%d阶模态的频率或阻尼比无效，未使用原有的模态列表。"),
          name.c_str(), fault.mode);
    case SummaryFault::Kind::table:
      return formatText(test.text("The modal summary %s is shorter than its mode count %lld says; "
                                  "the earlier mode list is not used.",
                                  "模态汇总文件%s比其模态数%lld所示的短，未使用原有的模态列表。"),
                        name.c_str(), fault.count);
    default:
      return formatText(test.text("The modal summary %s is too short to hold its mode count; the "
                                  "earlier mode list is not used.",
                                  "模态汇总文件%s太短，不含模态数，未使用原有的模态列表。"),
                        name.c_str());
  }
}

bool readBytes(const std::string& name, std::string& bytes) {
  return readRegularFile(name, bytes);
}

}  // namespace

bool readModalSummaryModes(const TestIdentity& test, Modes& modes, AnalysisUi& ui) {
  modes.modeCount = 0;
  const std::string name = resolveFileName(test.testPath + ".mds");
  std::error_code status;
  if (!fs::exists(name, status)) return false;

  std::string bytes, why;
  SummaryFault fault;
  std::optional<ModalSummary> summary;
  if (!readBytes(name, bytes))
    fault.kind = SummaryFault::Kind::unreadable;
  else
    summary = parseModalSummary(bytes, name, SummaryParts::modeTable, fault, why);
  // A frequency above 0 Hz and a damping ratio in 0 ≤ ζ < 1, or the shapes and the band
  // around the modes have nothing to work on.
  for (int i = 0; summary && i < summary->modeCount; ++i) {
    const double f = summary->frequencies[i], zeta = summary->dampings[i];
    if (f > 0 && zeta >= 0 && zeta < 1) continue;
    fault.kind = SummaryFault::Kind::value;
    fault.mode = i + 1;
    summary.reset();
  }
  if (!summary) {
    ui.showMessage(summaryFaultMessage(test, fault, name));
    return true;
  }
  std::copy(summary->frequencies.begin(), summary->frequencies.end(), modes.modeFrequency.begin());
  std::copy(summary->dampings.begin(), summary->dampings.end(), modes.modeDamping.begin());
  modes.modeCount = summary->modeCount;
  return true;
}

std::string frfProbeName(const TestIdentity& test) {
  return test.inputCount == 1 ? formatText("%s%d.frf", test.testPath.c_str(), 1)
                              : formatText("%s%d_%d.frf", test.testPath.c_str(), 1, 1);
}

StageStatus startView(const HostContext& host, AnalysisState& state, AnalysisUi& ui) {
  state.test = testIdentityOf(host);
  if (!allocParticipation(state.fit, state.test.inputCount)) return failWith(ui, "out of memory");

  // A result set whose writer was killed while putting it in place is completed first, so
  // that the summary read belongs with the files beside it.
  recoverResultFiles(state.test);
  state.flags.optimizationEnabled = readModalSummaryModes(state.test, state.modes, ui) ? 1 : 0;
  // Whatever stands at the first FRF's name makes the test one of FRFs: a FIFO or a folder
  // there is refused by the FRF reader by name rather than taken for a test without FRFs.
  const bool probe = fileKindAt(resolveFileName(frfProbeName(state.test))) != FileKind::missing;
  state.spectra.omaWay = probe ? 0 : 1;
  state.flags.classicalAvailable = probe ? 1 : 0;
  state.fit.initialErrorsShown = state.fit.currentErrorsShown = false;

  if (!allocDenominatorMatrices(state.model, state.test.inputCount))
    return failWith(ui, "out of memory");
  return StageStatus::done();
}

}  // namespace zor
