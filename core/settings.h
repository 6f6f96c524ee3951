#pragma once
// The analytical parameters, kept in the host's profile (section "settings") between
// sessions. The four the user sets in the parameters dialog are read when the analysis view
// starts and written back when it closes; the runner reads them and never writes them. The
// robustness settings below them are read from the profile only (set by hand there) and never
// written, so that a later default reaches every user who has not chosen a value.

#include "platform/profile.h"

namespace zor {

struct Settings {
  double maxDamping = 0.1;       // the largest damping ratio a mode may have, a fraction
  double mifThreshold = 0.85;    // indicator level below which a minimum counts
  double energyThreshold = 1e4;  // ratio of the strongest mode's energy to the weakest kept
  double pwmacThreshold = 0.9;   // pole-weighted MAC above which two modes are one

  // κ: a line carries no mode when the power of its records, summed, is below κ times their
  // summed noise floor (in the Classical way, where most lines lie in the noise, each record
  // weighed by the inverse of its own noise level); 0 marks no line. Profile
  // "noiseFloorFactor".
  double noiseFloorFactor = 1.25;
  // The stabilization's undamped poles (which decay only as fast as the exponential windows)
  // count for nothing: indicator minima become modes only where a row holds a damped pole
  // within two lines, and such a pole cannot keep another of its row from joining a
  // candidate. Profile "dampedPoles", nonzero = on.
  int dampedPolesOnly = 1;
  // The shape fit's third residual term of the response kind: 1/K² for displacement (modes
  // below the band), j·K for velocity and K² for acceleration (modes above it), beside the
  // constant and j/K. Profile "responseResidual", nonzero = on.
  int responseResidual = 1;
  // An optimization step that multiplies the largest modal constant or a damping ratio by
  // more than this is rejected; 0 (or anything up to 1) sets no bound. Profile
  // "stepGrowthLimit".
  double stepGrowthLimit = 4.0;
  // Of two modes whose poles lie nearer than this fraction of the stronger one's half-power
  // half-width (its decay rate), the weaker is deleted: the fit cannot tell them apart. 0
  // deletes none. Profile "poleOverlap".
  double poleOverlap = 0.5;
  // In the Classical way two such modes are both kept when the MAC of their fitted shapes is
  // at most this: their constants do not cancel, the fit tells them apart. 0: the distance
  // alone decides. Profile "poleOverlapMac".
  double poleOverlapMac = 0.5;
  // The same for the OMA way's half spectra, whose estimation error (about 1/√segments of
  // the spectrum at every line) lets a second pole within one half-power half-width of a
  // mode follow nothing but that error. Profile "omaPoleOverlap".
  double omaPoleOverlap = 1.0;
  // The PolyLSCF order of the stabilization rows with several inputs (100 with one). The rows
  // fit one power function summed over every input and point, whose poles are the
  // structure's whatever the number of inputs: twice the one-input order only adds roots that
  // stay stable beside the true poles. Profile "multiInputOrder", 1 … 199.
  int multiInputOrder = 100;
  // The screening's energies are relative to the smaller of the strongest mode's energy and
  // the measured spectra's own, so that modes whose constants grow and cancel do not make
  // the true modes look weak. Profile "energyReference", nonzero = on; 0 = the strongest mode.
  int energyReferenceMeasured = 1;
  // With several inputs (Classical way) every mode's participation vector is fitted anew to
  // the modal constants of the inputs fitted one by one, starting from the denominator
  // model's, before the shapes are fitted with it. Profile "participationRefit", nonzero =
  // on.
  int participationRefit = 1;
  // In the OMA way, a mode whose own response at its peak line, summed in power over the
  // records, is less than this share (in amplitude) of the measured half spectra's there is
  // deleted: the estimate's error grows with the spectrum (about 1/√segments of it), and the
  // fit places broad modes that follow that error beside strong modes. 0 deletes none.
  // Profile "omaPeakShare".
  double omaPeakShare = 0.3;
  // What the stabilization rows fit: 0 the power function summed over the records (a broad
  // mode under a sharp one leaves no pole in it); the records' complex spectra with one
  // denominator common to all (numerators eliminated), of degree rowOrder in the last row
  // and rowOrderStep less in each row before it: 1 with one input in the Classical way (the
  // power function otherwise), 2 always. Profile "rowFit" (0 … 2), "rowOrder" (2 … 400),
  // "rowOrderStep" (0 … 40).
  int rowFit = 0;
  int rowOrder = 200;
  int rowOrderStep = 8;
  // With one input the optimization's pole step is that of the poles alone, the modal
  // constants projected out (they are fitted anew to the moved poles): the step follows the
  // valley of two close modes at once instead of creeping along it. Profile "projectedStep",
  // nonzero = on.
  int projectedStep = 1;
  // A rejected optimization step is tried again this many times with the normal matrix's
  // diagonal raised (Levenberg–Marquardt, 1e-3 times tenfold each time) before the loop
  // ends. Profile "levenbergRetries", 0 … 20.
  int levenbergRetries = 10;
};

// The four settings of the parameters dialog, as it edits them.
struct AnalyticalParameters {
  double mifThreshold = 0.85;    // fraction
  double energyThreshold = 1e4;  // energy factor
  double pwmacThreshold = 0.9;   // fraction
  double maxDamping = 0.1;       // damping ratio, a fraction (the dialog shows percent)
};

AnalyticalParameters analyticalParameters(const Settings& settings);
// Stores the dialog's four values in the settings.
void storeParameters(const AnalyticalParameters& parameters, Settings& settings);

// Every profile key of the settings, those of the dialog first.
inline constexpr const char* settingKeys[] = {
    "maxdamping",         "scathold",    "mifThreshHold",    "EnergyHold",
    "noiseFloorFactor",   "dampedPoles", "responseResidual", "stepGrowthLimit",
    "energyReference",    "poleOverlap", "multiInputOrder",  "omaPoleOverlap",
    "participationRefit", "omaPeakShare", "rowFit",          "rowOrder",
    "rowOrderStep",       "projectedStep", "levenbergRetries", "poleOverlapMac"};

// Reads the settings; a text that is no number reads as its longest numeric prefix, and a
// missing key takes its default.
Settings loadSettings(const Profile& profile);
// Writes the four settings of the parameters dialog: "%f", and "%e" for the energy ratio.
void saveSettings(const Settings& settings, Profile& profile);

}  // namespace zor
