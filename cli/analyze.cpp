/*
 * Adds the subcommands that analyse a test without a window and that list the analysis settings.
 * Parsing only fills an argument block; a callback then checks it, turns it into one
 * AnalyzeOptions and hands it to analyzeTest. That function reads the test description, lays the
 * overrides over the stored settings in memory and lets runAnalysis fill one AnalysisState. The
 * printing helpers read that state, so they can only follow the run. Results go to one stream and
 * messages, questions and timings to another.
 */
#include "cli/analyze.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>

#include "analysis/mac.h"
#include "analysis/mode_list.h"
#include "analysis/mode_shapes.h"
#include "core/test_description.h"
#include "grouping/headless_grouping.h"
#include "input/modal_summary.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/ini_profile.h"
#include "platform/memory_profile.h"
#include "platform/parallel.h"
#include "platform/regular_file.h"
#include "session/analysis_run.h"

namespace zor {
namespace {

// A limit as the options' help shows it: 0.01, 1, 1e8.
std::string numberText(double value) {
  std::string text = formatText("%g", value);
  // "%g" writes 100000000 as 1e+08; the plus sign and the leading zeros of the exponent are cut to
  // give 1e8. A negative exponent, as in 1e-05, has no "e+" and stays as it is.
  const size_t exponent = text.find("e+");
  if (exponent != std::string::npos) {
    // Skips the plus sign and then the zeros, but the last digit is kept whatever it is, so the
    // exponent cannot become empty.
    size_t digits = exponent + 2;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    text = text.substr(0, exponent + 1) + text.substr(digits);
  }
  return text;
}

// Wall time of the stages, for --timings.
class StageTimer {
 public:
  // Runs the stage at once and hands its result back by value. The time is recorded after the
  // stage returns, so a stage that throws leaves no entry.
  template <typename Stage>
  auto time(const char* name, Stage&& stage) {
    const auto start = std::chrono::steady_clock::now();
    auto finish = [&] {
      stages_.emplace_back(
          name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    // A void result cannot be kept in a variable while the time is taken, hence the two branches.
    if constexpr (std::is_void_v<decltype(stage())>) {
      stage();
      finish();
    } else {
      auto result = stage();
      finish();
      return result;
    }
  }

  // Ends the stage that is being timed, if any, and starts the one named.
  void mark(const char* name) {
    // One reading of the clock both ends the old stage and starts the new one, so no time is lost
    // between them.
    const auto now = std::chrono::steady_clock::now();
    closeMark(now);
    // The pointer is kept, not the text: the name must stay valid until the mark is closed, when
    // it is copied into the list.
    marked_ = name;
    markStart_ = now;
  }
  void closeMark() { closeMark(std::chrono::steady_clock::now()); }

  // The percentages are shares of the sum of the recorded stages, not of the whole run. A mark
  // still open is not in the list, so closeMark has to come first.
  void print(std::FILE* log) const {
    double total = 0;
    for (const auto& stage : stages_) total += stage.second;
    std::fprintf(log, "timings: total %.3f s\n", total);
    for (const auto& [name, seconds] : stages_)
      std::fprintf(log, "  %-20s %8.3f s  %5.1f %%\n", name.c_str(), seconds,
                   total > 0 ? 100 * seconds / total : 0.0);
  }

 private:
  void closeMark(std::chrono::steady_clock::time_point now) {
    // Closing with no stage open does nothing, which lets the first mark and a repeated close go
    // through the same code.
    if (marked_ == nullptr) return;
    stages_.emplace_back(marked_, std::chrono::duration<double>(now - markStart_).count());
    marked_ = nullptr;
  }

  // In the order in which the stages ended; a name that is timed twice gets two entries.
  std::vector<std::pair<std::string, double>> stages_;
  const char* marked_ = nullptr;
  std::chrono::steady_clock::time_point markStart_;
};

// The analysis settings of the host's profile, with the run's overrides, in a profile of
// their own: the overrides last for this run only and the user's file is never written.
void seedSettings(const AnalyzeOptions& options, MemoryProfile& settings) {
  IniProfile stored(options.profilePath.empty() ? defaultProfilePath() : options.profilePath);
  // Only keys of the table are carried over, and of these only the ones with a value, so other
  // entries of the user's section do not reach the run.
  for (const SettingSpec& spec : settingTable) {
    const std::string text = stored.readText("settings", spec.key, "");
    if (!text.empty()) settings.writeText("settings", spec.key, text);
  }
  // Written after the stored values so that the run's own value is the later one. Seventeen
  // significant digits bring a double back exactly when the text is read again: 0.1 travels as
  // 0.10000000000000001.
  for (const auto& [key, value] : options.settingOverrides)
    settings.writeText("settings", key, formatText("%.17g", value));
  // --threads wins over the profile's count.
  if (options.threads > 0)
    settings.writeText("settings", "threads", formatText("%d", options.threads));
}

// Only the first character of the answer counts: "yes" and "Y" agree, while an empty line or a
// leading space means no.
bool askOnTerminal(const std::string& question, std::FILE* log) {
  std::fprintf(log, "%s [y/N] ", question.c_str());
  // The prompt has no line break at its end, so without the flush a buffered stream could hold it
  // back while the program waits for the answer.
  std::fflush(log);
  std::string answer;
  // End of input counts as no, so a run whose input is closed goes on without an answer.
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// The names of the points, in row order: 1 … P in the Classical way, the grouped points'
// names in the OMA way.
std::vector<std::string> pointNames(const AnalysisState& state) {
  std::vector<std::string> names;
  // A point past the end of the grouped names falls back to its number, so the list has one name
  // for every point in both ways.
  for (int t = 0; t < state.spectra.pointCount; ++t)
    names.push_back(state.spectra.omaWay != 0 &&
                            static_cast<size_t>(t) < state.groups.pointNumbers.size()
                        ? state.groups.pointNumbers[static_cast<size_t>(t)]
                        : std::to_string(t + 1));
  return names;
}

nlohmann::json complexValue(double re, double im) { return nlohmann::json::array({re, im}); }

// A value of the assessment, null where it is not known.
nlohmann::json known(double value) {
  // JSON has no number for NaN or infinity, so null stands for both.
  return std::isfinite(value) ? nlohmann::json(value) : nullptr;
}

// The assessment of a mode (core/mode_quality.h) into its JSON.
void addQuality(const ModeQuality& quality, int inputs, nlohmann::json& mode) {
  mode["sigmaFrequency"] = known(quality.sigmaFrequency);
  mode["sigmaDamping"] = known(quality.sigmaDamping);
  mode["mpc"] = known(quality.mpc);
  mode["mpd"] = known(quality.mpd);
  mode["rowSpread"] = known(quality.rowSpread);
  mode["rowSpreadDamping"] = known(quality.rowSpreadDamping);
  mode["rowsHolding"] = quality.rowsHolding;
  mode["energyShare"] = known(quality.energyShare);
  // Per point, one σ per input, as the shape lists the point's modal constants.
  nlohmann::json shape = nlohmann::json::array();
  // sigmaShape lists all points of input 0, then all of input 1, and so on: 120 values with 2
  // inputs make 60 points, and value 65 is point 5 of input 1. The max keeps an input count of 0
  // from dividing by zero.
  const size_t points = quality.sigmaShape.size() / static_cast<size_t>(std::max(inputs, 1));
  for (size_t t = 0; t < points; ++t) {
    nlohmann::json point = nlohmann::json::array();
    for (int i = 0; i < inputs; ++i) point.push_back(known(quality.sigmaShape[i * points + t]));
    shape.push_back(std::move(point));
  }
  mode["sigmaShape"] = std::move(shape);
  const ScreeningMargins& margins = quality.margins;
  mode["margins"] = {{"energy", known(margins.energy)},
                     {"noise", known(margins.noise)},
                     {"residual", known(margins.residual)},
                     {"peakShare", known(margins.peakShare)},
                     {"damping", known(margins.damping)},
                     {"pwmac", known(margins.pwmac)},
                     {"sharedPole", known(margins.sharedPole)}};
}

// One mode of the JSON: its pole, the modal constants of every point and input as fitted
// (point by point, one [re, im] per input), and the participation vector.
nlohmann::json modeJson(const AnalysisState& state, int m) {
  const int points = state.spectra.pointCount;
  const int inputs = state.test.inputCount;
  nlohmann::json mode = {{"frequency", state.modes.modeFrequency[m]},
                         {"damping", state.modes.modeDamping[m]}};
  // A mode without an assessment lacks these fields altogether; null is kept for single values
  // that are not known.
  if (const ModeQuality* quality = state.quality.of(state.modes, m)) addQuality(*quality, inputs, mode);
  const ModalFit& fit = state.fit;
  // The matrices are indexed without a further check below, so their size is tested first: one row
  // per input and point, one column per mode. A mode the fit does not cover is written with its
  // pole and any assessment, but without shape and participation.
  if (fit.shapeRe.rows() < inputs * points || fit.shapeRe.cols() <= m ||
      fit.participationRe.rows() < inputs || fit.participationRe.cols() <= m)
    return mode;
  nlohmann::json shape = nlohmann::json::array();
  // Turns the fit's order, input by input, into point by point: with 60 points, point 3 takes its
  // values from rows 3 and 63.
  for (int t = 0; t < points; ++t) {
    nlohmann::json point = nlohmann::json::array();
    for (int i = 0; i < inputs; ++i)
      point.push_back(complexValue(fit.shapeRe[i * points + t][m], fit.shapeIm[i * points + t][m]));
    shape.push_back(std::move(point));
  }
  nlohmann::json participation = nlohmann::json::array();
  for (int i = 0; i < inputs; ++i)
    participation.push_back(complexValue(fit.participationRe[i][m], fit.participationIm[i][m]));
  mode["shape"] = std::move(shape);
  mode["participation"] = std::move(participation);
  return mode;
}

// The rows of the last stabilization diagram: every pole with whether it was stable in
// frequency and damping against the row before, which makes it a mode candidate.
nlohmann::json stabilizationJson(const Stabilization& stabilization) {
  const StabilizationDiagram& diagram = stabilization.diagram;
  nlohmann::json rows = nlohmann::json::array();
  // Without a diagram the list is empty. Otherwise each row is written, even one with no poles, so
  // that a place in the list is also the row number.
  if (diagram.frequency.empty()) return rows;
  for (int row = 0; row < stabilizationRows; ++row) {
    nlohmann::json poles = nlohmann::json::array();
    // Only the first poleCount entries of a row are read; the mark 2 is the one that makes a pole
    // a candidate.
    for (int k = 0; k < diagram.poleCount[static_cast<size_t>(row)]; ++k)
      poles.push_back({{"frequency", diagram.frequency[row][k]},
                       {"damping", diagram.damping[row][k]},
                       {"candidate", diagram.mark[row][k] == 2}});
    rows.push_back({{"row", row}, {"poles", std::move(poles)}});
  }
  return rows;
}

// The MAC of this test's modes (rows, in ascending frequency) against another test's (columns,
// in its summary's order), from the two modal summaries.
struct MacAgainst {
  // The description's name as given on the command line, used as the heading.
  std::string test;
  // Read before the run starts; its frequencies head the columns of the matrix.
  ModalSummary other;
  std::optional<MacMatrix> mac;  // none when this test's summary cannot be read
};

nlohmann::json matrixJson(const MacMatrix& matrix) {
  nlohmann::json rows = nlohmann::json::array();
  for (const std::vector<double>& row : matrix) rows.push_back(row);
  return rows;
}

void printMacText(const MacAgainst& against, std::FILE* out) {
  if (!against.mac) return;
  std::fprintf(out, "\nMAC against %s:\n%10s", against.test.c_str(), "f (Hz)");
  for (const double f : against.other.frequencies) std::fprintf(out, " %8.3f", f);
  // Each row starts with its own line break, so the last one is ended after the loop. The row
  // numbers count from 1.
  for (size_t a = 0; a < against.mac->size(); ++a) {
    std::fprintf(out, "\n%10zu", a + 1);
    for (const double value : (*against.mac)[a]) std::fprintf(out, " %8.3f", value);
  }
  std::fprintf(out, "\n");
}

void printModes(const AnalysisState& state, const std::vector<std::string>& warnings, bool json,
                const MacAgainst* against, std::FILE* out) {
  // The indices are sorted and not the modes, because frequency, damping, assessment and shape
  // columns all share the mode's index. Frequencies of 30, 10 and 20 give the order 1, 2, 0, and
  // modes of equal frequency keep the order of the list.
  std::vector<int> order(static_cast<size_t>(state.modes.modeCount));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return state.modes.modeFrequency[a] < state.modes.modeFrequency[b];
  });
  // The text form leaves the warnings out, since analyzeTest has already written them to the log.
  if (!json) {
    const ModeListTexts list = modeListTexts(state.test, state.modes);
    std::fprintf(out, "%s\n", list.first.c_str());
    if (!list.second.empty()) std::fprintf(out, "%s\n", list.second.c_str());
    const ErrorTexts errors = errorTexts(state.test, state.fit);
    std::fprintf(out, "%s%s\n", errors.initialF.c_str(), errors.currentF.c_str());
    std::fprintf(out, "%s%s\n", errors.initialT.c_str(), errors.currentT.c_str());
    const std::string table = qualityTable(state.test, state.modes, state.quality);
    if (!table.empty()) std::fprintf(out, "\n%s\n", table.c_str());
    if (against != nullptr) printMacText(*against, out);
    return;
  }
  nlohmann::json modes = nlohmann::json::array();
  for (int m : order) modes.push_back(modeJson(state, m));
  // Names and messages may hold bytes of another encoding (a Latin-1 file name): JSON is UTF-8.
  std::vector<std::string> utf8Warnings;
  for (const std::string& warning : warnings) utf8Warnings.push_back(utf8Text(warning));
  const std::vector<std::string> names = pointNames(state);
  nlohmann::json points = nlohmann::json::array();
  for (size_t t = 0; t < names.size(); ++t) {
    const PointErrors errors = pointFitErrors(state.inputs(), state.fit, static_cast<int>(t));
    points.push_back({{"point", utf8Text(names[t])},
                      {"fitErrorF", errors.errorF},
                      {"fitErrorT", errors.errorT}});
  }
  // autoMac is given the same order as the list of modes above, to keep the rows of its matrices
  // in step with that list.
  nlohmann::json autoMacs = nlohmann::json::array();
  for (const MacMatrix& matrix :
       autoMac(state.fit, order, state.spectra.pointCount, state.test.inputCount))
    autoMacs.push_back(matrixJson(matrix));
  nlohmann::json result = {{"schemaVersion", jsonSchemaVersion},
                           {"way", state.spectra.omaWay != 0 ? "oma" : "classical"},
                           {"modes", modes},
                           {"autoMac", autoMacs},
                           {"residualVariance", known(state.quality.residualVariance)},
                           {"fitErrorF", state.fit.fitErrorF},
                           {"fitErrorT", state.fit.fitErrorT},
                           {"points", points},
                           {"stabilization", stabilizationJson(state.stabilization)},
                           {"warnings", utf8Warnings}};
  // When this test's summary could not be read there is no matrix, and the key is absent although
  // the comparison was asked for.
  if (against != nullptr && against->mac)
    result["macAgainst"] = {{"test", utf8Text(against->test)},
                            {"frequencies", against->other.frequencies},
                            {"mac", matrixJson(*against->mac)}};
  // Indented by two, with non-ASCII characters left unescaped. The replace handler puts a
  // substitute for bytes that are not valid UTF-8, where the default handler would throw and lose
  // the whole output.
  std::fprintf(out, "%s\n",
               result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// The modes found beside the true ones of a simulated test's truth.json: each true mode with
// the found mode nearest in frequency (within 2 %) or why none is (not found, or outside the
// selected band), then the found modes left over.
bool printComparison(const AnalysisState& state, const std::string& truthFile, std::FILE* out,
                     std::FILE* log) {
  std::string text;
  const bool read = readRegularFile(truthFile, text);
  // Parsing with exceptions switched off returns a discarded value for malformed text, so a file
  // that cannot be read, bad JSON and a missing list of modes all end in the one message below.
  nlohmann::json truth = nlohmann::json::parse(text, nullptr, false);
  if (!read || truth.is_discarded() || !truth.contains("modes") || !truth["modes"].is_array()) {
    std::fprintf(log, "Cannot read the true modes from %s.\n", truthFile.c_str());
    return false;
  }
  // Serves only to find the modes left over at the end. It does not reserve a mode: two close true
  // modes may both be paired with the same found one.
  std::vector<bool> matched(static_cast<size_t>(state.modes.modeCount), false);
  std::fprintf(out, "\n  true f (Hz)  found f (Hz)   error   true ζ (%%)  found ζ (%%)   error\n");
  for (const auto& mode : truth["modes"]) {
    const double f = mode.value("frequency", 0.0);
    const double zeta = mode.value("damping", 0.0);
    // Stays at -1 when no mode was found. The strict comparison lets the earlier of two equally
    // near modes win.
    int nearest = -1;
    for (int m = 0; m < state.modes.modeCount; ++m)
      if (nearest < 0 || std::fabs(state.modes.modeFrequency[m] - f) <
                             std::fabs(state.modes.modeFrequency[nearest] - f))
        nearest = m;
    // The limit is relative to the true frequency: for 50 Hz a mode at 50.9 (1.8 %) is a match and
    // one at 51.5 (3 %) is not.
    if (nearest < 0 || std::fabs(state.modes.modeFrequency[nearest] / f - 1) > 0.02) {
      const double position = f / state.spectra.frequencyStep;
      const bool inBand = position >= 0 && position < state.spectra.lineCount &&
                          state.band.lineSelected(static_cast<long long>(position));
      std::fprintf(out, "  %11.3f  %12s\n", f, inBand ? "not found" : "outside the band");
      continue;
    }
    matched[nearest] = true;
    const double foundF = state.modes.modeFrequency[nearest];
    const double foundZeta = state.modes.modeDamping[nearest];
    // Damping is stored as a fraction and shown in percent. A true 0.015 found as 0.0165 prints
    // 1.500, 1.650 and an error of +10.0 %; a true damping of 0 has no relative error and prints
    // 0.
    std::fprintf(out, "  %11.3f  %12.3f  %+6.3f%%  %11.3f  %12.3f  %+6.1f%%\n", f, foundF,
                 100 * (foundF / f - 1), 100 * zeta, 100 * foundZeta,
                 zeta > 0 ? 100 * (foundZeta / zeta - 1) : 0.0);
  }
  for (int m = 0; m < state.modes.modeCount; ++m)
    if (!matched[m])
      std::fprintf(out, "  %11s  %12.3f  (not simulated)  %11s  %12.3f\n", "",
                   state.modes.modeFrequency[m], "", 100 * state.modes.modeDamping[m]);
  return true;
}

}  // namespace

// XDG_CONFIG_HOME comes first, and an empty value counts as unset. Next is .config in the home
// folder, or in the current folder when HOME is not set. The path is only composed here; nothing
// is created.
std::string defaultProfilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && *config != '\0') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : ".") + "/.config";
  }
  return folder + "/zor/zorhost.ini";
}

// Returns 0 when all went well, 1 when the analysis or the pictures failed, and 2 when an input
// cannot be used or pictures were asked for in a build that has none. The statuses 1 from a
// partial failure still come with printed results.
int analyzeTest(const AnalyzeOptions& options, std::FILE* out, std::FILE* log,
                PictureWriter pictures) {
  std::string message;
  setWorkerThreads(options.threads);
  std::optional<TestDescription> description = readTestDescription(options.testFile, message);
  if (!description) {
    std::fprintf(log, "%s\n", message.c_str());
    return 2;
  }
  // A reference into the description, which therefore has to live until the end of the run.
  HostContext& host = description->host;
  MemoryProfile settings;
  seedSettings(options, settings);
  HeadlessUi ui(log);
  // On a terminal the progress line is rewritten in place; in a file or a pipe that would pile up,
  // so only changes of the caption are reported.
  ui.setProgressStyle(isatty(fileno(log)) ? HeadlessUi::ProgressStyle::updatingLine
                                          : HeadlessUi::ProgressStyle::captionChanges);
  if (options.permitInteraction)
    ui.setAnswerPolicy([log](const std::string& question) { return askOnTerminal(question, log); });
  // A list from the command line replaces the one of the description as a whole; the two are not
  // merged.
  HeadlessGrouping grouping(
      ui, host.referencePoints,
      options.samePosition ? *options.samePosition : description->samePosition);

  // Tested before the run so that no analysis is wasted, and so that the later calls through
  // pictures, which do not test for null, are sound.
  if (!options.picturesFolder.empty() && pictures == nullptr) {
    std::fprintf(log, "This zor was built without the views: it cannot draw pictures.\n");
    return 2;
  }
  // The other test's summary is read first: a run is not spent on a name that cannot be used.
  std::optional<MacAgainst> against;
  if (!options.macAgainst.empty()) {
    std::optional<TestDescription> other = readTestDescription(options.macAgainst, message);
    std::optional<ModalSummary> summary;
    if (other)
      summary =
          readModalSummary(resolveFileName(testIdentityOf(other->host).testPath + ".mds"), message);
    // Covers both ways to fail, the description and its summary; message holds the reason of the
    // read that failed.
    if (!summary) {
      std::fprintf(log, "--mac-against: %s\n", message.c_str());
      return 2;
    }
    against = MacAgainst{options.macAgainst, std::move(*summary), std::nullopt};
  }
  AnalysisState state;
  StageTimer timer;
  // The common way out of an unfinished analysis. The progress line is ended first so that the
  // reason starts on a line of its own; an empty reason prints nothing, and the timings still come
  // out.
  auto stopped = [&](const std::string& why) {
    ui.finishProgressLine();
    if (!why.empty()) std::fprintf(log, "%s\n", why.c_str());
    if (options.timings) timer.print(log);
    return 1;
  };

  AnalysisChoices choices;
  choices.omaWay = options.omaWay;
  choices.band = options.band;
  choices.optimizeOnly = options.optimizeOnly;
  choices.permitInteraction = options.permitInteraction;
  // Each step the analysis announces ends the timing of the step before it.
  const AnalysisOutcome outcome = runAnalysis(host, settings, &grouping, choices, state, ui,
                                              [&](const char* step) { timer.mark(step); });
  // No further step follows to end the last one, so it is closed here; otherwise it would be
  // missing from the timings.
  timer.closeMark();
  // A stage that failed (the summary cannot be written, a singular system, memory) ends the
  // run with status 1, after printing what was found. What failed after the modes were found
  // and the summary written (a file made from the summary) is a warning.
  switch (outcome.end) {
    case AnalysisEnd::analysed:
      break;
    case AnalysisEnd::stageFailed:
      return stopped({});
    case AnalysisEnd::noModeFound:
      // The pictures show why: the spectrum, the indicator and the stabilization diagram.
      ui.finishProgressLine();
      // The result of the drawing is not looked at, because this branch returns status 1 in any
      // case.
      if (!options.picturesFolder.empty()) pictures(state, options.picturesFolder, log);
      return stopped(outcome.why);
    default:
      return stopped(outcome.why);
  }
  const StageStatus& status = outcome.status;
  // Remembered instead of returned at once, so that what was found is still printed before the run
  // ends with status 1.
  bool failed = !status.ok();
  const std::vector<std::string> warnings = status.warnings;
  ui.finishProgressLine();
  for (const std::string& warning : warnings) std::fprintf(log, "warning: %s\n", warning.c_str());

  if (against) {
    // This test's shapes as its summary holds them, beside the other's in the same form.
    std::string why;
    const std::optional<ModalSummary> own =
        readModalSummary(resolveFileName(state.test.testPath + ".mds"), why);
    // The matrix can only be made now, after the run. A summary that cannot be read costs the
    // comparison and a warning, but does not change the exit status.
    if (own)
      against->mac = summaryMac(*own, against->other);
    else
      std::fprintf(log, "warning: no MAC against %s: %s\n", options.macAgainst.c_str(),
                   why.c_str());
  }
  printModes(state, warnings, options.json, against ? &*against : nullptr, out);
  // Drawn after the results are printed, so a picture that fails changes the status but loses no
  // results. The timings follow so that they include this stage.
  if (!options.picturesFolder.empty() &&
      !timer.time("pictures", [&] { return pictures(state, options.picturesFolder, log); }))
    failed = true;
  if (options.timings) timer.print(log);
  // An unreadable truth file gives status 2 even when a stage has failed as well.
  if (!options.truthFile.empty() && !printComparison(state, options.truthFile, out, log)) return 2;
  return failed ? 1 : 0;
}

void addAnalyzeCommand(CLI::App& app, int& status, PictureWriter pictures) {
  struct Arguments {
    AnalyzeOptions options;
    bool oma = false, classical = false;
    std::string band, samePosition;
    // Per entry of the settings table: the value given and the option, when it has one.
    std::array<double, std::size(settingTable)> settingValues{};
    std::array<CLI::Option*, std::size(settingTable)> settingOptions{};
  };
  // CLI11 writes the parsed values into these variables after this function has returned, so they
  // live in a shared block that the callback keeps alive. The caller's status is held by reference
  // and must also outlast the parsing.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand(
      "analyze", "Find the modes of a test, optimize them and write the results");
  AnalyzeOptions& o = arguments->options;
  command->add_option("test", o.testFile, "The test description (.ini)")->required();
  auto* oma = command->add_flag("--oma", arguments->oma, "The OMA way (time series)");
  auto* classical =
      command->add_flag("--classical", arguments->classical, "The Classical way (FRF files)");
  // Giving both flags is an error at parsing; giving neither leaves omaWay at its default.
  oma->excludes(classical);
  auto* band = command->add_option("--band", arguments->band, "Analysis band LO:HI in Hz");
  command->add_flag("--optimize-only", o.optimizeOnly,
                    "Optimize the mode list of the modal summary instead of finding modes");
  command->add_flag("--json", o.json, "Print the modes as JSON");
  command->add_flag("--permit-interaction", o.permitInteraction,
                    "Ask the screening's questions and \"Continue?\" on the terminal");
  command->add_flag("--timings", o.timings, "Print the time of every stage");
  command
      ->add_option("--threads", o.threads,
                   "Threads the stages use (1 … 1024; default: one per core); the results are "
                   "the same for every count")
      ->check(CLI::Range(1, 1024));
  // The index in the table also links the value and the option in the two arrays. A setting
  // without an option keeps a null pointer here and can be changed only through the profile.
  for (size_t i = 0; i < std::size(settingTable); ++i) {
    const SettingSpec& spec = settingTable[i];
    if (spec.option == nullptr) continue;
    arguments->settingOptions[i] =
        command
            ->add_option(std::string("--") + spec.option, arguments->settingValues[i],
                         formatText("%s (%s … %s)", spec.optionHelp, numberText(spec.lower).c_str(),
                                    numberText(spec.upper).c_str()))
            ->check(CLI::Range(spec.lower, spec.upper));
  }
  auto* same =
      command->add_option("--same-position", arguments->samePosition,
                          "Reference sensors and their measured points, e.g. 101=5,102=12");
  command->add_option("--truth", o.truthFile,
                      "truth.json of a simulated test: print the true modes beside the found ones");
  command->add_option("--mac-against", o.macAgainst,
                      "Another test's description (.ini): the MAC of this test's modes against "
                      "those of its modal summary");
  command->add_option("--profile", o.profilePath,
                      "Settings file (default: the host's configuration file)");
  // Without a picture writer the option is not registered, so the parser rejects it as unknown.
  if (pictures != nullptr)
    command->add_option("--pictures", o.picturesFolder,
                        "Write the views' pictures into DIR: the 1-bit BMP files of the window "
                        "and PNG files in its colours");

  command->callback([=, &status] {
    Arguments& a = *arguments;
    AnalyzeOptions run = a.options;
    if (a.oma) run.omaWay = 1;
    if (a.classical) run.omaWay = 0;
    if (*band) {
      double low = 0, high = 0;
      char colon = 0, rest = 0;
      // The fourth item is there to catch trailing text: "10:200" converts three items and passes,
      // "10:200Hz" converts four and "10:" two, and both are refused. The negated comparisons also
      // turn away NaN.
      if (std::sscanf(a.band.c_str(), "%lf%c%lf%c", &low, &colon, &high, &rest) != 3 ||
          colon != ':' || !(low >= 0) || !(high > low)) {
        std::fprintf(stderr, "--band must be LO:HI in Hz with 0 <= LO < HI, not \"%s\"\n",
                     a.band.c_str());
        status = 2;
        return;
      }
      run.band = std::make_pair(low, high);
    }
    // Only options really given become overrides. Without this test the zeros that settingValues
    // starts with would replace the values of the profile.
    for (size_t i = 0; i < std::size(settingTable); ++i)
      if (a.settingOptions[i] != nullptr && *a.settingOptions[i])
        run.settingOverrides.emplace_back(settingTable[i].key, a.settingValues[i]);
    // When the option is absent, run.samePosition stays unset and analyzeTest takes the list of
    // the description.
    if (*same) {
      std::vector<std::pair<std::string, int>> list;
      std::string message;
      if (!parseSamePositionList(a.samePosition, list, message)) {
        std::fprintf(stderr, "--same-position: %s\n", message.c_str());
        status = 2;
        return;
      }
      run.samePosition = list;
    }
    status = analyzeTest(run, stdout, stderr, pictures);
  });
}

// Prints the table built into the program: the defaults shown are the table's own, and no profile
// is read.
void addSettingsCommand(CLI::App& app, int& status) {
  auto keysOnly = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "settings", "List the analysis settings of the profile's section [settings]");
  command->add_flag("--keys", *keysOnly, "Only the profile keys, one per line");
  command->callback([keysOnly, &status] {
    // The heading is left out with --keys, so that the output holds nothing but keys and can be
    // fed to a script.
    if (!*keysOnly)
      std::printf("%-20s %-10s %-14s %-7s %s\n", "key", "default", "limits", "dialog", "option");
    for (const SettingSpec& spec : settingTable) {
      if (*keysOnly) {
        std::printf("%s\n", spec.key);
        continue;
      }
      // A flag is described as such before its limits are looked at; a setting without limits
      // shows a dash.
      const std::string limits = spec.kind == SettingKind::flag ? std::string("0 or 1")
                                 : spec.limited()
                                     ? numberText(spec.lower) + " to " + numberText(spec.upper)
                                     : std::string("-");
      std::printf("%-20s %-10s %-14s %-7s %s\n", spec.key, numberText(spec.defaultValue()).c_str(),
                  limits.c_str(), spec.inDialog ? "yes" : "no",
                  spec.option != nullptr ? (std::string("--") + spec.option).c_str() : "-");
    }
    status = 0;
  });
}

}  // namespace zor
