// The list, the band and the threshold edited by hand, as the window's stabilization diagram,
// mode table and band fields edit them, and undone: on a simulated beam whose modes are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/test_description.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/commands.h"
#include "session/edit_history.h"
#include "session/mode_table.h"
#include "simulation/simulate.h"
#include "support/test_support.h"

namespace zor {
namespace {

struct Beam {
  Beam() : ui(nullptr) {
    SimulationOptions options;
    options.points = 6;
    options.lines = 513;
    options.maxFrequency = 200;
    options.noise = 0.03;
    std::string error;
    EXPECT_EQ(simulateTest(options, dir.path().string(), error), SimulationResult::written)
        << error;
    SimulationPlan plan;
    EXPECT_TRUE(planSimulation(options, plan, error)) << error;
    truth = bandModes(plan);
    std::string message;
    auto description = readTestDescription(dir.file("beam.ini"), message);
    EXPECT_TRUE(description) << message;
    state = std::make_unique<AnalysisState>();
    EXPECT_TRUE(openTest(description->host, profile, *state, ui).ok());
    EXPECT_TRUE(loadTestData(*state, nullptr, ui).ok());
    state->flags.permitInteraction = 0;
  }
  // The listed mode nearest to frequency, as its index; −1 for an empty list.
  int nearest(double frequency) const {
    int best = -1;
    for (int r = 0; r < state->modes.modeCount; ++r)
      if (best < 0 || std::abs(state->modes.modeFrequency[r] - frequency) <
                          std::abs(state->modes.modeFrequency[best] - frequency))
        best = r;
    return best;
  }
  double offBy(double frequency) const {
    const int r = nearest(frequency);
    return r < 0 ? HUGE_VAL : std::abs(state->modes.modeFrequency[r] - frequency) / frequency;
  }

  testing::ScratchDir dir;
  HeadlessUi ui;
  MemoryProfile profile;
  std::unique_ptr<AnalysisState> state;
  std::vector<StructureMode> truth;
};

// The diagram's pole nearest to frequency (row, index), or row −1.
std::pair<int, int> poleNear(const StabilizationDiagram& diagram, double frequency) {
  std::pair<int, int> best{-1, -1};
  double distance = HUGE_VAL;
  for (int row = 0; row < stabilizationRows; ++row)
    for (int k = 0; k < diagram.poleCount[row]; ++k)
      if (std::abs(diagram.frequency[row][k] - frequency) < distance) {
        distance = std::abs(diagram.frequency[row][k] - frequency);
        best = {row, k};
      }
  return best;
}

// The automatic analysis given a band that ends short of the 160 Hz mode sees only a few
// poles of its column, off its frequency, and leaves it out. Typed wider, the band takes the
// mode; one of those poles added and optimized becomes the mode the simulator put there.
TEST(ModeEdits, APoleOfAColumnTheBandCutShortBecomesTheModeOnceOptimized) {
  Beam beam;
  AnalysisState& state = *beam.state;
  ASSERT_TRUE(setBand(state, 5, 158, beam.ui).ok());
  ASSERT_TRUE(autoAnalysis(state, beam.ui).ok());
  ASSERT_GT(beam.offBy(160), 0.02);
  const auto [row, index] = poleNear(state.stabilization.diagram, 160);
  ASSERT_GE(row, 0);
  const double picked = state.stabilization.diagram.frequency[row][index];
  EXPECT_GT(std::abs(picked - 160), 1.0);

  ASSERT_TRUE(setBand(state, 5, 175, beam.ui).ok());
  const int listed = state.modes.modeCount;
  ASSERT_TRUE(addModeFromPole(state, row, index, beam.ui).ok());
  EXPECT_EQ(state.modes.modeCount, listed + 1);
  EXPECT_EQ(state.modes.modeFrequency[beam.nearest(160)], picked);
  EXPECT_EQ(state.flags.shapesCurrent, 1);  // fitted at once: its errors are the list's

  ASSERT_TRUE(optimizeModes(state, beam.ui).ok());
  for (const StructureMode& mode : beam.truth) {
    EXPECT_LT(beam.offBy(mode.frequency), 0.002) << mode.frequency;
    EXPECT_NEAR(state.modes.modeDamping[beam.nearest(mode.frequency)], mode.damping,
                0.1 * mode.damping)
        << mode.frequency;
  }
}

// A mode missing from the list comes back from its column: the mean of its stable poles.
TEST(ModeEdits, AColumnOfTheDiagramBecomesAMode) {
  Beam beam;
  AnalysisState& state = *beam.state;
  ASSERT_TRUE(setBand(state, 5, 175, beam.ui).ok());
  ASSERT_TRUE(autoAnalysis(state, beam.ui).ok());
  ASSERT_LT(beam.offBy(40), 0.002);
  ASSERT_TRUE(removeMode(state, beam.nearest(40), beam.ui).ok());
  ASSERT_GT(beam.offBy(40), 0.1);

  const ColumnPole column = columnPole(state.stabilization, 40.3, 1.0);
  EXPECT_GE(column.poles, 8);
  EXPECT_NEAR(column.frequency, 40, 0.1);
  ASSERT_TRUE(addModeFromColumn(state, 40.3, 1.0, beam.ui).ok());
  EXPECT_EQ(state.modes.modeFrequency[beam.nearest(40)], column.frequency);
  ASSERT_TRUE(optimizeModes(state, beam.ui).ok());
  EXPECT_LT(beam.offBy(40), 0.002);

  // Where no row has a pole there is no column.
  EXPECT_EQ(columnPole(state.stabilization, 130, 1.0).poles, 0);
  const int listed = state.modes.modeCount;
  EXPECT_TRUE(addModeFromColumn(state, 130, 1.0, beam.ui).failedWithMessage());
  EXPECT_EQ(state.modes.modeCount, listed);
}

// Every kind of change is one step: undo goes back through them to the exact list, band and
// parameters, redo forward again; a new change after an undo drops the steps ahead.
TEST(ModeEdits, UndoAndRedoGiveBackEachStepExactly) {
  Beam beam;
  AnalysisState& state = *beam.state;
  EditHistory history;
  ASSERT_TRUE(setBand(state, 5, 175, beam.ui).ok());
  std::vector<EditSnapshot> steps{history.snapshotOf(state)};
  auto edit = [&](ModeEdit change) {
    EXPECT_TRUE(applyModeEdit(state, history, change, beam.ui).ok());
    steps.push_back(history.snapshotOf(state));
  };
  auto command = [&](const std::function<void()>& run) {
    EditSnapshot before = history.snapshotOf(state);
    run();
    history.record(std::move(before), state);
    steps.push_back(history.snapshotOf(state));
  };
  command([&] { autoAnalysis(state, beam.ui); });
  ASSERT_GE(state.modes.modeCount, 4);
  edit({.kind = ModeEdit::Kind::removeMode, .index = beam.nearest(90)});
  ASSERT_EQ(history.setAside().size(), 1u);
  edit({.kind = ModeEdit::Kind::setBand, .low = 20, .high = 120});
  command([&] { setThreshold(state, 0.6); });
  command([&] {
    AnalyticalParameters parameters = analyticalParameters(state.settings);
    parameters.maxDamping = 0.05;
    applyParameters(state, parameters, beam.ui);
  });
  edit({.kind = ModeEdit::Kind::restoreMode, .index = 0});
  EXPECT_TRUE(history.setAside().empty());
  for (std::size_t k = 1; k < steps.size(); ++k) EXPECT_FALSE(steps[k] == steps[k - 1]) << k;

  // A change that changes nothing leaves no step.
  command([&] { setThreshold(state, state.settings.mifThreshold); });
  steps.pop_back();

  for (std::size_t k = steps.size() - 1; k-- > 0;) {
    ASSERT_TRUE(history.canUndo()) << k;
    edit({.kind = ModeEdit::Kind::undo});
    steps.pop_back();
    EXPECT_TRUE(history.snapshotOf(state) == steps[k]) << k;
    steps.pop_back();
  }
  EXPECT_FALSE(history.canUndo());
  EXPECT_EQ(state.modes.modeCount, 0);
  edit({.kind = ModeEdit::Kind::redo});
  edit({.kind = ModeEdit::Kind::redo});
  EXPECT_GE(state.modes.modeCount, 3);
  EXPECT_TRUE(history.canRedo());
  edit({.kind = ModeEdit::Kind::removeMode, .index = 0});
  EXPECT_FALSE(history.canRedo());
}

// Edits that cannot be done say so and change nothing.
TEST(ModeEdits, EditsThatCannotBeDoneChangeNothing) {
  Beam beam;
  AnalysisState& state = *beam.state;
  ASSERT_TRUE(setBand(state, 5, 175, beam.ui).ok());
  ASSERT_TRUE(autoAnalysis(state, beam.ui).ok());
  EditHistory history;
  const EditSnapshot before = history.snapshotOf(state);
  const ModeEdit refused[] = {
      {.kind = ModeEdit::Kind::addPole, .row = 11, .index = 0},
      {.kind = ModeEdit::Kind::addPole, .row = 0, .index = 999},
      {.kind = ModeEdit::Kind::addPole, .row = -1, .index = 0},
      {.kind = ModeEdit::Kind::removeMode, .index = 99},
      {.kind = ModeEdit::Kind::restoreMode, .index = 0},
      {.kind = ModeEdit::Kind::setBand, .low = 300, .high = 400},
      {.kind = ModeEdit::Kind::setBand, .low = 10.1, .high = 10.15},
      {.kind = ModeEdit::Kind::setBand, .low = NAN, .high = NAN},
  };
  for (const ModeEdit& edit : refused) {
    const std::size_t messages = beam.ui.messages().size();
    EXPECT_TRUE(applyModeEdit(state, history, edit, beam.ui).failedWithMessage())
        << static_cast<int>(edit.kind) << " " << edit.low;
    EXPECT_EQ(beam.ui.messages().size(), messages + 1);
    EXPECT_TRUE(history.snapshotOf(state) == before);
  }
  EXPECT_FALSE(history.canUndo());
  EXPECT_TRUE(addMode(state, 50, 1.5, beam.ui).failedWithMessage());
  EXPECT_TRUE(addMode(state, -5, 0.01, beam.ui).failedWithMessage());

  // The band fields take both ends in either order, within the spectrum's lines.
  ASSERT_TRUE(setBand(state, 120, 20, beam.ui).ok());
  const double step = state.spectra.frequencyStep;
  EXPECT_EQ(state.band.selectedLines().front(), static_cast<int>(std::ceil(20 / step)));
  EXPECT_EQ(state.band.selectedLines().back(), static_cast<int>(std::floor(120 / step)));
  ASSERT_TRUE(setBand(state, -100, 1e9, beam.ui).ok());
  EXPECT_EQ(state.band.selectedLines().front(), 1);
  EXPECT_EQ(state.band.selectedLines().back(), state.spectra.lineCount - 2);
  setThreshold(state, 7);
  EXPECT_EQ(state.settings.mifThreshold, 1);
}

// The table of a found list: the modes as the list has them, errors near each mode small
// where the fit is good, the simulated modes well apart; as text one tab-separated line per
// mode under the headings, and a "-" where the fit no longer belongs to the list.
TEST(ModeTable, RowsAndTextOfAFoundList) {
  Beam beam;
  AnalysisState& state = *beam.state;
  ASSERT_TRUE(setBand(state, 5, 175, beam.ui).ok());
  ASSERT_TRUE(autoAnalysis(state, beam.ui).ok());
  const std::vector<ModeTableRow> rows = modeTableRows(state);
  ASSERT_EQ(static_cast<int>(rows.size()), state.modes.modeCount);
  for (const StructureMode& mode : beam.truth) {
    const ModeTableRow& row = rows[static_cast<size_t>(beam.nearest(mode.frequency))];
    EXPECT_EQ(row.frequency, state.modes.modeFrequency[beam.nearest(mode.frequency)]);
    EXPECT_LT(row.errorF, 0.2) << mode.frequency;
    EXPECT_GE(row.errorT, 0) << mode.frequency;
    EXPECT_GT(row.overlap, 5) << mode.frequency;
    EXPECT_GT(row.peakShare, 0.5) << mode.frequency;
    EXPECT_GT(row.energy, 0) << mode.frequency;
    // The assessment of the list: real shapes of a proportionally damped beam, poles known
    // to a small fraction of their half-width.
    EXPECT_GT(row.mpc, 0.95) << mode.frequency;
    EXPECT_LT(row.mpd, 10) << mode.frequency;
    EXPECT_LT(row.sigmaFrequency, 0.1 * row.damping * row.frequency) << mode.frequency;
    EXPECT_GT(row.sigmaDamping, 0) << mode.frequency;
  }
  const std::string text = modeTableText(state.test, rows);
  std::vector<std::string> lines;
  for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  ASSERT_EQ(lines.size(), rows.size() + 1);
  EXPECT_EQ(lines[0].rfind("No.\tFrequency (Hz)\tσ frequency (Hz)\tDamping (%)\t", 0), 0u)
      << lines[0];
  for (const std::string& line : lines)
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 11) << line;
  EXPECT_EQ(lines[1].rfind(formatText("1\t%.3f\t%.2g\t%.3f\t", rows[0].frequency,
                                      rows[0].sigmaFrequency, 100 * rows[0].damping),
                           0),
            0u)
      << lines[1];

  // A hand edit leaves the shorter list assessed too.
  ASSERT_TRUE(removeMode(state, 0, beam.ui).ok());
  EXPECT_TRUE(state.quality.describes(state.modes));

  state.flags.shapesCurrent = 0;
  const ModeTableRow stale = modeTableRows(state).front();
  EXPECT_TRUE(std::isnan(stale.errorF) && std::isnan(stale.peakShare));
  EXPECT_EQ(modeTableCells(1, stale)[5], "-");
  state.test.englishUi = 0;
  EXPECT_EQ(modeTableHeadings(state.test)[1], "频率 (Hz)");
}

}  // namespace
}  // namespace zor
