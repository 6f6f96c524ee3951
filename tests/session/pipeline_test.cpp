/*
 * Tests the loading stage of an analysis session from end to end, on simulated measurements in a
 * scratch directory and without a real window. simulate writes the measurement files and returns
 * the plan behind them, writeSummary can put a mode list beside them, and a Session then opens the
 * test and runs loadTestData. The files must be in place before the Session is built, because
 * opening already reads the mode list and chooses between the Classical and the OMA way. The tests
 * compare the resulting state, the recorded progress texts and messages, and the written files
 * with the plan.
 */
#include "session/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/mode_list.h"
#include "core/test_description.h"
#include "grouping/headless_grouping.h"
#include "identification/denominator_model.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/commands.h"
#include "session/view_start.h"
#include "simulation/simulate.h"
#include "support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

// The last progress text of a run that ends as done, in the language chosen by englishUi. The
// tests for failed runs look for its absence to show that the run stopped early.
const char* const finalPromptEnglish = "\nChoosed frequency district for analysis please!";
const char* const finalPromptChinese = "\n请选择分析频率区间！";

// Frequency in Hz and damping as a ratio: 0.02 is 2 %, which is why the tests multiply by 100
// before comparing with the shown list.
struct Mode {
  double frequency, damping;
};

// Appends the low size bytes of value, least significant first, whatever the byte order of the
// host: 7 with size 4 gives 07 00 00 00. The shift binds tighter than the mask, so byte i is moved
// down before it is cut out. size may be at most 8, as a shift by 64 or more is undefined.
void appendLittleEndian(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
}

// The start of a modal summary: count, kind code 2, then frequency and damping per mode.
void writeSummary(const std::string& path, const std::vector<Mode>& modes) {
  std::string bytes;
  appendLittleEndian(bytes, static_cast<std::uint32_t>(modes.size()), 4);
  appendLittleEndian(bytes, 2, 4);
  for (const Mode& mode : modes) {
    // Copies the bit pattern of the double instead of converting its value, so the file holds the
    // frequency and the damping without any rounding.
    std::uint64_t bits;
    std::memcpy(&bits, &mode.frequency, 8);
    appendLittleEndian(bytes, bits, 8);
    std::memcpy(&bits, &mode.damping, 8);
    appendLittleEndian(bytes, bits, 8);
  }
  // Binary mode keeps bytes equal to a newline from being translated on Windows. The temporary
  // stream replaces an older summary at that path and closes at the end of the statement, so a
  // Session built next finds the complete file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes the simulated test into dir and returns its plan (the modes it holds).
SimulationPlan simulate(const SimulationOptions& options, const testing::ScratchDir& dir) {
  // simulateTest hands back only a result code, so the plan is worked out a second time from the
  // same options. The checks are EXPECT because a fatal ASSERT cannot be used in a function that
  // returns a value.
  std::string error;
  EXPECT_EQ(simulateTest(options, dir.path().string(), error), SimulationResult::written) << error;
  SimulationPlan plan;
  EXPECT_TRUE(planSimulation(options, plan, error)) << error;
  return plan;
}

// Takes the modes that bandModes picks from the plan and keeps just the two numbers a summary
// stores; the tests use them as the reference for a correct mode list.
std::vector<Mode> trueModes(const SimulationPlan& plan) {
  std::vector<Mode> modes;
  for (const StructureMode& mode : bandModes(plan)) modes.push_back({mode.frequency, mode.damping});
  return modes;
}

// Returns the lines without their newline characters. A file that cannot be opened gives an empty
// list, which the callers that check the line count report as a failure.
std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// One opened module window on a simulated test: the description read, the state built and
// started as the view does before its first timer tick.
struct Session {
  // If the description cannot be read, the constructor records a failure and leaves state null and
  // started false. A test therefore has to assert started before it touches state, run or errors.
  explicit Session(const std::string& descriptionPath, int englishUi = 1) : ui(nullptr) {
    std::string message;
    auto read = readTestDescription(descriptionPath, message);
    if (!read) {
      ADD_FAILURE() << message;
      return;
    }
    description = *read;
    // Set between the read and openTest, so the requested language replaces what the read left
    // there and is already in effect while the test is opened.
    description.host.englishUi = englishUi;
    state = std::make_unique<AnalysisState>();
    started = openTest(description.host, profile, *state, ui).ok();
  }

  // A null grouping means that nobody answers the grouping form. An OMA run then loads data only
  // if a groups file already exists; Classical runs do not need one.
  StageStatus run(GroupingDialog* grouping = nullptr) { return loadTestData(*state, grouping, ui); }
  ErrorTexts errors() const { return errorTexts(state->test, state->fit); }

  // Members are destroyed in reverse order, so state goes before the profile, the ui and the
  // description whose host part was handed to openTest. Keep state declared after them.
  TestDescription description;
  HeadlessUi ui;
  MemoryProfile profile;
  std::unique_ptr<AnalysisState> state;
  bool started = false;
};

// Position of the first progress text at or after from for which match holds; -1 if none.
template <class Match>
long findProgress(const HeadlessUi& ui, Match match, long from = 0) {
  // A negative from counts as 0, so the -1 of a failed search can be passed on as the next start
  // without indexing outside the list. The text at from itself is included, which means a chained
  // search proves "not before"; a strict order needs a comparison of the two positions.
  const auto& texts = ui.progressTexts();
  for (long i = std::max(from, 0L); i < static_cast<long>(texts.size()); ++i)
    if (match(texts[static_cast<size_t>(i)])) return i;
  return -1;
}

// Compares the whole text. "Get initial shape" is therefore not found in the longer texts that
// begin with it and go on with a newline; those need findProgress with startsWith.
long findProgressText(const HeadlessUi& ui, const std::string& text, long from = 0) {
  return findProgress(
      ui, [&](const std::string& shown) { return shown == text; }, from);
}

// compare limits the range to the length of text, so a text shorter than the prefix simply
// compares unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The percentage an initial-error text "Initial error:%.4f%% " shows; NaN when the text has
// another form.
double shownPercent(const std::string& text, const std::string& label) {
  // After the label at least three characters must follow, one for the number and two for "% ".
  // This also keeps text.size() - 2 from wrapping around on a very short text.
  if (!startsWith(text, label) || text.size() < label.size() + 3 ||
      text.compare(text.size() - 2, 2, "% ") != 0)
    return std::nan("");
  // "Initial error:1.2345% " leaves "1.2345". Its length is 6 and the dot is at 1, so 6 - 1 - 1 =
  // 4 decimals, the count the format demands.
  const std::string number = text.substr(label.size(), text.size() - label.size() - 2);
  const size_t dot = number.find('.');
  if (dot == std::string::npos || number.size() - dot - 1 != 4) return std::nan("");
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // strtod has to consume the whole number; trailing characters give NaN. NaN fails an
  // EXPECT_NEAR, so a badly formed text cannot pass as a value.
  return *end == '\0' ? value : std::nan("");
}

// The band's flags agree with its list, and the list runs from first to last without gaps.
void expectContiguousBand(const AnalysisState& state, int first, int last) {
  // Both ends are inclusive. The count is asserted first because the next loop indexes the list by
  // it. A failing ASSERT leaves just this helper, and the calling test goes on.
  ASSERT_EQ(state.band.selectedLineCount(), last - first + 1);
  for (int i = 0; i < state.band.selectedLineCount(); ++i)
    ASSERT_EQ(state.band.selectedLines()[static_cast<size_t>(i)], first + i) << i;
  // Goes over the whole spectrum, not just the band, so a flag left set outside first to last is
  // found as well.
  for (int line = 0; line < state.spectra.lineCount; ++line)
    ASSERT_EQ(state.band.lineSelected(line), line >= first && line <= last) << line;
}

TEST(PipelineClassical, BeamWithoutSummaryLoadsTheSetAndAsksForTheBand) {
  testing::ScratchDir dir;
  const SimulationPlan plan = simulate({}, dir);
  Session session(dir.file("beam.ini"));
  ASSERT_TRUE(session.started);
  AnalysisState& state = *session.state;
  // 0 is the Classical way, which loads measured FRF files, and 1 the OMA way, which starts from
  // time series. openTest has already chosen it here, before run.
  ASSERT_EQ(state.spectra.omaWay, 0);

  ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
  EXPECT_EQ(state.flags.resultsReady, 1);
  EXPECT_TRUE(session.ui.messages().empty());
  ASSERT_FALSE(session.ui.progressTexts().empty());
  EXPECT_EQ(session.ui.progressTexts().back(), finalPromptEnglish);

  // 2049 lines up to 560 Hz, 30 points, one input.
  EXPECT_EQ(state.spectra.pointCount, 30);
  EXPECT_EQ(state.spectra.lineCount, 2049);
  // The line count includes 0 Hz and the top frequency: 2 * (2049 - 1) = 4096 samples, 2 * 560 =
  // 1120 Hz sampling, and 560 / 2048 = 0.2734375 Hz per line. Dividing by a power of two is exact,
  // so these values can be compared with ==.
  EXPECT_EQ(state.spectra.blockSize, 4096);
  EXPECT_EQ(state.spectra.maxFrequency, 560.0);
  EXPECT_EQ(state.spectra.sampleRate, 1120.0);
  EXPECT_EQ(state.spectra.frequencyStep, 560.0 / 2048);
  EXPECT_EQ(state.spectra.windowDecay, 0.0);
  EXPECT_EQ(state.spectra.frfRe.rows(), 30);

  // No mode list: nothing fitted, no band, no error texts, no shape stage.
  EXPECT_EQ(state.modes.modeCount, 0);
  EXPECT_EQ(state.band.selectedLineCount(), 0);
  EXPECT_EQ(session.errors().initialF, "");
  EXPECT_EQ(session.errors().initialT, "");
  EXPECT_EQ(findProgressText(session.ui, "Get initial shape"), -1);
  // The data and flags must be announced to the view, but without a mode list there is no reason
  // to redraw the modes.
  EXPECT_EQ(session.ui.changes(StatePart::modes), 0);
  EXPECT_GE(session.ui.changes(StatePart::data), 1);
  EXPECT_GE(session.ui.changes(StatePart::flags), 1);

  // The mode indicator was computed: it drops at every mode in the band.
  ASSERT_EQ(state.model.mifTable.rows(), 1);
  for (const Mode& mode : trueModes(plan)) {
    const int line = static_cast<int>(std::lround(mode.frequency / state.spectra.frequencyStep));
    EXPECT_LT(state.model.mifTable[0][line], state.settings.mifThreshold) << mode.frequency;
  }
}

TEST(PipelineClassical, BeamWithTrueSummaryFitsTheModesAroundTheirBand) {
  testing::ScratchDir dir;
  const SimulationPlan plan = simulate({}, dir);
  const std::vector<Mode> modes = trueModes(plan);
  // Fatal, because modes[6] is read further down.
  ASSERT_EQ(modes.size(), 7u);
  writeSummary(dir.file("beam#.mds"), modes);

  Session session(dir.file("beam.ini"));
  ASSERT_TRUE(session.started);
  AnalysisState& state = *session.state;
  // Checked before run: the summary is read while the test is opened, so it must have been written
  // before the Session was built.
  ASSERT_EQ(state.modes.modeCount, 7);
  ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
  EXPECT_EQ(state.flags.resultsReady, 1);
  EXPECT_TRUE(session.ui.messages().empty());
  EXPECT_EQ(state.modes.modeCount, 7);

  // The list is shown, with the first and the last mode.
  const std::string list = modeListTexts(state.test, state.modes).first;
  EXPECT_NE(
      list.find(formatText("\n  1 % 8.3f % 8.3f", modes[0].frequency, 100 * modes[0].damping)),
      std::string::npos)
      << list;
  EXPECT_NE(
      list.find(formatText("\n  7 % 8.3f % 8.3f", modes[6].frequency, 100 * modes[6].damping)),
      std::string::npos)
      << list;
  EXPECT_GE(session.ui.changes(StatePart::modes), 1);

  // Band: 20 lines below the first mode's line up to 20 lines above the last one's
  // (10 Hz → line 36, 490 Hz → line 1792 with Δf = 560/2048 Hz), the upper end exclusive.
  expectContiguousBand(state, 36 - 20, 1792 + 20 - 1);

  // One input: every participation factor is 1 + 0j; noise-free data fit closely.
  for (int m = 0; m < 7; ++m) {
    EXPECT_EQ(state.fit.participationRe[0][m], 1.0);
    EXPECT_EQ(state.fit.participationIm[0][m], 0.0);
  }
  EXPECT_EQ(state.flags.shapesCurrent, 1);
  const std::string errorF = session.errors().initialF;
  const std::string errorT = session.errors().initialT;
  EXPECT_EQ(errorF, formatText("Initial error:%.4f%% ", 100 * state.fit.fitErrorF));
  EXPECT_EQ(errorT, formatText("Initial error:%.4f%% ", 100 * state.fit.fitErrorT));
  // Acceleration data: the modes above the band add a mass line that the residual terms do
  // not follow, so the fit is close but not exact (see InitialErrorsFollowTheFit).
  EXPECT_LT(state.fit.fitErrorF, 0.03) << errorF;
  EXPECT_LT(state.fit.fitErrorT, 0.08) << errorT;
  std::printf("beam, true modes: %s(f)  %s(t)\n", errorF.c_str(), errorT.c_str());

  // Progress: loading, one text per file, the shape stage, the prompt last.
  const HeadlessUi& ui = session.ui;
  // Each search starts at the position of the one before, so the five positions follow the order
  // of the stages. A text that is missing gives -1 and fails the checks below.
  const long load = findProgressText(ui, "Load FRF!");
  const long firstFile = findProgressText(ui, "Load 1 FRF\n    Total 30 ", load);
  const long lastFile = findProgressText(ui, "Load 30 FRF\n    Total 30 ", firstFile);
  const long shapes = findProgressText(ui, "Get initial shape", lastFile);
  const long points = findProgress(
      ui, [](const std::string& text) { return startsWith(text, "Get initial shape\n"); }, shapes);
  ASSERT_EQ(load, 0);
  EXPECT_EQ(firstFile, 1);
  EXPECT_EQ(lastFile, 30);
  // Strictly greater, since a search that starts at lastFile could return that same position, and
  // -1 for a missing text fails too.
  EXPECT_GT(shapes, lastFile);
  EXPECT_GT(points, shapes);
  EXPECT_EQ(ui.progressTexts().back(), finalPromptEnglish);
}

// Displacement data follow the fitted model up to the tails of the modes above the band: the
// true modes fit almost exactly, slightly wrong ones do not.
TEST(PipelineClassical, InitialErrorsFollowTheFit) {
  struct Case {
    const char* what;
    SimulationOptions options;
    // Scales just the frequencies written to the summary, not the simulated data: with 1.02 a 10
    // Hz mode is listed at 10.2 Hz while the spectra still peak at 10 Hz.
    double frequencyFactor;
    // lowest is inclusive and highest exclusive. The lower bound of 0.05 for the shifted modes
    // matters as much as the upper ones: it shows that the error grows when the list is wrong,
    // which a constant zero would not.
    double lowest, highest;  // bounds of fitErrorF
  };
  const std::vector<Case> cases = {
      {"beam, true modes", {.responseKind = 0}, 1.0, 0, 1e-3},
      {"beam, modes 2 % high", {.responseKind = 0}, 1.02, 0.05, 1},
      {"plate, true modes",
       {.structure = SimulatedStructure::plate, .responseKind = 0},
       1.0,
       0,
       1e-2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory per case, so no FRF files or summary of an earlier structure can be picked
    // up by the next one.
    testing::ScratchDir dir;
    const SimulationPlan plan = simulate(c.options, dir);
    std::vector<Mode> modes = trueModes(plan);
    for (Mode& mode : modes) mode.frequency *= c.frequencyFactor;
    writeSummary(dir.file(plan.name + "#.mds"), modes);
    Session session(dir.file(plan.name + ".ini"));
    ASSERT_TRUE(session.started);
    ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
    EXPECT_TRUE(session.ui.messages().empty());
    const std::string errorF = session.errors().initialF;
    // The text has four decimals, so it may differ from the exact percentage by half a unit of the
    // last one, 0.00005.
    EXPECT_NEAR(shownPercent(errorF, "Initial error:"), 100 * session.state->fit.fitErrorF, 5e-5);
    EXPECT_GE(session.state->fit.fitErrorF, c.lowest) << errorF;
    EXPECT_LT(session.state->fit.fitErrorF, c.highest) << errorF;
    std::printf("%s: %s(f)  %s(t)\n", c.what, errorF.c_str(), session.errors().initialT.c_str());
  }
}

// Summaries over a test with Δf = 0.5 Hz (513 lines up to 256 Hz).
TEST(PipelineClassical, BandAroundTheSummaryModes) {
  struct Case {
    const char* what;
    std::vector<Mode> modes;
    // First and last line of the expected band, both inclusive, so last is one less than the
    // exclusive upper end.
    int first, last;
    int englishUi;
  };
  const std::vector<Case> cases = {
      // a = 24 − 20, b = 170 + 20 (exclusive).
      {"12.3 and 85 Hz", {{12.3, 0.02}, {85.0, 0.02}}, 4, 189, 1},
      {"first mode below 20 lines", {{3.0, 0.02}, {85.0, 0.02}}, 2, 189, 1},
      {"last mode near the top", {{12.3, 0.02}, {250.0, 0.02}}, 4, 511, 1},
      {"one mode, Chinese", {{40.0, 0.015}}, 60, 99, 0},
  };
  testing::ScratchDir dir;
  // The measurements are the same for all cases, so they are simulated once; the loop overwrites
  // just the summary and opens a new Session on it.
  simulate({.points = 12, .lines = 513, .maxFrequency = 256.0}, dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeSummary(dir.file("beam#.mds"), c.modes);
    Session session(dir.file("beam.ini"), c.englishUi);
    ASSERT_TRUE(session.started);
    AnalysisState& state = *session.state;
    ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
    // 256 Hz over 512 intervals. The expected lines in the table hold for this step alone, so it
    // is asserted before the band.
    ASSERT_EQ(state.spectra.frequencyStep, 0.5);
    expectContiguousBand(state, c.first, c.last);
    EXPECT_TRUE(session.ui.messages().empty());

    // The error texts, the progress texts and the prompt all follow the language, so the Chinese
    // case checks each of them in its own wording.
    const char* label = c.englishUi != 0 ? "Initial error:" : "初始误差:";
    const ErrorTexts errors = session.errors();
    for (const auto& [text, error] : {std::pair{errors.initialF, state.fit.fitErrorF},
                                      std::pair{errors.initialT, state.fit.fitErrorT}}) {
      EXPECT_NEAR(shownPercent(text, label), 100 * error, 5e-5) << text;
    }
    EXPECT_NE(
        findProgressText(session.ui, c.englishUi != 0 ? "Get initial shape" : "得到初始的振型"),
        -1);
    EXPECT_EQ(session.ui.progressTexts().back(),
              c.englishUi != 0 ? finalPromptEnglish : finalPromptChinese);
  }
}

// Frequencies far beyond the spectrum (once they overflowed the band's integer lines) keep
// the band inside the spectrum: it runs up to the last line but one, or is empty when every
// mode lies above it.
TEST(PipelineClassical, HugeSummaryFrequenciesKeepTheBandInsideTheSpectrum) {
  struct Case {
    std::vector<Mode> modes;
    int first, last;  // last < first: empty
  };
  const Case cases[] = {
      {{{12.3, 0.02}, {9e8, 0.02}}, 4, 511},
      {{{12.3, 0.02}, {1e300, 0.02}}, 4, 511},
      {{{5e9, 0.02}, {1e300, 0.02}}, 512, 511},
  };
  testing::ScratchDir dir;
  simulate({.points = 6, .lines = 513, .maxFrequency = 256.0}, dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes.back().frequency);
    writeSummary(dir.file("beam#.mds"), c.modes);
    Session session(dir.file("beam.ini"), 1);
    ASSERT_TRUE(session.started);
    ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
    if (c.last < c.first)
      EXPECT_EQ(session.state->band.selectedLineCount(), 0);
    else
      expectContiguousBand(*session.state, c.first, c.last);
  }
}

TEST(PipelineClassical, PlateWithTwoInputsUsesTheWholeSpectrum) {
  testing::ScratchDir dir;
  const SimulationPlan plan = simulate({.structure = SimulatedStructure::plate}, dir);
  const std::vector<Mode> modes = trueModes(plan);
  ASSERT_EQ(modes.size(), 8u);
  writeSummary(dir.file("plate#.mds"), modes);

  Session session(dir.file("plate.ini"));
  ASSERT_TRUE(session.started);
  AnalysisState& state = *session.state;
  // Two inputs lead to a different path than the beam: the coefficient model is built, and the
  // band no longer depends on where the listed modes lie.
  ASSERT_EQ(state.test.inputCount, 2);
  ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
  EXPECT_EQ(state.flags.resultsReady, 1);
  EXPECT_TRUE(session.ui.messages().empty());
  EXPECT_EQ(session.ui.progressTexts().back(), finalPromptEnglish);

  EXPECT_EQ(state.spectra.pointCount, 60);
  EXPECT_EQ(state.spectra.lineCount, 1025);
  // One row per point and input: 60 * 2 = 120, which is also the number of files in the loading
  // texts.
  EXPECT_EQ(state.spectra.frfRe.rows(), 120);
  EXPECT_EQ(state.model.mifTable.rows(), 2);
  expectContiguousBand(state, 1, state.spectra.lineCount - 2);

  // The coefficient model was built, the highest matrix the identity.
  ASSERT_EQ(state.model.denominatorCount, denominatorMatrixCount(2));
  const Matrix& highest =
      state.model.denominatorMatrices[static_cast<size_t>(state.model.denominatorCount - 1)];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(highest[r][c], r == c ? 1.0 : 0.0, 1e-12);
  const long model =
      findProgress(session.ui, [](const std::string& text) { return startsWith(text, "Using "); });
  const long shapes = findProgressText(session.ui, "Get initial shape");
  EXPECT_GT(model, findProgressText(session.ui, "Load 120 FRF\n    Total 120 "));
  // The initial shapes come after the model stage, whose progress texts begin with "Using ".
  EXPECT_GT(shapes, model);

  // The true modes, with their participation estimated, fit the measured spectra closely.
  const std::string errorF = session.errors().initialF;
  const std::string errorT = session.errors().initialT;
  EXPECT_EQ(errorF, formatText("Initial error:%.4f%% ", 100 * state.fit.fitErrorF));
  EXPECT_EQ(errorT, formatText("Initial error:%.4f%% ", 100 * state.fit.fitErrorT));
  EXPECT_LT(state.fit.fitErrorF, 0.06) << errorF;
  std::printf("plate, true modes: %s(f)  %s(t)\n", errorF.c_str(), errorT.c_str());
}

TEST(PipelineClassical, NothingLoadedRunsStraightToThePrompt) {
  // The way is neither Classical nor OMA; or Classical with no FRF set.
  testing::ScratchDir dir;
  simulate({.points = 6, .maxFrequency = 100.0}, dir);
  writeSummary(dir.file("beam#.mds"), {{10.0, 0.015}, {40.0, 0.015}});
  // The case that deletes the FRF files has to stay last, since all cases share one directory and
  // the files are not written again.
  for (const auto& [what, way, removeSet] :
       {std::tuple{"way 2", 2, false}, std::tuple{"way -1", -1, false},
        std::tuple{"Classical without FRF files", 0, true}}) {
    SCOPED_TRACE(what);
    if (removeSet)
      for (int p = 1; p <= 6; ++p) fs::remove(dir.file("beam#" + std::to_string(p) + ".frf"));
    Session session(dir.file("beam.ini"));
    ASSERT_TRUE(session.started);
    AnalysisState& state = *session.state;
    // Set after opening because openTest makes its own choice. This is needed for the last case as
    // well: with beam#1.frf gone, opening selects the OMA way, and 0 forces the run back to
    // Classical.
    state.spectra.omaWay = way;
    ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
    EXPECT_EQ(state.flags.resultsReady, 1);
    EXPECT_TRUE(session.ui.messages().empty());
    EXPECT_EQ(state.spectra.lineCount, 0);
    EXPECT_TRUE(state.spectra.frfRe.empty());
    EXPECT_EQ(state.band.selectedLineCount(), 0);
    // The list is shown, but without spectra there are no shapes and no errors.
    EXPECT_EQ(state.modes.modeCount, 2);
    EXPECT_NE(modeListTexts(state.test, state.modes).first, "");
    EXPECT_GE(session.ui.changes(StatePart::modes), 1);
    EXPECT_EQ(session.errors().initialF, "");
    EXPECT_EQ(session.errors().initialT, "");
    EXPECT_EQ(session.ui.progressTexts().back(), finalPromptEnglish);
    // For an unknown way no loading stage runs, so the prompt is the sole text. The Classical case
    // may report its attempt to load first, so its count is left open.
    if (!removeSet) {
      EXPECT_EQ(session.ui.progressTexts().size(), 1u);
    }
  }
}

TEST(PipelineClassical, MissingFirstFrfFileSelectsTheOmaWay) {
  testing::ScratchDir dir;
  simulate({.points = 6, .maxFrequency = 100.0}, dir);
  // Removing the first file is enough to turn the choice; the other five are still there.
  fs::remove(dir.file("beam#1.frf"));
  Session session(dir.file("beam.ini"));
  ASSERT_TRUE(session.started);
  AnalysisState& state = *session.state;
  EXPECT_EQ(state.spectra.omaWay, 1);
  EXPECT_EQ(state.flags.classicalAvailable, 0);

  // A Classical test has no time series: the OMA way finds no grouping to load.
  ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
  EXPECT_EQ(state.spectra.lineCount, 0);
  // Comparing the whole list also shows that no half spectrum stage and no shape stage ran between
  // the texts.
  EXPECT_EQ(session.ui.progressTexts(),
            (std::vector<std::string>{"Load reference data!", "Input reference data!",
                                      finalPromptEnglish}));
}

// A load that fails part-way leaves spectra that must not be used, and the mode list goes
// with them; one refused before it changed anything keeps the list.
TEST(PipelineClassical, FailedLoadStopsTheRun) {
  const struct {
    const char* what;
    // True when the load is refused before it has changed the state, so the mode list survives;
    // false when some files have already been read in and the list is dropped with them.
    bool keepsModes;
  } cases[] = {{"later file missing", false}, {"first header refused", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir dir;
    const SimulationPlan plan = simulate({.points = 6, .maxFrequency = 100.0}, dir);
    writeSummary(dir.file("beam#.mds"), trueModes(plan));
    if (c.keepsModes) {
      std::vector<std::string> lines = fileLines(dir.file("beam#1.frf"));
      lines[0] = "-100,0,-1,0";  // no positive frequency range
      // Opening for writing empties the file, so its lines are read beforehand. The stream closes
      // at the end of this block, before the Session reads the file.
      std::ofstream file(dir.file("beam#1.frf"));
      for (const std::string& line : lines) file << line << "\n";
    } else {
      // The first file is still there, so opening selects the Classical way and the run fails at
      // the fourth file, after three have been loaded.
      fs::remove(dir.file("beam#4.frf"));
    }
    Session session(dir.file("beam.ini"));
    ASSERT_TRUE(session.started);
    AnalysisState& state = *session.state;
    ASSERT_EQ(state.spectra.omaWay, 0);
    // Remembered before the run, because a failed load may reset the count.
    const int modeCount = state.modes.modeCount;
    ASSERT_GT(modeCount, 0);

    EXPECT_EQ(session.run().kind, StageStatus::Kind::failed);
    // Exactly one message: the failure is reported once, and no later stage adds another.
    ASSERT_EQ(session.ui.messages().size(), 1u);
    if (c.keepsModes) {
      EXPECT_NE(session.ui.messages()[0].find("beam#1.frf"), std::string::npos)
          << session.ui.messages()[0];
      EXPECT_EQ(state.spectra.lineCount, 0);
      EXPECT_TRUE(state.spectra.frfRe.empty());
    } else {
      EXPECT_EQ(session.ui.messages()[0], "Can't find file " + state.test.testPath + "4.FRF");
    }
    EXPECT_EQ(state.modes.modeCount, c.keepsModes ? modeCount : 0);
    EXPECT_EQ(state.flags.resultsReady, 0);
    EXPECT_EQ(findProgressText(session.ui, finalPromptEnglish), -1);
    EXPECT_EQ(findProgressText(session.ui, "Get initial shape"), -1);
    EXPECT_EQ(session.errors().initialF, "");
  }
}

TEST(PipelineClassical, FailedModeIndicatorStopsTheRun) {
  // Two inputs, the second with zero FRFs: the indicator's A = Re(HᴴH) has a zero row.
  testing::ScratchDir dir;
  const SimulationPlan plan =
      simulate({.points = 6, .inputs = 2, .lines = 513, .maxFrequency = 100.0}, dir);
  writeSummary(dir.file("beam#.mds"), trueModes(plan));
  for (int p = 1; p <= 6; ++p) {
    const std::string name = dir.file("beam#" + std::to_string(p) + "_2.frf");
    const std::vector<std::string> lines = fileLines(name);
    ASSERT_EQ(lines.size(), 1u + 4 * 513) << name;
    std::ofstream file(name);
    // The header, zero real and imaginary parts, the auto-power spectra as they were.
    for (size_t k = 0; k < lines.size(); ++k)
      file << (k >= 1 && k <= 2 * 513 ? std::string("0") : lines[k]) << "\n";
  }
  Session session(dir.file("beam.ini"));
  ASSERT_TRUE(session.started);
  AnalysisState& state = *session.state;
  // The first file is untouched, so the Classical way is chosen, and the files keep their line
  // count. The run gets as far as the indicator and fails there, not while loading.
  ASSERT_EQ(state.spectra.omaWay, 0);

  const StageStatus status = session.run();
  EXPECT_EQ(status.kind, StageStatus::Kind::failed);
  EXPECT_EQ(status.message, "No effective data");
  ASSERT_FALSE(session.ui.messages().empty());
  EXPECT_EQ(session.ui.messages().back(), "No effective data");
  EXPECT_EQ(state.flags.resultsReady, 0);
  EXPECT_EQ(state.model.denominatorCount, 0);  // no coefficient model after the indicator
  EXPECT_EQ(findProgressText(session.ui, "Get initial shape"), -1);
  EXPECT_EQ(findProgressText(session.ui, finalPromptEnglish), -1);
}

// The groups file as (group → set of "text flag [samePosition]" entries).
std::map<int, std::multiset<std::string>> readGroupsFile(const std::string& path, int& groups) {
  // A multiset ignores the order of the entries within a group but still counts duplicates, so a
  // point written twice does not compare equal to one written once.
  std::map<int, std::multiset<std::string>> entries;
  std::ifstream file(path);
  // Reset first, so a missing or unreadable file gives 0 groups and an empty map instead of the
  // caller's old value.
  groups = 0;
  if (!(file >> groups)) return entries;
  for (int g = 1; g <= groups; ++g) {
    int count = 0;
    file >> count;
    for (int i = 0; i < count; ++i) {
      std::string text, flag, same;
      file >> text >> flag;
      // The third column exists only when there are several groups. Reading it with a single group
      // would swallow the name of the next entry.
      if (groups > 1) file >> same;
      std::string entry = text;
      entry.append(" ").append(flag);
      if (groups > 1) entry.append(" ").append(same);
      entries[g].insert(entry);
    }
  }
  return entries;
}

struct OmaCase {
  // Becomes the end of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  SimulationOptions options;
};

class PipelineOma : public ::testing::TestWithParam<OmaCase> {};

TEST_P(PipelineOma, GroupsAndHalfSpectraAreWrittenAndReadBack) {
  const OmaCase& c = GetParam();
  testing::ScratchDir dir;
  const SimulationPlan plan = simulate(c.options, dir);
  const std::string ini = dir.file(plan.name + ".ini");
  // Each reference acts as one input, so the row and file counts below are this number times the
  // points.
  const int inputs = static_cast<int>(plan.references.size());

  Session first(ini);
  ASSERT_TRUE(first.started);
  AnalysisState& state = *first.state;
  ASSERT_EQ(state.spectra.omaWay, 1);
  // Answers the grouping form in place of a user, from the reference points and same-position
  // entries of the description that was read.
  HeadlessGrouping grouping(first.ui, first.description.host.referencePoints,
                            first.description.samePosition);
  ASSERT_EQ(first.run(&grouping).kind, StageStatus::Kind::done);
  // The streamed part is evaluated only when the check fails, and then the list is not empty, so
  // front() is valid.
  EXPECT_TRUE(first.ui.messages().empty()) << first.ui.messages().front();
  EXPECT_EQ(state.flags.resultsReady, 1);
  EXPECT_EQ(first.ui.progressTexts().front(), "Load reference data!");
  EXPECT_EQ(findProgressText(first.ui, "Input reference data!"), -1);
  EXPECT_NE(findProgressText(first.ui, "Calculate half spectrum!"), -1);
  EXPECT_EQ(first.ui.progressTexts().back(), finalPromptEnglish);

  // The proposed grouping, as the simulator recorded it, is in the groups file.
  size_t seriesCount = 0;
  // Built in the same text form as readGroupsFile returns, with groups numbered from 1 while
  // plan.groups counts from 0. seriesCount adds up the names group by group, so a name listed in
  // two groups counts twice.
  std::map<int, std::multiset<std::string>> expected;
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const SimulatedGroup& group = plan.groups[g];
    seriesCount += group.names.size();
    for (size_t i = 0; i < group.names.size(); ++i)
      expected[static_cast<int>(g + 1)].insert(
          plan.groups.size() > 1
              ? formatText("%s %d %d", group.names[i].c_str(), group.references[i],
                           group.samePosition[i])
              : formatText("%s %d", group.names[i].c_str(), group.references[i]));
  }
  int groups = 0;
  EXPECT_EQ(readGroupsFile(dir.file(plan.name + "#.grp"), groups), expected);
  EXPECT_EQ(groups, static_cast<int>(plan.groups.size()));
  EXPECT_EQ(state.groups.groupCount, groups);
  EXPECT_EQ(state.groups.groupedPointCount, static_cast<int>(seriesCount));
  EXPECT_EQ(state.spectra.pointCount, state.groups.groupedPointCount);

  // Half spectra of N = 1024 lags: 513 lines up to half the sampling rate, under the
  // correlation window that ends at 0.05.
  EXPECT_EQ(state.spectra.blockSize, 1024);
  EXPECT_EQ(state.spectra.lineCount, 513);
  EXPECT_EQ(state.spectra.sampleRate, plan.sampleRate);
  // Solved for the decay from the value at the end of the window: exp(-decay * 2047 / sampleRate)
  // = exp(-2.9957) = 0.05, where 2047 = 2 * 1024 - 1.
  EXPECT_DOUBLE_EQ(state.spectra.windowDecay, -std::log(0.05) * plan.sampleRate / 2047);
  EXPECT_EQ(state.spectra.frfRe.rows(), inputs * state.spectra.pointCount);
  EXPECT_EQ(state.model.mifTable.rows(), inputs);
  for (int n = 0; n < state.spectra.pointCount; ++n) {
    for (int j = 0; j < inputs; ++j) {
      // With several inputs the file name carries the input number from 1, as in _1 and _2; with
      // one input there is no suffix.
      const std::string name =
          inputs > 1 ? formatText("%s%s_%d.hsp", state.test.testPath.c_str(),
                                  state.groups.pointNumbers[static_cast<size_t>(n)].c_str(), j + 1)
                     : formatText("%s%s.hsp", state.test.testPath.c_str(),
                                  state.groups.pointNumbers[static_cast<size_t>(n)].c_str());
      const std::vector<std::string> lines = fileLines(name);
      // 1024 lags and two lines before them, the second of which gives the sampling rate, the
      // block size and the end value of the window. Fatal, as lines[1] is read next.
      ASSERT_EQ(lines.size(), 1026u) << name;
      EXPECT_EQ(lines[1], formatText("%f,%d,%f", plan.sampleRate, 1024, 0.05)) << name;
    }
  }

  // A second window reads the groups file (no grouping form) and the half spectra.
  Session second(ini);
  ASSERT_TRUE(second.started);
  AnalysisState& again = *second.state;
  again.spectra.windowDecay = 3.5;  // a value the read must replace
  // Run without a grouping, so the groups must come from the file the first session wrote, and the
  // spectra from its .hsp files.
  ASSERT_EQ(second.run().kind, StageStatus::Kind::done);
  EXPECT_TRUE(second.ui.messages().empty()) << second.ui.messages().front();
  EXPECT_EQ(findProgressText(second.ui, "Calculate half spectrum!"), -1);
  EXPECT_NE(findProgressText(second.ui, formatText("Load 1 half spectrum\n   Total %d ",
                                                   inputs * state.spectra.pointCount)),
            -1);
  EXPECT_EQ(again.groups.pointNumbers, state.groups.pointNumbers);
  // The sizes are fatal checks because the loops below index both sessions with the counts of the
  // first.
  ASSERT_EQ(again.spectra.pointCount, state.spectra.pointCount);
  ASSERT_EQ(again.spectra.lineCount, state.spectra.lineCount);
  EXPECT_DOUBLE_EQ(again.spectra.windowDecay, state.spectra.windowDecay);
  EXPECT_EQ(again.spectra.sampleRate, state.spectra.sampleRate);
  EXPECT_EQ(again.spectra.frequencyStep, state.spectra.frequencyStep);

  // The files hold the half correlations to seven significant digits.
  double worstLag = 0, worstLine = 0;
  for (int row = 0; row < inputs * state.spectra.pointCount; ++row) {
    // Differences between lines are measured against the largest magnitude in the row. A line is a
    // sum over many lags, so rounding in the file can be large relative to a line near zero while
    // it stays tiny against the peak.
    double rowPeak = 0;
    for (int k = 0; k < state.spectra.lineCount; ++k)
      rowPeak =
          std::max(rowPeak, std::hypot(state.spectra.frfRe[row][k], state.spectra.frfIm[row][k]));
    ASSERT_GT(rowPeak, 0.0) << row;
    for (int t = 0; t < state.spectra.blockSize; ++t) {
      const double written = state.spectra.timeResponses[row][t];
      // Lags are compared value by value. Seven significant digits give a relative error of at
      // most 5e-7, under the limit of 1e-6; the 1e-300 avoids dividing by zero when a written
      // value is 0.
      worstLag = std::max(worstLag, std::fabs(again.spectra.timeResponses[row][t] - written) /
                                        std::max(std::fabs(written), 1e-300));
    }
    for (int k = 0; k < state.spectra.lineCount; ++k)
      worstLine = std::max(worstLine,
                           std::hypot(again.spectra.frfRe[row][k] - state.spectra.frfRe[row][k],
                                      again.spectra.frfIm[row][k] - state.spectra.frfIm[row][k]) /
                               rowPeak);
  }
  std::printf("%s: worst lag %.3g, worst line %.3g\n", c.name, worstLag, worstLine);
  EXPECT_LT(worstLag, 1e-6);
  EXPECT_LT(worstLine, 1e-5);
  // The last argument is scaled to the first line value, and the added 1e-300 keeps it above zero
  // if that value is 0.
  for (int k = 0; k < state.spectra.lineCount; ++k)
    EXPECT_TRUE(testing::nearRelative(again.spectra.lineValues[static_cast<size_t>(k)],
                                      state.spectra.lineValues[static_cast<size_t>(k)], 1e-4,
                                      1e-6 * state.spectra.lineValues[0] + 1e-300))
        << k;
}

// The lambda puts the case name into the test name, as in
// Structures/PipelineOma.GroupsAndHalfSpectraAreWrittenAndReadBack/plate, which can be used to
// filter for one structure.
INSTANTIATE_TEST_SUITE_P(
    Structures, PipelineOma,
    ::testing::Values(
        OmaCase{"beam", {.points = 12, .oma = true, .blocks = 24}},
        OmaCase{"plate",
                {.structure = SimulatedStructure::plate, .points = 24, .oma = true, .blocks = 24}}),
    [](const ::testing::TestParamInfo<OmaCase>& info) { return std::string(info.param.name); });

TEST(PipelineOmaGrouping, CancelledGroupingLoadsNothing) {
  struct Case {
    const char* what;
    SimulationOptions options;
    int englishUi;
  };
  const std::vector<Case> cases = {
      {"one group", {.points = 6, .oma = true, .blocks = 8}, 1},
      {"one group, Chinese", {.points = 6, .oma = true, .blocks = 8}, 0},
      {"several groups",
       {.structure = SimulatedStructure::plate, .points = 12, .oma = true, .blocks = 8},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir dir;
    const SimulationPlan plan = simulate(c.options, dir);
    Session session(dir.file(plan.name + ".ini"), c.englishUi);
    ASSERT_TRUE(session.started);
    AnalysisState& state = *session.state;
    ASSERT_EQ(state.spectra.omaWay, 1);
    // No grouping is passed and no groups file exists yet, which acts like a cancelled form. That
    // is not an error: the run ends as done, with the prompt shown and resultsReady set, but with
    // no spectra.
    ASSERT_EQ(session.run().kind, StageStatus::Kind::done);
    const std::vector<std::string> expected =
        c.englishUi != 0
            ? std::vector<std::string>{"Load reference data!", "Input reference data!",
                                       finalPromptEnglish}
            : std::vector<std::string>{"调入参考点数据!", "输入参考点数据!", finalPromptChinese};
    EXPECT_EQ(session.ui.progressTexts(), expected);
    EXPECT_TRUE(session.ui.messages().empty());
    EXPECT_EQ(state.groups.groupCount, 0);
    EXPECT_EQ(state.spectra.lineCount, 0);
    EXPECT_EQ(state.spectra.frequencyStep, 0.0);
    EXPECT_TRUE(state.spectra.frfRe.empty());
    EXPECT_EQ(state.flags.resultsReady, 1);
    // A groups file left behind would be read by the next window in place of the form, as the
    // second session of the PipelineOma test does, so a cancelled form must not write one.
    EXPECT_FALSE(fs::exists(dir.file(plan.name + "#.grp")));
  }
}

}  // namespace
}  // namespace zor
