#include "analysis/automatic_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/mode_list.h"
#include "core/test_description.h"
#include "platform/format.h"
#include "session/band_choice.h"
#include "session/commands.h"
#include "session/pipeline.h"
#include "session/view_start.h"
#include "simulation/simulate.h"
#include "tests/analysis/shape_fixture.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

using testing::nearRelative;
using testing::ScratchDir;
using testing::ShapeFixture;

constexpr int lines = 1025;
constexpr double step = 0.5;  // Hz per line

// Every indicator row at `level`; `level` below the threshold makes every line a minimum.
void fillIndicator(AnalysisState& state, double level) {
  for (int row = 0; row < state.model.mifTable.rows(); ++row)
    std::fill(state.model.mifTable[row], state.model.mifTable[row] + state.spectra.lineCount,
              level);
}

// A single dip below the threshold at line in indicator row `row`.
void dip(AnalysisState& state, int row, int line) { state.model.mifTable[row][line] = 0.2; }

// The stage on the fixture's state.
StageStatus run(ShapeFixture& fixture) {
  AnalysisState& state = *fixture.state;
  return runAutomaticAnalysis(state.inputs(), state.modes, state.fit, state.stabilization,
                              state.flags, fixture.ui);
}

std::vector<int> modeLines(const AnalysisState& state) {
  std::vector<int> result;
  for (int m = 0; m < state.modes.modeCount; ++m)
    result.push_back(
        static_cast<int>(std::lround(state.modes.modeFrequency[m] / state.spectra.frequencyStep)));
  return result;
}

// ---------------------------------------------------------------------------------------
// Indicator modes

// The indicator modes after stabilization, on their own.
void scanIndicatorModes(AnalysisState& state) {
  state.modes.modeCount = 0;
  state.settings.dampedPolesOnly = 0;
  addIndicatorModes(state.inputs(), state.stabilization.diagram, state.modes);
}

TEST(IndicatorModes, EndLinesNeverGiveAMode) {
  ShapeFixture fixture(1, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  // Minima at lines 0 … 5 and N − 6 … N − 1 only, every line selected.
  fillIndicator(state, 1.0);
  for (int line = 0; line <= 5; ++line) {
    dip(state, 0, line);
    dip(state, 0, lines - 1 - line);
  }
  fixture.selectBand(0, lines - 1);
  scanIndicatorModes(state);
  EXPECT_EQ(modeLines(state), (std::vector<int>{5, lines - 6}));
}

TEST(IndicatorModes, NeverMoreThanTwoHundredModes) {
  ShapeFixture fixture(1, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fillIndicator(state, 0.1);
  fixture.selectBand(1, lines - 2);
  scanIndicatorModes(state);
  EXPECT_EQ(state.modes.modeCount, maxModes);
}

TEST(IndicatorModes, AddedOnlyMoreThanNOver256LinesFromEveryMode) {
  // N = 1025: the limit is 1025/256 ≈ 4.004 lines.
  struct Case {
    int dipLine;
    bool added;
  };
  for (const Case& c : {Case{104, false}, Case{96, false}, Case{105, true}, Case{95, true}}) {
    ShapeFixture fixture(1, 1, lines, step);
    ASSERT_TRUE(fixture.ok);
    AnalysisState& state = *fixture.state;
    fillIndicator(state, 1.0);
    dip(state, 0, c.dipLine);
    fixture.selectBand(1, lines - 2);
    state.modes.modeCount = 1;
    state.modes.modeFrequency[0] = 100 * step;
    state.modes.modeDamping[0] = 0.01;
    state.settings.dampedPolesOnly = 0;
    addIndicatorModes(state.inputs(), state.stabilization.diagram, state.modes);
    ASSERT_EQ(state.modes.modeCount, c.added ? 2 : 1) << "dip at line " << c.dipLine;
    if (c.added) {
      EXPECT_EQ(state.modes.modeFrequency[1], c.dipLine * step);
      EXPECT_EQ(state.modes.modeDamping[1], indicatorModeDamping);
    }
  }
}

TEST(IndicatorModes, DipOutsideTheBandOrAboveTheThresholdIsNoMode) {
  ShapeFixture fixture(2, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fillIndicator(state, 1.0);
  state.model.mifTable[1][300] = state.settings.mifThreshold;  // not strictly below
  dip(state, 0, 400);                                          // outside the band
  dip(state, 1, 200);                                          // the only one that counts
  fixture.selectBand(100, 350);
  state.modes.modeCount = 0;
  state.settings.dampedPolesOnly = 0;
  addIndicatorModes(state.inputs(), state.stabilization.diagram, state.modes);
  EXPECT_EQ(modeLines(state), (std::vector<int>{200}));
}

// ---------------------------------------------------------------------------------------
// Stabilization: marks, candidates and mode selection

void setRow(StabilizationDiagram& diagram, int row,
            const std::vector<std::pair<double, double>>& poles) {
  diagram.poleCount[row] = static_cast<int>(poles.size());
  for (size_t k = 0; k < poles.size(); ++k) {
    diagram.frequency[row][k] = poles[k].first;
    diagram.damping[row][k] = poles[k].second;
  }
}

TEST(StablePoles, MarksCompareWithThePreviousRow) {
  StabilizationDiagram diagram;
  ASSERT_TRUE(allocStabilizationDiagram(diagram, 8));
  setRow(diagram, 0, {{100, 0.02}, {200, 0.02}, {300, 0.0}});
  setRow(diagram, 1,
         {{101, 0.025},   // 1 % and 20 %: stable
          {101.6, 0.01},  // 1.6 % off every pole: not stable
          {198, 0.2},     // within 1.5 % of 200 but damping 10 × off: frequency only
          {301, 0.0},     // zero damping is never stable in damping
          {302, 0.05}});  // next to a zero-damped pole: frequency only
  markStablePoles(diagram, 1);
  const std::vector<double> expected = {2, 0, 1, 1, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(diagram.mark[1][k], expected[k]) << "pole " << k;

  setRow(diagram, 2, {{100, 0.02}});
  diagram.poleCount[1] = 0;  // an empty row leaves every pole of the next unmarked
  markStablePoles(diagram, 2);
  EXPECT_EQ(diagram.mark[2][0], 0);
}

TEST(StablePoles, CandidatesGatherSupportFromRowToRow) {
  StabilizationDiagram diagram;
  ASSERT_TRUE(allocStabilizationDiagram(diagram, 8));
  for (int row = 1; row <= 10; ++row) {
    std::vector<std::pair<double, double>> poles = {{100 + 0.01 * row, 0.02 + 0.0001 * row}};
    if (row == 10) poles.push_back({250, 0.01});  // stable in row 10 only
    if (row == 5) poles.push_back({400, 0.01});   // an unmarked pole takes no part
    setRow(diagram, row, poles);
    for (int k = 0; k < static_cast<int>(poles.size()); ++k)
      diagram.mark[row][k] = poles[k].first == 400 ? 1 : 2;
  }
  std::vector<ModeCandidate> candidates;
  collectCandidates(diagram, 500, candidates);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].support, 10);
  EXPECT_DOUBLE_EQ(candidates[0].frequency, 100.01);  // the values of the last row visited
  EXPECT_DOUBLE_EQ(candidates[0].damping, 0.0201);
  EXPECT_EQ(candidates[1].support, 1);
  EXPECT_EQ(candidates[1].frequency, 250);
}

TEST(StablePoles, APoleWhoseNeighbourIsNearerToTheCandidateStartsItsOwn) {
  StabilizationDiagram diagram;
  ASSERT_TRUE(allocStabilizationDiagram(diagram, 8));
  setRow(diagram, 10, {{100.15, 0.02}});
  setRow(diagram, 9, {{100.0, 0.02}, {100.2, 0.02}});
  diagram.mark[10][0] = diagram.mark[9][0] = diagram.mark[9][1] = 2;
  std::vector<ModeCandidate> candidates;
  collectCandidates(diagram, 500, candidates);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].frequency, 100.2);
  EXPECT_EQ(candidates[0].support, 2);
  EXPECT_EQ(candidates[1].frequency, 100.0);
  EXPECT_EQ(candidates[1].support, 1);
}

// A mode's pole in every row, and two noise poles beside it in rows 9 and 7, each stable only
// against the mode's pole of the row before it: by frequency alone the second joins the first
// as a candidate of support 2; judged by damping too, each stays alone with support 1.
TEST(StablePoles, NoisePolesOfDistantRowsChainOnlyWithoutTheDampingJudged) {
  StabilizationDiagram diagram;
  ASSERT_TRUE(allocStabilizationDiagram(diagram, 8));
  for (int row = 1; row <= 10; ++row) {
    std::vector<std::pair<double, double>> poles = {{985.3, 0.0025}};
    if (row == 9) poles.push_back({995.3, 0.0044});
    if (row == 7) poles.push_back({990.9, 0.0022});
    setRow(diagram, row, poles);
    for (int k = 0; k < static_cast<int>(poles.size()); ++k) diagram.mark[row][k] = 2;
  }
  for (const bool dampingJoins : {false, true}) {
    SCOPED_TRACE(dampingJoins ? "damping judged" : "frequency alone");
    std::vector<ModeCandidate> candidates;
    collectCandidates(diagram, 2000, candidates, false, dampingJoins);
    ASSERT_EQ(candidates.size(), dampingJoins ? 3u : 2u);
    EXPECT_EQ(candidates[0].support, 10);
    EXPECT_DOUBLE_EQ(candidates[0].frequency, 985.3);
    EXPECT_EQ(candidates[1].support, dampingJoins ? 1 : 2);
  }
}

// The estimator's undamped noise poles (ζ of the order of the rounding once the windows'
// decay is removed) keep no damped pole from joining its candidate when only damped
// neighbours count.
TEST(StablePoles, AnUndampedNeighbourBlocksAJoinOnlyWhenUndampedPolesCount) {
  StabilizationDiagram diagram;
  ASSERT_TRUE(allocStabilizationDiagram(diagram, 8));
  setRow(diagram, 10, {{100.15, 0.02}});
  setRow(diagram, 9, {{100.0, 0.02}, {100.2, 3e-16}});
  diagram.mark[10][0] = diagram.mark[9][0] = 2;
  diagram.mark[9][1] = 1;
  for (const bool dampedNeighbours : {false, true}) {
    std::vector<ModeCandidate> candidates;
    collectCandidates(diagram, 500, candidates, dampedNeighbours);
    ASSERT_EQ(candidates.size(), dampedNeighbours ? 1u : 2u);
    EXPECT_EQ(candidates[0].support, dampedNeighbours ? 2 : 1);
    EXPECT_EQ(candidates[0].frequency, dampedNeighbours ? 100.0 : 100.15);
  }
}

// With dampedPolesOnly an indicator minimum becomes a mode only where six rows hold a damped
// pole within two lines; a minimum on a line the noise floor marks is none at all.
TEST(IndicatorModes, NeedDampedPolesInSixRowsAndAnUnmarkedLine) {
  ShapeFixture fixture(1, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fillIndicator(state, 1.0);
  for (int line : {100, 200, 300, 400, 500}) dip(state, 0, line);
  fixture.selectBand(1, lines - 2);
  StabilizationDiagram diagram;
  ASSERT_TRUE(allocStabilizationDiagram(diagram, 8));
  for (int row = 0; row < stabilizationRows; ++row) {
    std::vector<std::pair<double, double>> poles = {
        {101.9 * step, 0.01},   // two lines off the minimum at 100, in every row
        {300 * step, 2e-15},    // undamped: decays only as fast as the windows
        {499.5 * step, 0.01}};  // at the marked minimum
    if (row < 5) poles.push_back({200.5 * step, 0.01});  // five rows only
    if (row == 0) poles.push_back({400 * step, 0.01});   // one row only
    setRow(diagram, row, poles);
  }
  EXPECT_EQ(rowsWithPoleNear(diagram, 100 * step, 2 * step), 11);
  EXPECT_EQ(rowsWithPoleNear(diagram, 200 * step, 2 * step), 5);
  EXPECT_EQ(rowsWithPoleNear(diagram, 300 * step, 2 * step), 0);
  EXPECT_EQ(rowsWithPoleNear(diagram, 96 * step, 2 * step), 0);
  state.model.linePower.assign(lines, 1.0);
  state.model.lineNoise.assign(lines, 0.1);
  state.model.lineNoise[500] = 1.0;  // the power does not reach twice the noise

  state.modes.modeCount = 0;
  addIndicatorModes(state.inputs(), diagram, state.modes);
  EXPECT_EQ(modeLines(state), (std::vector<int>{100}));
  EXPECT_FALSE(indicatorMinimumInRow(state.inputs(), 0, 500));

  // Without the pole check: every minimum of an unmarked line.
  state.settings.dampedPolesOnly = 0;
  state.modes.modeCount = 0;
  addIndicatorModes(state.inputs(), diagram, state.modes);
  EXPECT_EQ(modeLines(state), (std::vector<int>{100, 200, 300, 400}));
  state.settings.noiseFloorFactor = 0;
  EXPECT_TRUE(indicatorMinimumInRow(state.inputs(), 0, 500));
}

struct SupportCase {
  int support;
  std::optional<int> dipOffset;  // lines from the candidate's line; none = no dip
  double frequency;              // Hz
  bool kept;
};

class ModeSelection : public ::testing::TestWithParam<SupportCase> {};

TEST_P(ModeSelection, SupportAndIndicatorDecide) {
  const SupportCase& c = GetParam();
  ShapeFixture fixture(1, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fillIndicator(state, 1.0);
  const int line = static_cast<int>(c.frequency / step);
  if (c.dipOffset) dip(state, 0, line + *c.dipOffset);
  state.modes.modeCount = 7;  // replaced
  selectModes(state.inputs(), {{c.frequency, 0.01, c.support}}, state.modes);
  ASSERT_EQ(state.modes.modeCount, c.kept ? 1 : 0);
  if (c.kept) {
    EXPECT_EQ(state.modes.modeFrequency[0], c.frequency);
    EXPECT_EQ(state.modes.modeDamping[0], 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeSelection,
    ::testing::Values(SupportCase{1, 0, 150.2, false},             // support 1: never
                      SupportCase{2, 2, 150.2, true},              // dip two lines above
                      SupportCase{5, -2, 150.2, true},             // dip two lines below
                      SupportCase{5, 3, 150.2, false},             // dip three lines away
                      SupportCase{3, std::nullopt, 150.2, false},  // no dip
                      SupportCase{6, std::nullopt, 150.2, true},   // enough rows alone
                      SupportCase{5, 0, 2.7, false},  // line 5: the indicator is not read
                      SupportCase{6, 0, 2.7, true}));

TEST(ModeSelection, DipNearTheTopEndIsReadUpToLineNMinusSix) {
  ShapeFixture fixture(1, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fillIndicator(state, 1.0);
  dip(state, 0, lines - 8);
  // Line N − 6 is read (its window reaches N − 8); line N − 5 is not.
  selectModes(state.inputs(), {{(lines - 6) * step, 0.01, 2}, {(lines - 5) * step, 0.01, 2}},
              state.modes);
  EXPECT_EQ(modeLines(state), (std::vector<int>{lines - 6}));
}

TEST(ModeSelection, CloseSecondCandidateNeedsTwoIndicatorRows) {
  // Two candidates 0.3 lines apart at nearly equal damping.
  const std::vector<ModeCandidate> candidates = {{150.1, 0.010, 3}, {150.25, 0.0101, 3}};
  for (int rowsWithDip : {1, 2}) {
    ShapeFixture fixture(2, 1, lines, step);
    ASSERT_TRUE(fixture.ok);
    AnalysisState& state = *fixture.state;
    fillIndicator(state, 1.0);
    for (int row = 2 - rowsWithDip; row < 2; ++row) dip(state, row, 300);
    selectModes(state.inputs(), candidates, state.modes);
    EXPECT_EQ(state.modes.modeCount, rowsWithDip == 2 ? 2 : 1) << rowsWithDip << " rows";
  }
}

TEST(ModeSelection, NeverMoreThanTwoHundredModes) {
  ShapeFixture fixture(1, 1, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  fillIndicator(state, 1.0);
  std::vector<ModeCandidate> candidates;
  for (int k = 0; k < 250; ++k) candidates.push_back({10.0 + k, 0.01, 6});
  selectModes(state.inputs(), candidates, state.modes);
  ASSERT_EQ(state.modes.modeCount, maxModes);
  EXPECT_EQ(state.modes.modeFrequency[maxModes - 1], 209.0);
}

// ---------------------------------------------------------------------------------------
// The stage's flags

TEST(AutomaticAnalysis, RunThatFindsNothingClearsBusyAndKeepsTheTexts) {
  for (int way : {1, 0}) {  // OMA (one reference), Classical
    ShapeFixture fixture(1, 2, lines, step);
    ASSERT_TRUE(fixture.ok);
    AnalysisState& state = *fixture.state;
    state.spectra.omaWay = way;
    fillIndicator(state, 1.0);  // no minimum anywhere
    fixture.selectBand(1, lines - 2);
    // Errors shown from an earlier fit.
    state.fit.fitErrorF = 0.25;
    state.fit.initialErrorsShown = true;
    const ErrorTexts before = errorTexts(state.test, state.fit);
    state.flags.resultsReady = 1;
    EXPECT_TRUE(run(fixture).ok());
    EXPECT_EQ(state.modes.modeCount, 0) << "way " << way;
    EXPECT_EQ(state.flags.resultsReady, 0);
    EXPECT_TRUE(fixture.ui.messages().empty());
    // Neither the list nor the errors are shown anew.
    EXPECT_EQ(fixture.ui.changes(StatePart::modes), 0);
    EXPECT_EQ(fixture.ui.changes(StatePart::fit), 0);
    EXPECT_EQ(errorTexts(state.test, state.fit).initialF, before.initialF);
    {
      // Both ways: one progress text per row after the caption.
      const auto& progress = fixture.ui.progressTexts();
      ASSERT_EQ(progress.size(), 1u + stabilizationRows);
      EXPECT_EQ(progress[1], "To get frequency and damping\nComplete 0.00%");
      EXPECT_EQ(progress[11], "To get frequency and damping\nComplete 100.00%");
    }
  }
}

TEST(AutomaticAnalysis, ChineseTexts) {
  ShapeFixture fixture(1, 2, lines, step);
  ASSERT_TRUE(fixture.ok);
  AnalysisState& state = *fixture.state;
  state.test.englishUi = 0;
  fillIndicator(state, 1.0);
  fixture.selectBand(1, lines - 2);
  run(fixture);
  const auto& progress = fixture.ui.progressTexts();
  ASSERT_EQ(progress.size(), 1u + stabilizationRows);
  EXPECT_EQ(progress[0], "得到频率阻尼");
  EXPECT_EQ(progress[3], "得到频率阻尼\n完成20.00%");
}

TEST(AutomaticAnalysis, WithoutALoadedDataSetNothingIsFound) {
  HeadlessUi ui(nullptr);
  AnalysisState state;
  state.modes.modeCount = 4;
  EXPECT_TRUE(runAutomaticAnalysis(state.inputs(), state.modes, state.fit, state.stabilization,
                                   state.flags, ui)
                  .ok());
  EXPECT_EQ(state.modes.modeCount, 0);
  EXPECT_EQ(state.flags.resultsReady, 0);
}

// ---------------------------------------------------------------------------------------
// End to end: simulated tests with known modes

struct FoundModes {
  nlohmann::json truth;
  std::vector<std::pair<double, double>> found;  // (Hz, fraction), ascending
  std::vector<std::string> messages;
  double fitErrorF = 0, fitErrorT = 0;
  int resultsReady = 0;
  bool diagramKept = false;  // the last row's poles and power function stayed for the views
};

// silentRecords: the first records' time responses are cleared before the analysis, as a
// point whose sensor recorded nothing.
void analyseSimulated(const SimulationOptions& options, const std::string& name, FoundModes& result,
                      int silentRecords = 0) {
  ScratchDir dir;
  std::string error;
  ASSERT_EQ(simulateTest(options, dir.path().string(), error), SimulationResult::written) << error;
  std::string message;
  auto description = readTestDescription(dir.file(name + ".ini"), message);
  ASSERT_TRUE(description) << message;
  HeadlessUi ui(nullptr);
  MemoryProfile profile;
  AnalysisState state;
  ASSERT_TRUE(openTest(description->host, profile, state, ui).ok());
  ASSERT_EQ(state.spectra.omaWay, 0);
  ASSERT_TRUE(loadTestData(state, nullptr, ui).ok());
  selectAllLines(state);
  for (int r = 0; r < silentRecords; ++r)
    std::fill(state.spectra.timeResponses[r],
              state.spectra.timeResponses[r] + state.spectra.blockSize, 0.0);
  state.modes.modeCount = 0;
  EXPECT_TRUE(runAutomaticAnalysis(state.inputs(), state.modes, state.fit, state.stabilization,
                                   state.flags, ui)
                  .ok());
  result.diagramKept =
      state.stabilization.lastRowPower.size() == static_cast<size_t>(state.spectra.lineCount) &&
      state.stabilization.diagram.poleCount[stabilizationRows - 1] > 0;

  std::ifstream truthFile(dir.file("truth.json"));
  result.truth = nlohmann::json::parse(truthFile);
  for (int m = 0; m < state.modes.modeCount; ++m)
    result.found.push_back({state.modes.modeFrequency[m], state.modes.modeDamping[m]});
  std::sort(result.found.begin(), result.found.end());
  result.messages = ui.messages();
  result.fitErrorF = state.fit.fitErrorF;
  result.fitErrorT = state.fit.fitErrorT;
  result.resultsReady = state.flags.resultsReady;
}

// Every true mode has a found mode within relative frequency tolerance; the table of both
// lists goes into the failure message and the test's properties.
void expectEveryModeFound(const FoundModes& result, double tolerance) {
  std::string table = "true modes (Hz, %):\n";
  bool all = true;
  std::vector<bool> matched(result.found.size(), false);
  for (const auto& mode : result.truth["modes"]) {
    const double f = mode["frequency"];
    const double zeta = mode["damping"];
    int nearest = -1;
    for (int k = 0; k < static_cast<int>(result.found.size()); ++k)
      if (nearest < 0 ||
          std::fabs(result.found[k].first - f) < std::fabs(result.found[nearest].first - f))
        nearest = k;
    const bool ok = nearest >= 0 && std::fabs(result.found[nearest].first / f - 1) <= tolerance;
    all = all && ok;
    if (nearest >= 0) matched[nearest] = matched[nearest] || ok;
    table += formatText("  %9.4f %7.4f", f, 100 * zeta);
    if (nearest >= 0)
      table += formatText("  found %9.4f %7.4f  df %+.4f%%  dzeta %+.1f%%%s\n",
                          result.found[nearest].first, 100 * result.found[nearest].second,
                          100 * (result.found[nearest].first / f - 1),
                          100 * (result.found[nearest].second / zeta - 1), ok ? "" : "  MISSED");
    else
      table += "  MISSED\n";
  }
  table += "extra modes (Hz, %):\n";
  for (size_t k = 0; k < result.found.size(); ++k)
    if (!matched[k])
      table += formatText("  %9.4f %7.4f\n", result.found[k].first, 100 * result.found[k].second);
  table += formatText("initial errors f %.4f%% t %.4f%%\n", 100 * result.fitErrorF,
                      100 * result.fitErrorT);
  ::testing::Test::RecordProperty("modes", table);
  EXPECT_TRUE(all) << table;
  EXPECT_EQ(result.resultsReady, 1);
  EXPECT_TRUE(result.diagramKept);
  for (const std::string& message : result.messages) ADD_FAILURE() << "message: " << message;
}

TEST(AutomaticAnalysisEndToEnd, BeamOneInputFindsEverySimulatedMode) {
  FoundModes result;
  ASSERT_NO_FATAL_FAILURE(analyseSimulated(SimulationOptions{}, "beam", result));
  expectEveryModeFound(result, 0.005);
}

TEST(AutomaticAnalysisEndToEnd, SilentRecordsAddNothingToThePowerFunction) {
  FoundModes result;
  ASSERT_NO_FATAL_FAILURE(analyseSimulated(SimulationOptions{}, "beam", result, 2));
  expectEveryModeFound(result, 0.005);
}

TEST(AutomaticAnalysisEndToEnd, PlateTwoInputsFindsEverySimulatedMode) {
  SimulationOptions options;
  options.structure = SimulatedStructure::plate;
  FoundModes result;
  ASSERT_NO_FATAL_FAILURE(analyseSimulated(options, "plate", result));
  ASSERT_EQ(result.truth["inputs"], 2);
  expectEveryModeFound(result, 0.005);
}

// Exact spectra of many lines leave the complex rows' normal matrices singular beyond their
// ridge, so that those rows hold no pole; the rows of the summed power still give the modes.
TEST(AutomaticAnalysisEndToEnd, ExactSpectraOfManyLinesFindEverySimulatedMode) {
  SimulationOptions options;
  options.structure = SimulatedStructure::plate;
  options.points = 24;
  options.inputs = 1;
  options.lines = 4097;
  FoundModes result;
  ASSERT_NO_FATAL_FAILURE(analyseSimulated(options, "plate", result));
  expectEveryModeFound(result, 0.005);
  EXPECT_EQ(result.found.size(), result.truth["modes"].size());
}

}  // namespace
}  // namespace zor
