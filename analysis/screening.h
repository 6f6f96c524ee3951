#pragma once
// Mode screening: removes the modes the analytical parameters declare spurious.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "numerics/matrix.h"

namespace zor {

// Correlation of the free decays of two poles (Hz, damping ratios as fractions), sampled at
// 1/sampleRate without any window over 50 samples:
//   g_k(i) = e^(−2π·f_k·ζ_k·i/fs)·e^(j·(2π·f_k·√(1 − ζ_k²)·i/fs + atan2(ζ_k, √(1 − ζ_k²)))),
//   |Σ g_1·conj(g_2)|² / (Σ|g_1|²·Σ|g_2|²), between 0 and 1.
// |λ_h − λ_m| over the decay rate σ_m of mode m (the half-width of its half-power band,
// rad/s), the poles as the fit uses them (window decay included); infinite when σ_m is not
// positive.
double poleDistance(const StageInputs& data, double frequencyH, double dampingH, double frequencyM,
                    double dampingM);
// The amplitude share of the measured spectra that mode h of the list (its shape column h)
// makes at its peak, together with the modes whose poles lie nearer than one half-width of
// either to its own: √(Σ_rows |their response|² / Σ_rows |measured|²) at the better of the two
// lines around its damped natural frequency; infinite where nothing is measured there.
double peakShare(const StageInputs& data, const Modes& modes, const Matrix& shapeRe,
                 const Matrix& shapeIm, int h, int rows);
double poleCorrelation(double frequency1, double damping1, double frequency2, double damping2,
                       double sampleRate);

// Why the screening deletes a mode, in the order it asks the user about them. A mode outside
// the band is deleted without a question; leastEnergy is the reason of the count limit that
// follows the judgement of every mode.
enum class ScreeningReason {
  weakEnergy,       // energy below 1/energyThreshold
  belowNoise,       // response below noiseFloorFactor times the noise floor
  belowResidual,    // response below the fit's residual (Classical way)
  inEstimateError,  // near the half spectra's error: omaErrorFloor, else omaPeakShare
  pwmacPartner,     // a stronger neighbour with pwMAC above pwmacThreshold
  sharedPole,       // a stronger mode's pole nearer than the overlap limit
  overdamped,       // damping above maxDamping
  undamped,         // no decay of its own
  leastEnergy,      // the weakest while more modes remain than the band carries
};
inline constexpr int screeningReasonCount = 9;

// The judgement of one mode of the list: whether it lies in the band, which reasons hold, and
// the values the questions name.
struct ModeVerdict {
  int mode = -1;
  double frequency = 0, damping = 0, energy = 0;
  bool inBand = true;
  std::array<bool, screeningReasonCount> reasons{};
  double overNoise = HUGE_VAL, overResidual = HUGE_VAL, peakShare = HUGE_VAL;
  // Half spectra: its response's power over the estimate's error over its half-power band
  // (infinite where the error is not known).
  double overError = HUGE_VAL;
  int partner = -1;  // the pwMAC partner
  double partnerFrequency = 0, partnerPwmac = 0;
  int sharer = -1;  // the mode whose pole it shares
  double sharerFrequency = 0, sharedDistance = 0, overlapLimit = 0;
  // What the two tests saw up to their verdict: the highest pwMAC against a stronger mode
  // within reach (0 with none), and the nearest pole of a stronger mode the shared-pole test
  // could take for the same (HUGE_VAL with none).
  double highestPwmac = 0, nearestShared = HUGE_VAL;

  bool holds(ScreeningReason reason) const { return reasons[static_cast<int>(reason)]; }
  // Whether the screening deletes the mode, unasked or on a Yes to one of its questions.
  bool deletes() const {
    if (!inBand) return true;
    for (const bool holds : reasons)
      if (holds) return true;
    return false;
  }
};

// What the judgement reads beside the list and its shapes: the fit's residual spectra (the
// Classical way's only), whether the energies are known, the pole-overlap limit of the way, and
// each mode's peak share on the list as it came (half spectra with omaPeakShare).
struct ScreeningContext {
  StageInputs data;  // its parts are references: a copy of the inputs, not of the data
  const ModalFit* residuals = nullptr;
  bool energiesKnown = false;
  double overlapLimit = 0;
  std::vector<double> peakShares;
  // The top of the fitted lines (Hz) where the fit has poles above the band; 0 without them.
  double upperTop = 0;
  // Half spectra: the fit the shapes come from, whose misfit a mode must stand above as well
  // as the estimate's error; null without one.
  const ModalFit* halfSpectraFit = nullptr;
};
ScreeningContext screeningContext(const StageInputs& data, const Modes& modes,
                                  const Matrix& shapeRe, const Matrix& shapeIm,
                                  const ModalFit* residuals, bool energiesKnown);

// The verdict on mode h of the list as it stands (its energies set by the screening), with
// its shape columns (rows input·points + point). Changes nothing.
ModeVerdict judgeMode(const ScreeningContext& context, const Modes& modes, const Matrix& shapeRe,
                      const Matrix& shapeIm, int h);

// The question the screening asks about a reason of the verdict, in the test's language.
std::string screeningQuestion(const StageInputs& data, ScreeningReason reason,
                              const ModeVerdict& verdict);

// Screens the mode list with its shape columns
// (rows input·points + point) in place:
// - modeEnergy[i] = A·√S, normalised so that the strongest mode has 1, with A the sum of
//   |ψ| over the rows of input 0 and S the sum over all lines of the mode's squared
//   single-degree-of-freedom response, its damping as measured (window decay included).
//   With energyReferenceMeasured the energies are divided instead by the smaller of the
//   strongest mode's and the measured spectra's energy (2π·frequencyStep·Σ over the rows of
//   input 0 of the root sum of |H|² over all lines): modes whose constants grow and cancel
//   each other then reach values above 1 and leave the true modes their own;
// - from the last mode down, a mode is deleted when its energy is below 1/energyThreshold,
//   when its own response, summed in power over the rows at the better of the two lines
//   around its damped frequency, is below noiseFloorFactor times the records' summed noise
//   floor there (a mode that does not stand above the noise cannot be told from it) or below
//   the summed power of the residual spectra of `residuals` (the fit these shapes come from;
//   Classical way only) there, every row's power weighed as in the noise floor's sums
//   (SpectraModel::recordWeight) (it explains less at its own peak than the fit leaves
//   unexplained), with half spectra when its peakShare on the list as it came is below
//   omaPeakShare (the estimate's error grows with the spectrum) or, where the half spectra's
//   spread is known, when its response over its half-power band stands less than
//   omaErrorFloor (in power) above their estimation error there, when
//   a stronger mode's pole lies nearer than poleOverlap times that mode's decay rate (the
//   half-width of its half-power band, window decay included) to its own,
//   when a stronger mode within 5 lines, or (partnerHalfPower) nearer than the sum of the two
//   modes' half-power half-widths ζ·f, has pwMAC (shape correlation times poleCorrelation) above
//   pwmacThreshold, when its damping exceeds maxDamping, or when its line lies outside the band;
//   the only remaining mode stays (judgeMode gives the verdict on each). With copiesOnePerFit, a
//   mode whose only reasons are pwmacPartner or sharedPole stays for this pass when it, or the
//   stronger mode it would go for, kept its place against a copy deleted earlier in the pass
//   (their shapes still hold that copy's share; the next fit judges). With permitInteraction the
//   user confirms each deletion inside the band, asked about the reasons that hold in the order of
//   ScreeningReason;
// - then, while more modes remain than the band carries (selectedLineCount·100/512, at most
//   120), the least energetic ones go (not in the OMA way with several inputs), each asked
//   with permitInteraction; a No passes to the next weakest.
// Deleting a mode moves the later modes (frequency, damping, energy and shape column) down
// one place; the residual column stays. When every energy is zero the energies say nothing
// and neither energy test deletes a mode.
// true when modes went away.
bool screenModes(const StageInputs& data, const RunFlags& flags, Modes& modes, Matrix& shapeRe,
                 Matrix& shapeIm, AnalysisUi& ui, const ModalFit* residuals = nullptr);

}  // namespace zor
