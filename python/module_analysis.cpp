/*
 * Turns a test description on disk, or FRF arrays in memory, into a HostContext with settings,
 * runs runAnalysis on it and flattens the resulting AnalysisState into plain vectors. Both ways in
 * meet in analyzeHost, which builds a fresh profile, UI, grouping and state for the run.
 * readTestFile goes through the same session commands but ends once the data are loaded, before
 * band and modes. Failures leave as exceptions: refused settings and unreadable descriptions as
 * std::invalid_argument, a failed run as EngineError with the messages the UI collected.
 */
#include "python/module_analysis.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "analysis/mac.h"
#include "analysis/mode_shapes.h"
#include "core/settings.h"
#include "core/test_description.h"
#include "grouping/headless_grouping.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/ini_profile.h"
#include "platform/memory_profile.h"
#include "platform/parallel.h"
#include "session/commands.h"

namespace zor {
namespace {

// Collects messages as the runner's log would show them and hands every progress text to
// the caller's callback; once that says stop, every later text presses STOP again (the
// optimization clears it when it starts).
class ModuleUi : public HeadlessUi {
 public:
  explicit ModuleUi(std::function<bool(const std::string&)> progress)
      : HeadlessUi(nullptr), progress_(std::move(progress)) {}
  // The flag lives in an AnalysisState created after this object, so it is handed in later. A stop
  // asked for before then is kept in stopping_ and applied at the next text.
  void stopWith(std::atomic<int>* stop) { stop_ = stop; }
  void showProgress(const std::string& text) override {
    HeadlessUi::showProgress(text);
    if (progress_ && !progress_(text)) stopping_ = true;
    if (stopping_ && stop_ != nullptr) *stop_ = 1;
  }

 private:
  std::function<bool(const std::string&)> progress_;
  std::atomic<int>* stop_ = nullptr;
  bool stopping_ = false;
};

const SettingSpec* settingOf(const std::string& key) {
  for (const SettingSpec& spec : settingTable)
    if (key == spec.key) return &spec;
  return nullptr;
}

std::string joined(const std::vector<std::string>& texts, const std::string& last) {
  std::string text;
  for (const std::string& message : texts) text += (text.empty() ? "" : "\n") + message;
  if (!last.empty()) text += (text.empty() ? "" : "\n") + last;
  return text.empty() ? std::string("the analysis stopped") : text;
}

// The per-mode vectors are filled by walking the same order, so one index names the same mode in
// each of them; a new per-mode field must follow that order too.
void fillResult(const AnalysisState& state, const std::vector<std::string>& warnings,
                ModuleResult& result) {
  const int points = state.spectra.pointCount;
  const int inputs = state.test.inputCount;
  result.way = state.spectra.omaWay != 0 ? "oma" : "classical";
  result.outputs = points;
  result.inputs = inputs;
  // Sorts indices rather than the list, so state stays untouched and one permutation serves modes,
  // fit and quality. Frequencies 30, 10, 20 give order 1, 2, 0; equal frequencies keep their list
  // order.
  std::vector<int> order(static_cast<size_t>(state.modes.modeCount));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return state.modes.modeFrequency[a] < state.modes.modeFrequency[b];
  });
  const ModalFit& fit = state.fit;
  // The fit's tables may be smaller than the list needs. Zeros are then written instead, so the
  // lengths still match modes × outputs × inputs.
  const bool fitted =
      fit.shapeRe.rows() >= inputs * points && fit.shapeRe.cols() >= state.modes.modeCount &&
      fit.participationRe.rows() >= inputs && fit.participationRe.cols() >= state.modes.modeCount;
  for (int m : order) {
    result.frequency.push_back(state.modes.modeFrequency[m]);
    result.damping.push_back(state.modes.modeDamping[m]);
    // The fit groups its rows by input, the result by output. With 3 outputs and 2 inputs, output
    // 1 of input 1 is read from row 1·3 + 1 = 4 and lands at offset 1·2 + 1 = 3 within its mode.
    for (int t = 0; t < points; ++t)
      for (int i = 0; i < inputs; ++i)
        result.shapes.push_back(fitted ? std::complex<double>(fit.shapeRe[i * points + t][m],
                                                              fit.shapeIm[i * points + t][m])
                                       : std::complex<double>());
    for (int i = 0; i < inputs; ++i)
      result.participation.push_back(
          fitted ? std::complex<double>(fit.participationRe[i][m], fit.participationIm[i][m])
                 : std::complex<double>());
  }
  for (int m : order) {
    const ModeQuality* quality = state.quality.of(state.modes, m);
    const ModeQuality unknown;
    const ModeQuality& q = quality != nullptr ? *quality : unknown;
    result.sigmaFrequency.push_back(q.sigmaFrequency);
    result.sigmaDamping.push_back(q.sigmaDamping);
    result.mpc.push_back(q.mpc);
    result.mpd.push_back(q.mpd);
    result.rowSpread.push_back(q.rowSpread);
    result.rowSpreadDamping.push_back(q.rowSpreadDamping);
    result.rowsHolding.push_back(q.rowsHolding);
    result.energyShare.push_back(q.energyShare);
    result.marginEnergy.push_back(q.margins.energy);
    result.marginNoise.push_back(q.margins.noise);
    result.marginResidual.push_back(q.margins.residual);
    result.marginPeakShare.push_back(q.margins.peakShare);
    result.marginDamping.push_back(q.margins.damping);
    result.marginPwmac.push_back(q.margins.pwmac);
    result.marginSharedPole.push_back(q.margins.sharedPole);
  }
  // A row shorter than the mode count is padded with unknownQuality, because the flat layout
  // relies on order.size() values per row.
  for (const MacMatrix& matrix : autoMac(fit, order, points, inputs))
    for (const std::vector<double>& row : matrix)
      for (size_t k = 0; k < order.size(); ++k)
        result.autoMac.push_back(k < row.size() ? row[k] : unknownQuality);
  result.residualVariance = state.quality.residualVariance;
  result.fitErrorF = fit.fitErrorF;
  result.fitErrorT = fit.fitErrorT;
  for (int t = 0; t < points; ++t) {
    // OMA points carry the numbers of the group table; otherwise, or where that table is too
    // short, a point is named by its position counted from 1.
    result.pointNames.push_back(state.spectra.omaWay != 0 &&
                                        static_cast<size_t>(t) < state.groups.pointNumbers.size()
                                    ? state.groups.pointNumbers[static_cast<size_t>(t)]
                                    : std::to_string(t + 1));
    const PointErrors errors = pointFitErrors(state.inputs(), fit, t);
    result.pointErrorF.push_back(errors.errorF);
    result.pointErrorT.push_back(errors.errorT);
  }
  const StabilizationDiagram& diagram = state.stabilization.diagram;
  if (!diagram.frequency.empty())
    for (int row = 0; row < stabilizationRows; ++row)
      for (int k = 0; k < diagram.poleCount[static_cast<size_t>(row)]; ++k) {
        result.poleRow.push_back(row);
        result.poleFrequency.push_back(diagram.frequency[row][k]);
        result.poleDamping.push_back(diagram.damping[row][k]);
        result.poleCandidate.push_back(diagram.mark[row][k] == 2 ? 1 : 0);
      }
  result.warnings = warnings;
}

}  // namespace

void checkSettings(const std::vector<std::pair<std::string, double>>& settings) {
  for (const auto& [key, value] : settings) {
    const SettingSpec* spec = settingOf(key);
    if (spec == nullptr) {
      std::string keys;
      for (const SettingSpec& known : settingTable) keys += std::string(" ") + known.key;
      throw std::invalid_argument(
          formatText("unknown setting \"%s\"; the settings are:%s", key.c_str(), keys.c_str()));
    }
    // The finite test is needed because NaN compares false with both limits and would pass. It
    // also refuses infinities for settings that have no limits.
    if (!std::isfinite(value) || (spec->limited() && (value < spec->lower || value > spec->upper)))
      throw std::invalid_argument(formatText("setting %s = %g lies outside its limits %g … %g",
                                             key.c_str(), value, spec->lower, spec->upper));
  }
}

namespace {

// The common run behind both ways in. A samePosition list in run replaces the given one as a
// whole; the two are not merged.
ModuleResult analyzeHost(const HostContext& host,
                         const std::vector<std::pair<std::string, int>>& samePosition,
                         const ModuleRun& run, const AnalysisChoices& choices) {
  checkSettings(run.settings);
  MemoryProfile settings;
  if (!run.profilePath.empty()) {
    // Values are copied as text for the keys of settingTable, so other entries of the file are
    // ignored. An empty or absent value is not written, which leaves that key out of the memory
    // profile.
    IniProfile stored(run.profilePath);
    for (const SettingSpec& spec : settingTable) {
      const std::string text = stored.readText("settings", spec.key, "");
      if (!text.empty()) settings.writeText("settings", spec.key, text);
    }
  }
  // Written after the profile so that explicit settings win over it. With 17 significant digits a
  // double survives the trip through text unchanged.
  for (const auto& [key, value] : run.settings)
    settings.writeText("settings", key, formatText("%.17g", value));

  // openTest sets the worker count again when the loaded settings hold a positive one, so this
  // value stands only when they do not.
  setWorkerThreads(run.threads);
  ModuleUi ui(run.progress);
  HeadlessGrouping grouping(ui, host.referencePoints,
                            run.samePosition ? *run.samePosition : samePosition);
  AnalysisState state;
  ui.stopWith(&state.flags.stopRequested);
  const AnalysisOutcome outcome = runAnalysis(host, settings, &grouping, choices, state, ui);
  // Having modes is not enough: a run that ends as analysed but with a failed status throws too,
  // and its modes are not handed out.
  if (outcome.end != AnalysisEnd::analysed || !outcome.status.ok())
    throw EngineError(joined(ui.messages(), outcome.why));
  ModuleResult result;
  fillResult(state, outcome.status.warnings, result);
  return result;
}

}  // namespace

ModuleResult analyzeTestFile(const std::string& testFile, const ModuleRun& run) {
  checkSettings(run.settings);
  std::string message;
  std::optional<TestDescription> description = readTestDescription(testFile, message);
  if (!description) throw std::invalid_argument(message);
  ModuleResult result = analyzeHost(description->host, description->samePosition, run, run.choices);
  result.testFile = testFile;
  return result;
}

ModuleResult analyzeFrfArrays(const FrfArrays& data, const std::string& folder,
                              const ModuleRun& run, std::vector<std::string>& notes) {
  checkSettings(run.settings);
  EngineLines lines;
  std::string error;
  if (!checkFrfArrays(data, lines, notes, error)) throw EngineError(error);
  HostContext host;
  host.testName = data.name;
  host.dataDirectory = folder;
  host.pointCountText = std::to_string(data.outputs);
  host.inputCount = data.inputs;
  host.referencePoints = data.references;
  host.responseKind = data.responseKind;
  FrfSetValues values;
  // Lines count from 0 Hz, so the last one sits at count − 1 steps: 1025 lines at 0.5 Hz end at
  // 512 Hz.
  values.maxFrequency = data.grid.step * (lines.count - 1);
  values.lineCount = lines.count;
  const int outputs = data.outputs;
  // A row number packs input · outputs + output: with 4 outputs, row 6 is output 2 of input 1.
  // Line lines.first is sample 0 of the arrays, and lines outside first … last read as zero. data
  // and lines are captured by reference, so the function must not be kept beyond this call.
  values.value = [&data, &lines, outputs](int row, int k) {
    return k >= lines.first && k <= lines.last
               ? data.value(row % outputs, row / outputs, static_cast<int>(k - lines.first))
               : std::complex<double>();
  };
  AnalysisChoices choices = run.choices;
  // Array data take the Classical way, so a way among the caller's choices is dropped. values is
  // lent by pointer and outlives the run, which ends before analyzeHost returns.
  choices.omaWay.reset();
  choices.frfs = &values;
  return analyzeHost(host, {}, run, choices);
}

std::string placeArrayTest(const ArrayTest& test, const std::string& folder) {
  std::vector<std::string> notes;
  std::string error;
  if (!placeTestFiles(test, std::filesystem::path(folder), true, notes, error))
    throw EngineError(error);
  return (std::filesystem::path(folder) / (test.description.name + ".ini")).string();
}

TestData readTestFile(const std::string& testFile, std::optional<int> omaWay,
                      const std::optional<std::vector<std::pair<std::string, int>>>& samePosition) {
  std::string message;
  std::optional<TestDescription> description = readTestDescription(testFile, message);
  if (!description) throw std::invalid_argument(message);
  ModuleUi ui(nullptr);
  HeadlessGrouping grouping(ui, description->host.referencePoints,
                            samePosition ? *samePosition : description->samePosition);
  MemoryProfile settings;
  AnalysisState state;
  StageStatus status = openTest(description->host, settings, state, ui);
  // switchWay replaces the way openTest left in state before it loads; without a wish from the
  // caller that way stands.
  if (status.ok())
    status = omaWay ? switchWay(state, *omaWay, &grouping, ui) : loadTestData(state, &grouping, ui);
  // A stage can end well and still leave no spectra. The messages may then be empty, so the added
  // line says what is missing.
  if (!status.ok() || !state.spectra.loaded())
    throw EngineError(joined(ui.messages(), state.spectra.loaded() ? "" : "the test has no data"));
  TestData data;
  const Spectra& spectra = state.spectra;
  data.name = description->host.testName;
  data.way = spectra.omaWay != 0 ? "oma" : "classical";
  data.outputs = spectra.pointCount;
  data.inputs = state.test.inputCount;
  data.responseKind = state.test.responseKind;
  data.lines = spectra.lineCount;
  data.frequencyStep = spectra.frequencyStep;
  data.references = state.test.referencePoints;
  for (int t = 0; t < data.outputs; ++t)
    data.pointNames.push_back(spectra.omaWay != 0 &&
                                      static_cast<size_t>(t) < state.groups.pointNumbers.size()
                                  ? state.groups.pointNumbers[static_cast<size_t>(t)]
                                  : std::to_string(t + 1));
  data.values.reserve(static_cast<size_t>(data.outputs) * data.inputs * data.lines);
  for (int t = 0; t < data.outputs; ++t)
    for (int i = 0; i < data.inputs; ++i) {
      // Values go out by output first while the spectra keep their rows by input: with 3 outputs,
      // output 1 of input 1 is row 4.
      const int row = i * data.outputs + t;
      for (int k = 0; k < data.lines; ++k)
        data.values.emplace_back(spectra.frfRe[row][k], spectra.frfIm[row][k]);
    }
  return data;
}

}  // namespace zor
