#pragma once
// The analytical parameters, kept in the host's profile (section "settings") between
// sessions. The four the user sets in the parameters dialog are read when the analysis view
// starts and written back when it closes; the runner reads them and never writes them. The
// robustness settings below them are read from the profile only (set by hand there) and never
// written, so that a later default reaches every user who has not chosen a value.

#include "core/modes.h"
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
  // A weaker mode whose pwMAC with a stronger one exceeds the threshold is its copy within
  // five lines and, with this on, also where their half-power bands overlap (their frequencies
  // nearer than the sum of their half-widths ζ·f): two broad modes of one shape make one peak.
  // 0: within five lines only. Profile "partnerHalfPower", nonzero = on.
  int partnerHalfPower = 1;
  // A screening pass deletes a mode as a copy (pwMAC partner or shared pole, no other reason)
  // only when neither it nor the stronger mode kept a place against a copy deleted before it
  // in the pass; such modes are judged again once the shorter list is fitted. 0: every copy
  // goes in the pass that finds it. Profile "copiesOnePerFit", nonzero = on.
  int copiesOnePerFit = 1;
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
  // Where the half spectra's estimation error is known (their spread over batches of the record,
  // half spectra computed from the time series), a mode is deleted instead when its response,
  // summed in power over the records and the lines of its half-power band (±2·ζ·f, at least ±2
  // lines), is less than this many times that error there: a broad mode beside strong ones
  // makes a small share of their peak and yet stands far above the error. Profile
  // "omaErrorFloor".
  double omaErrorFloor = 3;
  // Where that error is known, a mode deleted only for a stronger mode's pole near its own
  // (omaPoleOverlap, of another shape) stays when the list refitted without it leaves over its
  // half-power band a misfit larger by at least this many times the error per unknown the mode
  // had (two per record): of a close pair the fit needs both, of a copy it does not. 0 keeps
  // the distance alone. Profile "omaOverlapGain".
  double omaOverlapGain = 30;
  // Where that error is known, the optimization's shape fit, pole step and judged error weigh
  // every line by the inverse of its variance (summed over the records), so that the sharp
  // peaks' lines, where the estimate's error is largest, do not bend the broad modes beside
  // them. 0 weighs every line alike. Profile "omaErrorWeight".
  int omaErrorWeight = 1;
  // What the stabilization rows fit: 0 the power function summed over the records (a broad
  // mode under a sharp one leaves no pole in it); the records' complex spectra with one
  // denominator common to all (numerators eliminated): 1 in the Classical way (one input or
  // several) and with one input (a half spectrum per point; the power function otherwise), 2
  // always. The rows of the summed power run first and
  // their mode count sets the last complex row's degree (8 per mode, between rowOrder/2 and
  // rowOrder); each row before it is rowOrderStep·degree/rowOrder lower. Profile "rowFit"
  // (0 … 2), "rowOrder" (2 … 400), "rowOrderStep" (0 … 40).
  int rowFit = 1;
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
  // An optimization step that would take a damped mode's decay below zero (a linearized step
  // far beyond its reach: a broad first estimate of a sharp mode between close neighbours)
  // divides its damping by this instead of leaving it undamped for the screening to delete;
  // the steps after it, each with the shapes fitted anew, take it on to where the data hold
  // it. 0 (or anything up to 1): damping 0, as the correction gives it. Profile
  // "zeroDecayStepFactor".
  double zeroDecayStepFactor = 2.0;
  // Fixed poles just above the band whose complex constants the shape fit takes per record
  // and input beside the residual terms: the modes above the band, above all those just above
  // it, bend the top of the band in ways that b, j·a/K and the third term cannot follow, and
  // the in-band poles would otherwise move to follow them. 0 … 3 of them (0: none). Profile
  // "upperResidualPoles".
  int upperResidualPoles = 1;
  // With one input and the projected step, the fit has one more pole above the band, the
  // nearest (the fixed ones take the places after it), which the optimization steps move with
  // the modes, kept above the band's top and never reported as a mode: a structure's own mode
  // just above the band is sharper than a fixed pole can follow, and a broad mode near the top
  // otherwise moves to follow it, out of the band or off its frequency. Needs
  // upperResidualPoles of at least 1. Profile "upperPolesFree", nonzero = on.
  int upperPolesFree = 1;
  // The threads the stages' parallel work may use, set when a test is opened; 0 leaves the
  // front end's count (the runner's --threads, otherwise one per core). The results are the
  // same for every count. Profile "threads", 0 … 1024.
  int threads = 0;
};

// One setting of the profile (section "settings"): its key, the member that holds it (whose
// initializer above is its default), how its text reads, the limits it is kept within, and
// who shows it. A text that is no number reads as its longest numeric prefix, and a missing
// key takes the default.
struct SettingSpec {
  enum class Kind {
    real,  // a number as written; lower … upper bound the dialog's edit and the runner's option
    flag,  // nonzero = on (1), 0 = off
    whole,  // a whole number lower … upper: more reads as upper, less (or no number) as the default
  };
  const char* key;
  Kind kind;
  double Settings::*real;  // real
  int Settings::*whole;    // flag and whole
  double lower, upper;     // the limits; none when lower > upper
  bool inDialog;           // edited in the parameters dialog and written back when the view closes
  const char* saveFormat;  // how the dialog's settings are written back: "%f" or "%e"
  const char* option;      // the runner's option that overrides it for one run (--option), or none
  const char* optionHelp;

  bool limited() const { return lower <= upper; }
  double valueIn(const Settings& settings) const {
    return real != nullptr ? settings.*real : settings.*whole;
  }
  double defaultValue() const { return valueIn(Settings{}); }
};

using SettingKind = SettingSpec::Kind;
inline constexpr double noLower = 1, noUpper = 0;

// Every setting, those of the dialog first.
inline constexpr SettingSpec settingTable[] = {
    {"maxdamping", SettingKind::real, &Settings::maxDamping, nullptr, 0.01, 0.8, true, "%f",
     "max-damping", "Maximum damping ratio"},
    {"scathold", SettingKind::real, &Settings::pwmacThreshold, nullptr, 0.1, 1, true, "%f", "pwmac",
     "pwMAC threshold"},
    {"mifThreshHold", SettingKind::real, &Settings::mifThreshold, nullptr, 0.1, 1, true, "%f",
     "mif-threshold", "MIF threshold"},
    {"EnergyHold", SettingKind::real, &Settings::energyThreshold, nullptr, 10, 1e8, true, "%e",
     "energy", "Energy factor"},
    {"noiseFloorFactor", SettingKind::real, &Settings::noiseFloorFactor, nullptr, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"dampedPoles", SettingKind::flag, nullptr, &Settings::dampedPolesOnly, noLower, noUpper, false,
     nullptr, nullptr, nullptr},
    {"responseResidual", SettingKind::flag, nullptr, &Settings::responseResidual, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"stepGrowthLimit", SettingKind::real, &Settings::stepGrowthLimit, nullptr, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"energyReference", SettingKind::flag, nullptr, &Settings::energyReferenceMeasured, noLower,
     noUpper, false, nullptr, nullptr, nullptr},
    {"poleOverlap", SettingKind::real, &Settings::poleOverlap, nullptr, noLower, noUpper, false,
     nullptr, nullptr, nullptr},
    {"poleOverlapMac", SettingKind::real, &Settings::poleOverlapMac, nullptr, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"partnerHalfPower", SettingKind::flag, nullptr, &Settings::partnerHalfPower, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"copiesOnePerFit", SettingKind::flag, nullptr, &Settings::copiesOnePerFit, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"multiInputOrder", SettingKind::whole, nullptr, &Settings::multiInputOrder, 1, 199, false,
     nullptr, nullptr, nullptr},
    {"omaPoleOverlap", SettingKind::real, &Settings::omaPoleOverlap, nullptr, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"participationRefit", SettingKind::flag, nullptr, &Settings::participationRefit, noLower,
     noUpper, false, nullptr, nullptr, nullptr},
    {"omaPeakShare", SettingKind::real, &Settings::omaPeakShare, nullptr, noLower, noUpper, false,
     nullptr, nullptr, nullptr},
    {"omaErrorFloor", SettingKind::real, &Settings::omaErrorFloor, nullptr, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"omaOverlapGain", SettingKind::real, &Settings::omaOverlapGain, nullptr, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"omaErrorWeight", SettingKind::flag, nullptr, &Settings::omaErrorWeight, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"upperResidualPoles", SettingKind::whole, nullptr, &Settings::upperResidualPoles, 0,
     maxUpperResidualPoles, false, nullptr, nullptr, nullptr},
    {"upperPolesFree", SettingKind::flag, nullptr, &Settings::upperPolesFree, noLower, noUpper,
     false, nullptr, nullptr, nullptr},
    {"rowFit", SettingKind::whole, nullptr, &Settings::rowFit, 0, 2, false, nullptr, nullptr,
     nullptr},
    {"rowOrder", SettingKind::whole, nullptr, &Settings::rowOrder, 2, 400, false, nullptr, nullptr,
     nullptr},
    {"rowOrderStep", SettingKind::whole, nullptr, &Settings::rowOrderStep, 0, 40, false, nullptr,
     nullptr, nullptr},
    {"projectedStep", SettingKind::flag, nullptr, &Settings::projectedStep, noLower, noUpper, false,
     nullptr, nullptr, nullptr},
    {"levenbergRetries", SettingKind::whole, nullptr, &Settings::levenbergRetries, 0, 20, false,
     nullptr, nullptr, nullptr},
    {"zeroDecayStepFactor", SettingKind::real, &Settings::zeroDecayStepFactor, nullptr, noLower,
     noUpper, false, nullptr, nullptr, nullptr},
    {"threads", SettingKind::whole, nullptr, &Settings::threads, 0, 1024, false, nullptr, nullptr,
     nullptr},
};

// The entry of key; the key must be one of the table's.
constexpr const SettingSpec& settingNamed(const char* key) {
  for (const SettingSpec& spec : settingTable) {
    const char* a = spec.key;
    const char* b = key;
    while (*a != '\0' && *a == *b) ++a, ++b;
    if (*a == *b) return spec;
  }
  return settingTable[0];
}

// The four settings of the parameters dialog, as it edits them.
struct AnalyticalParameters {
  double mifThreshold = Settings{}.mifThreshold;        // fraction
  double energyThreshold = Settings{}.energyThreshold;  // energy factor
  double pwmacThreshold = Settings{}.pwmacThreshold;    // fraction
  double maxDamping =
      Settings{}.maxDamping;  // damping ratio, a fraction (the dialog shows percent)
};

AnalyticalParameters analyticalParameters(const Settings& settings);
// Stores the dialog's four values in the settings.
void storeParameters(const AnalyticalParameters& parameters, Settings& settings);

// Reads every setting of the table as its kind says.
Settings loadSettings(const ProfileReader& profile);
// Writes the settings of the parameters dialog, each in its saveFormat.
void saveSettings(const Settings& settings, Profile& profile);

}  // namespace zor
