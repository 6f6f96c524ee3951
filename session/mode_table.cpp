/*
 * Turns the mode list and its fit into table rows, then into cells and tab-separated text.
 * modeTableRows does the reckoning on a state it only reads, with nearModeErrors supplying the two
 * local errors of a row. Values that cannot be had travel as NaN through the arithmetic and become
 * "-" only when number() formats them. Headings and cells are separate lists matched by position
 * alone, so a column must be added, moved or taken out in both.
 */
#include "session/mode_table.h"

#include <algorithm>
#include <cmath>

#include "analysis/modal_model.h"
#include "analysis/screening.h"
#include "platform/format.h"

namespace zor {
namespace {

constexpr double halfWidthsAround = 3;
// Keeps the window from shrinking to a line or so when a lightly damped mode is narrower than the
// line spacing.
constexpr int leastLinesAround = 2;

struct Sums {
  double measured = 0, error = 0;
  // Measured 4 and error 0.01 give √0.0025 = 0.05, shown as 5.00 per cent. Without measured
  // amplitude there is nothing to relate the error to, hence NaN.
  double relative() const { return measured > 0 ? std::sqrt(error / measured) : NAN; }
};

void nearModeErrors(const AnalysisState& state, int r, ModeTableRow& row) {
  const StageInputs data = state.inputs();
  const Spectra& spectra = state.spectra;
  const ModalFit& fit = state.fit;
  const int lines = spectra.lineCount;
  const int rows = data.rowCount();
  row.errorF = row.errorT = NAN;
  // Besides belonging to the list, the residuals must cover the rows and lines summed below;
  // otherwise both errors keep the NaN just set.
  if (state.flags.shapesCurrent == 0 || !spectra.loaded() || fit.residualRe.rows() < rows ||
      fit.residualRe.cols() < lines || spectra.frfRe.rows() < rows)
    return;
  const Pole pole = Pole::measured(state.modes.modeFrequency[static_cast<size_t>(r)],
                                   state.modes.modeDamping[static_cast<size_t>(r)], spectra);
  // The line spacing in rad/s; dividing by it turns the pole's omega and sigma into line numbers,
  // fractions included.
  const double perLine = twoPiRadians * spectra.frequencyStep;
  const double centre = pole.omega / perLine;
  const double reach = std::max(halfWidthsAround * pole.sigma / perLine,
                                static_cast<double>(leastLinesAround));
  if (!std::isfinite(centre) || !std::isfinite(reach)) return;
  // With centre 20.3 and a half-width of 0.2 lines, reach is max(0.6, 2) = 2, so the lines run
  // from floor(18.3) = 18 to ceil(22.3) = 23. Clamping to 1 … lines - 2 leaves out the end lines,
  // and comes before the cast because a double too large for int must not be converted.
  const int first = static_cast<int>(std::clamp(std::floor(centre - reach), 1.0, lines - 2.0));
  const int last = static_cast<int>(std::clamp(std::ceil(centre + reach), 1.0, lines - 2.0));
  Sums band, whole;
  for (int line = first; line <= last; ++line) {
    Sums here;
    for (int k = 0; k < rows; ++k) {
      const double hr = spectra.frfRe[k][line], hi = spectra.frfIm[k][line];
      const double er = fit.residualRe[k][line], ei = fit.residualIm[k][line];
      here.measured += hr * hr + hi * hi;
      here.error += er * er + ei * ei;
    }
    whole.measured += here.measured;
    whole.error += here.error;
    // The band's sums take just the selected lines; when none lies near the mode they stay zero
    // and errorF becomes NaN while errorT may still have a value.
    if (state.band.lineSelected(line)) {
      band.measured += here.measured;
      band.error += here.error;
    }
  }
  row.errorF = band.relative();
  row.errorT = whole.relative();
}

std::string number(const char* format, double value) {
  return std::isfinite(value) ? formatText(format, value) : std::string("-");
}

}  // namespace

std::vector<ModeTableRow> modeTableRows(const AnalysisState& state) {
  const Modes& modes = state.modes;
  const StageInputs data = state.inputs();
  // Peak shares read the fitted shapes, so these must be current and large enough for the rows and
  // modes there are.
  const bool shapes = state.flags.shapesCurrent != 0 && state.spectra.loaded() &&
                      state.fit.shapeRe.rows() >= data.rowCount() &&
                      state.fit.shapeRe.cols() > modes.modeCount;
  std::vector<ModeTableRow> rows;
  for (int r = 0; r < modes.modeCount; ++r) {
    ModeTableRow row;
    row.frequency = modes.modeFrequency[static_cast<size_t>(r)];
    row.damping = modes.modeDamping[static_cast<size_t>(r)];
    // A null assessment blanks all five indicators below together.
    const ModeQuality* quality = state.quality.of(modes, r);
    row.sigmaFrequency = quality != nullptr ? quality->sigmaFrequency : NAN;
    row.sigmaDamping = quality != nullptr ? quality->sigmaDamping : NAN;
    row.mpc = quality != nullptr ? quality->mpc : NAN;
    row.mpd = quality != nullptr ? quality->mpd : NAN;
    row.energy = quality != nullptr ? quality->energyShare : NAN;
    nearModeErrors(state, r, row);
    row.peakShare = shapes ? peakShare(data, modes, state.fit.shapeRe, state.fit.shapeIm, r,
                                       data.rowCount())
                           : NAN;
    // Starts at infinity so that the first finite distance replaces it. std::min keeps its first
    // argument when the second is NaN, so an unusable distance does not spoil the minimum.
    row.overlap = HUGE_VAL;
    for (int m = 0; m < modes.modeCount; ++m)
      if (m != r)
        row.overlap = std::min(row.overlap, poleDistance(data, modes.modeFrequency[m],
                                                         modes.modeDamping[m], row.frequency,
                                                         row.damping));
    // Still infinite when the mode is alone in the list: there is no nearest pole to show.
    if (!std::isfinite(row.overlap)) row.overlap = NAN;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> modeTableHeadings(const TestIdentity& test) {
  return {test.text("No.", "序号"),
          test.text("Frequency (Hz)", "频率 (Hz)"),
          test.text("σ frequency (Hz)", "频率标准差 (Hz)"),
          test.text("Damping (%)", "阻尼比 (%)"),
          test.text("σ damping (%)", "阻尼比标准差 (%)"),
          test.text("Local error (f) (%)", "模态附近误差 (f) (%)"),
          test.text("Local error (t) (%)", "模态附近误差 (t) (%)"),
          "MPC",
          test.text("MPD (°)", "MPD (°)"),
          test.text("Energy share", "能量比"),
          test.text("Peak share", "峰值比"),
          test.text("Nearest pole (half-widths)", "最近极点 (半带宽)")};
}

// Fractions are multiplied by 100 for the per cent columns, so damping 0.0123 reads "1.230"; a NaN
// stays NaN through this. The parameter's underscore keeps it from hiding number().
std::vector<std::string> modeTableCells(int number_, const ModeTableRow& row) {
  return {std::to_string(number_),
          number("%.3f", row.frequency),
          number("%.2g", row.sigmaFrequency),
          number("%.3f", 100 * row.damping),
          number("%.2g", 100 * row.sigmaDamping),
          number("%.2f", 100 * row.errorF),
          number("%.2f", 100 * row.errorT),
          number("%.3f", row.mpc),
          number("%.1f", row.mpd),
          number("%.4f", row.energy),
          number("%.3f", row.peakShare),
          number("%.2f", row.overlap)};
}

std::string modeTableText(const TestIdentity& test, const std::vector<ModeTableRow>& rows) {
  std::string text;
  // Headings and rows share this one writer, so both get the same separators; the tab goes before
  // each cell but the first, leaving none at the line's end.
  auto line = [&text](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) text += '\t';
      text += cells[c];
    }
    text += '\n';
  };
  line(modeTableHeadings(test));
  for (size_t r = 0; r < rows.size(); ++r) line(modeTableCells(static_cast<int>(r) + 1, rows[r]));
  return text;
}

}  // namespace zor
