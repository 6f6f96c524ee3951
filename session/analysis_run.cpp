/*
 * Takes one analysis from start to finish on the caller's AnalysisState: open, load, choose the
 * band, then find or optimize modes through the session commands. Each stage needs what the one
 * before left in state, and the first that cannot go on ends the run with its AnalysisEnd. The
 * modes themselves stay in state; the outcome tells how the run ended.
 */
#include "session/analysis_run.h"

#include <algorithm>
#include <cmath>

#include "platform/format.h"
#include "session/band_choice.h"
#include "session/commands.h"

namespace zor {

bool selectBandHz(AnalysisState& state, std::pair<double, double> band, std::string& why) {
  const auto [low, high] = std::minmax(band.first, band.second);
  // Clamped in double: a band of 1e300 Hz or inf has no integer line.
  const double top = state.spectra.lineCount - 2;
  // first may reach top + 1 and last may fall to 0, so a band beyond either end of the spectrum
  // gives first > last. With 0.5 Hz steps and 1025 lines, 10.2:20.3 Hz gives ceil(20.4) = 21 and
  // floor(40.6) = 40.
  const int first = static_cast<int>(
      std::min(std::max(std::ceil(low / state.spectra.frequencyStep), 1.0), top + 1));
  const int last = static_cast<int>(
      std::max(std::min(std::floor(high / state.spectra.frequencyStep), top), 0.0));
  // The earlier band is dropped even when the new one turns out empty, and the toggle has to start
  // from nothing selected.
  state.band.clear();
  if (first <= last) toggleBand(state, first - 1, last);
  if (state.band.selectedLineCount() > 0) return true;
  why = formatText("The band %g:%g Hz holds no spectral line of the data (0 … %g Hz).", low, high,
                   state.spectra.maxFrequency);
  return false;
}

AnalysisOutcome runAnalysis(const HostContext& host, const ProfileReader& settings,
                            GroupingDialog* grouping, const AnalysisChoices& choices,
                            AnalysisState& state, AnalysisUi& ui,
                            const std::function<void(const char* step)>& stepStarts) {
  auto step = [&](const char* name) {
    if (stepStarts) stepStarts(name);
  };
  AnalysisOutcome outcome;
  auto ended = [&](AnalysisEnd end, std::string why) {
    outcome.end = end;
    outcome.why = std::move(why);
    return outcome;
  };

  step("view start");
  outcome.status = openTest(host, settings, state, ui);
  if (!outcome.status.ok()) return ended(AnalysisEnd::stageFailed, {});
  state.flags.permitInteraction = choices.permitInteraction ? 1 : 0;

  step("pipeline");
  outcome.status = choices.frfs     ? loadFrfValues(state, *choices.frfs, ui)
                   : choices.omaWay ? switchWay(state, *choices.omaWay, grouping, ui)
                                    : loadTestData(state, grouping, ui);
  if (!outcome.status.ok()) return ended(AnalysisEnd::stageFailed, {});
  // selectBandHz leaves out the first and the last line, so with fewer than 3 lines it would have
  // nothing to select.
  if (state.spectra.pointCount < 1 || state.spectra.lineCount < 3 || state.spectra.frfRe.empty())
    return ended(AnalysisEnd::noData, state.spectra.omaWay != 0
                                          ? "The test has no usable OMA data (groups and time "
                                            "series)."
                                          : "The test has no FRF files.");

  if (choices.band) {
    std::string why;
    if (!selectBandHz(state, *choices.band, why)) return ended(AnalysisEnd::emptyBand, why);
  } else if (state.band.selectedLineCount() == 0) {
    selectAllLines(state);
  }

  if (!choices.optimizeOnly) {
    outcome.status = autoAnalysis(state, ui, stepStarts);
    if (state.modes.modeCount == 0)
      return ended(AnalysisEnd::noModeFound, "No mode was found in the band.");
  } else {
    if (state.modes.modeCount == 0)
      return ended(AnalysisEnd::noModeToOptimize, "The modal summary holds no mode to optimize.");
    // autoAnalysis announces its own steps through stepStarts; optimizeModes has no such
    // parameter, so its step is announced here.
    step("optimization");
    outcome.status = optimizeModes(state, ui);
  }
  return ended(AnalysisEnd::analysed, {});
}

}  // namespace zor
