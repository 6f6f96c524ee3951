#pragma once
// The mode table: one row per mode of the list with what is known of it, and the table as
// tab-separated text for a spreadsheet.
//
// Per mode r (pole λ = −σ + jω, the records' window included):
//   errorF, errorT  the fit's error near the mode (its local error), √(Σ|H − Ĥ|² / Σ|H|²) over
//   every row and
//                   the lines within three half-widths of its damped natural frequency (at
//                   least two lines each side): only those of the band (f), or all of them
//                   but the ends (t); the fit must belong to the list (shapesCurrent)
//   sigmaFrequency, sigmaDamping, mpc, mpd, energy
//                   the list's assessment (core/mode_quality.h): the standard deviations of
//                   frequency and damping, the shape's phase collinearity and mean phase
//                   deviation, and its share of the list's screening energy; NaN when the
//                   assessment is not of the list as it stands
//   peakShare       the share of the measured amplitude that it (with the modes whose poles
//                   overlap its own) makes at its peak (the screening's peak share)
//   overlap         the distance of the nearest other pole, |λ_m − λ_r| / σ_r, in half-widths:
//                   below 1 the two overlap
// A value that cannot be had is NaN; the text shows it as "-".

#include <string>
#include <vector>

#include "core/analysis_state.h"

namespace zor {

struct ModeTableRow {
  double frequency = 0;  // Hz
  double damping = 0;    // fraction
  double sigmaFrequency = 0;  // Hz
  double sigmaDamping = 0;    // fraction
  double errorF = 0, errorT = 0;
  double mpc = 0;
  double mpd = 0;  // degrees
  double energy = 0;
  double peakShare = 0;
  double overlap = 0;
};

std::vector<ModeTableRow> modeTableRows(const AnalysisState& state);

// The headings of the table's columns in the language, number first.
std::vector<std::string> modeTableHeadings(const TestIdentity& test);
// A row's cells as the table shows them, in the headings' order: frequency in Hz with 3
// decimals, damping, the errors and the sigma of damping in per cent, MPD in degrees, the
// other indicators as fractions; number is counted from 1.
std::vector<std::string> modeTableCells(int number, const ModeTableRow& row);

// The headings, then one line per mode, cells separated by tabs, lines ended by "\n".
std::string modeTableText(const TestIdentity& test, const std::vector<ModeTableRow>& rows);

}  // namespace zor
