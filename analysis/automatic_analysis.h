#pragma once
// The automatic analysis: a first mode list (frequency in Hz, damping ratio as a fraction)
// found without the user picking anything, then the initial shapes and fitting errors.
//
// In both ways and with any number of inputs (the half spectra of one reference too: the
// indicator's minima alone cannot tell close modes apart and give no damping) eleven
// stabilization rows are estimated with PolyLSCF, row Q with an extra exponential window that
// falls to 1 − 0.01·Q over the record, on the power function of all records (each weighed by
// its weight in the noise floor's sums, SpectraModel::recordWeight, where there are weights);
// poles that stay stable from row to row become candidates, and the candidates that the mode
// indicator or enough rows support become modes. Indicator minima
// far from every mode are added at the end with damping 0.005.
//
// The steps are public so that each can be driven on its own; runAutomaticAnalysis is the
// stage the control panel runs.

#include <array>
#include <vector>

#include "core/analysis_state.h"
#include "core/stabilization.h"
#include "core/stage_status.h"
#include "numerics/matrix.h"

namespace zor {

inline constexpr int maxCandidates = 3000;
inline constexpr double stableFrequencyTolerance = 0.015;  // relative
inline constexpr double stableDampingTolerance = 0.5;      // relative
inline constexpr double indicatorModeDamping = 0.005;
inline constexpr int indicatorPoleLines = 2;     // an indicator mode's pole lies this near
inline constexpr double dampedPoleRatio = 1e-6;  // far below any structure's damping
inline constexpr int indicatorPoleRows = 6;      // the rows that keep a candidate on their own

struct ModeCandidate {
  double frequency;  // Hz
  double damping;    // fraction
  int support;       // number of rows that agree
};

// Whether mifTable row `row` has an indicator minimum at `line`: below mifThreshold
// (strictly), not above either neighbour, and on a line the noise floor has not marked as
// carrying no mode (StageInputs::noModeAt). line must have both neighbours.
bool indicatorMinimumInRow(const StageInputs& data, int row, int line);
// Whether some input row has an indicator minimum at line.
bool hasIndicatorMinimum(const StageInputs& data, int line);

// Marks the poles of row (1 … 10) against row − 1: a pole gets 1 when some pole of the
// previous row lies within the relative frequency tolerance, and 2 when such a pole also
// has a damping ratio within the relative damping tolerance of its own (nonzero) one.
void markStablePoles(StabilizationDiagram& diagram, int row);

// The candidates from the poles with mark 2, rows 10 down to 1: a pole of row 10 starts a
// candidate; a pole of a lower row joins the candidate nearest in relative frequency when it
// lies within the frequency tolerance and its nearest neighbour in its own row is not nearer
// to that candidate (the candidate takes the pole's values and one more support), else it
// starts a candidate of its own while fewer than maxCandidates exist. halfSampleRate (Hz)
// bounds the neighbour search. With dampedNeighbours only poles whose damping ratio is above
// dampedPoleRatio count as neighbours. With dampingJoins a pole joins a candidate only when
// its damping ratio also lies within the damping tolerance of the candidate's (the rows of the
// complex spectra, whose poles keep their damping from row to row).
void collectCandidates(const StabilizationDiagram& diagram, double halfSampleRate,
                       std::vector<ModeCandidate>& candidates, bool dampedNeighbours = false,
                       bool dampingJoins = false);

// The mode list becomes the candidates, in list order, with support 2 … 5 and an indicator
// minimum within ±2 lines, or with support 6 or more; a candidate that only one indicator
// row supports is dropped when it lies within half a line of a mode already taken.
void selectModes(const StageInputs& data, const std::vector<ModeCandidate>& candidates,
                 Modes& modes);

// The number of rows of the diagram that hold a pole within distance Hz of frequency whose
// damping ratio is above dampedPoleRatio. The estimator's noise poles decay exactly as fast as
// the exponential windows (a damping ratio of 0, or of the order of the rounding, 1e-15, once
// the windows' decay is removed): they are no vibration the data show.
int rowsWithPoleNear(const StabilizationDiagram& diagram, double frequency, double distance);

// Appends (k·frequencyStep, 0.005) for every indicator minimum k of the band's lines
// 5 … N − 6 that lies more than N/256 lines from every mode, while fewer than maxModes exist.
// With dampedPolesOnly only where at least indicatorPoleRows rows of the diagram hold a damped
// pole within indicatorPoleLines lines of the minimum: a minimum where the rows do not agree on
// a pole is the indicator's own noise.
void addIndicatorModes(const StageInputs& data, const StabilizationDiagram& diagram, Modes& modes);

// The stage: finds the modes, shows the list, estimates the initial shapes and shows the
// initial errors. resultsReady is 1 only when modes were found and their shapes estimated.
// Work storage that cannot be had ends the stage with "out of memory".
StageStatus runAutomaticAnalysis(const StageInputs& data, Modes& modes, ModalFit& fit,
                                 Stabilization& stabilization, RunFlags& flags, AnalysisUi& ui);

}  // namespace zor
