#pragma once
// The user's commands, composed once: the window's controller, the runner, the UFF export and
// the tests call these and compose no stage of their own. Each runs on the caller's thread over
// a state the caller owns (the window runs them as jobs on its worker thread, under the state
// lock) and reports through ui; what follows a command (texts, pictures, an exit status) is
// the caller's.
//
// A command is one of the control panel's buttons, or opening a test:
//   openTest          the settings from the profile, then view start (the way probe, an earlier
//                     mode list); the window runs the pipeline a second later (timer 1), the
//                     runner at once through loadTestData or switchWay
//   loadTestData      the pipeline of the current way
//   loadFrfValues     the Classical way's pipeline on FRFs held in memory (the Python module)
//   switchWay         the way radios: the way, then the pipeline of that way
//   autoAnalysis      "Auto analysis": a new mode list, then its optimization
//   optimizeModes     "Optimization": the list there is, its shapes fitted anew, optimized
//   applyParameters   "Set parameters" accepted: the four values, then the list screened anew
//                     with them (the caller leaves the screening out while a stage runs)
//
// and the edits of the list and the band by hand (the stabilization diagram, the mode table,
// the band fields): addModeFromPole, addModeFromColumn, addMode, changeMode, removeMode,
// setBand, setThreshold. A list edit fits the list's shapes anew at once, so that its errors, the
// compare view and the table follow it; "Optimization" then refines the edited list.

#include <functional>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "core/stage_status.h"
#include "grouping/grouping_table.h"
#include "input/frf_file.h"
#include "platform/profile.h"

namespace zor {

// The settings from the profile, then view start for the host's test. Fails (after its
// message) only when view start cannot allocate its matrices.
StageStatus openTest(const HostContext& host, const ProfileReader& profile, AnalysisState& state,
                     AnalysisUi& ui);

// The pipeline of the current way: the data, the mode indicator, the MIMO model and, with a
// mode list, its shapes (see pipeline.h).
StageStatus loadTestData(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui);

// The Classical way's pipeline on FRFs held in memory instead of the test's files.
StageStatus loadFrfValues(AnalysisState& state, const FrfSetValues& values, AnalysisUi& ui);

// omaWay (0 Classical, 1 OMA), then its pipeline.
StageStatus switchWay(AnalysisState& state, int omaWay, GroupingDialog* grouping, AnalysisUi& ui);

// The mode list emptied and found anew by the automatic analysis in the band, then optimized
// and the results written. The optimization is left out when the search failed (its message
// shown) or STOP was pressed during it: the found list stands as it is. Returns the search's
// status then, else the optimization's. stepStarts, when given, hears "automatic analysis",
// "optimization" and "assessment" as each begins (the runner's --timings). autoAnalysis,
// optimizeModes and applyParameters leave the list assessed in state.quality
// (analysis/mode_quality.h), whatever became of it.
StageStatus autoAnalysis(AnalysisState& state, AnalysisUi& ui,
                         const std::function<void(const char* step)>& stepStarts = {});

// The mode list there is, kept to the band and its shapes fitted anew, then optimized and the
// results written.
StageStatus optimizeModes(AnalysisState& state, AnalysisUi& ui);

// storeParameters, then the mode list screened anew with them (rescreenModes).
StageStatus applyParameters(AnalysisState& state, const AnalyticalParameters& parameters,
                            AnalysisUi& ui);

// The mode frequency Hz, damping ratio (fraction) put into the list at its place by frequency
// (after the last mode of a lower or equal frequency), then the list's shapes fitted anew.
// Fails with its message when the list is full or the values are no mode (frequency not
// above 0, damping not in 0 … 1).
StageStatus addMode(AnalysisState& state, double frequency, double damping, AnalysisUi& ui);

// Pole index of row (0 … 10) of the stabilization diagram as a mode (addMode).
StageStatus addModeFromPole(AnalysisState& state, int row, int index, AnalysisUi& ui);

// A column of the diagram, the poles about one frequency in the rows (columnPole), as a mode.
StageStatus addModeFromColumn(AnalysisState& state, double frequency, double tolerance,
                              AnalysisUi& ui);

// Mode index given the pole frequency Hz, damping ratio as typed, in its place in the list;
// then the shapes fitted anew. Fails as addMode does, or without such a mode.
StageStatus changeMode(AnalysisState& state, int index, double frequency, double damping,
                       AnalysisUi& ui);

// Mode index taken out of the list, the shapes of the others fitted anew.
StageStatus removeMode(AnalysisState& state, int index, AnalysisUi& ui);

// The band from low to high Hz: the lines whose frequency lies in [low, high], never the first
// or the last line. The shapes no longer belong to the band (as after a drag). Fails, band
// unchanged, when no line would be left.
StageStatus setBand(AnalysisState& state, double low, double high, AnalysisUi& ui);

// The indicator threshold, kept within the parameters dialog's limits.
void setThreshold(AnalysisState& state, double threshold);

// A column of the stabilization diagram: in each row the pole nearest to frequency within
// tolerance Hz; the mean frequency and damping of those marked stable, or of all of them when
// none is. Empty without a pole there.
struct ColumnPole {
  double frequency = 0;
  double damping = 0;
  int poles = 0;  // how many rows the mean takes
};
ColumnPole columnPole(const Stabilization& stabilization, double frequency, double tolerance);

}  // namespace zor
