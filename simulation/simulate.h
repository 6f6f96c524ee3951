#pragma once
// `zor simulate`: writes a complete test of a structure whose modes are known exactly (a
// simply supported beam or plate, or a cantilever, see structure_models.h, or the dense
// free-free plate of free_plate.h): the test
// description, the FRF files (or, in the OMA way, time series recorded in measurement groups),
// the structure and constraint files and truth.json with the modes in the band, the noise of
// every record and each mode's peak there. Same options, same bytes: the only randomness is a
// seeded generator of our own, and every number is written in a fixed, locale-independent
// format.
//
// Classical: H_ij(s) of structure_models.h, e^{+jωt}, evaluated at s = j·2π·f + β (the
// system as an impact test with an exponential window of decay β measures it), times s or
// s² for velocity or acceleration (or, with FrfEstimate::h1, estimated from simulated time
// records, see lab_records.h); every mode up to 4× the maximum frequency contributes
// (only the band's modes with modesAboveBand = false).
// OMA: white-noise forces at a few points, each mode integrated with its exact discrete
// transition over one sample (zero-order hold); modes above half the sampling rate are left
// out, as an ideal anti-alias filter would remove them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/lab_records.h"
#include "simulation/structure_models.h"

namespace zor {

enum class SimulatedStructure { beam, plate, cantilever, freeplate };

// How the FRF files are made: exact pole–residue sums, or estimated with H1 from simulated
// time records of a shaker or a roving-hammer test (see lab_records.h).
enum class FrfEstimate { exact, h1 };

// windowDecay value that lets a hammer test choose its exponential window (see
// defaultHammerDecay).
inline constexpr double kAutomaticWindow = -1;

// The lines of the half spectra of a simulated OMA test, fixed by the reader of time series.
inline constexpr int kOmaLines = 513;

// Unset optional members take the structure's default (see planSimulation).
struct SimulationOptions {
  SimulatedStructure structure = SimulatedStructure::beam;
  std::optional<int> points = std::nullopt;  // measured points
  std::optional<int> inputs = std::nullopt;  // inputs (Classical) or reference sensors (OMA)
  std::optional<int> lines = std::nullopt;   // spectral lines L = 512·k + 1 (Classical)
  std::optional<double> maxFrequency = std::nullopt;  // Hz: the band is 0 … maxFrequency
  double damping = 0.015;                             // damping ratio of every mode, fraction
  double dampingSpread = 0;  // radians: non-proportional damping, complex modes (Classical)
  double noise = 0;          // noise RMS as a fraction of each record's RMS
  std::uint64_t seed = 1;
  double windowDecay = 0;  // β of the exponential window, 1/s (Classical)
  int responseKind = 2;    // 0 displacement, 1 velocity, 2 acceleration
  bool oma = false;
  bool modesAboveBand = true;  // false: only the band's modes, exactly what a fit can represent
  int sampleType = 3;          // vexal data-type code of the OMA samples, 1 … 4
  std::optional<int> blocks = std::nullopt;  // OMA record length in 512-sample blocks
  std::optional<int> groups = std::nullopt;  // OMA measurement groups (several references only)
  // Lab-style FRFs (Classical): with h1, inputs are the shakers (shaker) or the reference
  // accelerometers (hammer), noise the response noise.
  FrfEstimate estimate = FrfEstimate::exact;
  LabExcitation excitation = LabExcitation::shaker;
  std::optional<int> averages = std::nullopt;  // shaker 30 blocks, hammer 5 hits per point
  double overlap = 0.5;                        // shaker blocks
  double forceNoise = 0;                       // noise RMS as a fraction of the force's RMS
  // The free plate: flexible modes in the band (30), and the seed of its design (--seed).
  std::optional<int> bandModes = std::nullopt;
  std::optional<std::uint64_t> structureSeed = std::nullopt;
};

// One OMA measurement group: the series recorded in one acquisition.
struct SimulatedGroup {
  std::vector<std::string> names;  // file-name texts: the references first, then the points
  std::vector<int> positions;      // the measured point (from 0) each series records
  std::vector<int> references;     // reference flag per series
  std::vector<int> samePosition;   // same-position point number per series, 0 = none
};

// One record of the test as written: an FRF file (Classical) or a time series (OMA), with
// the levels that tell how far each mode stands above its noise.
struct SimulatedRecord {
  std::string file;           // the file name, e.g. "beam#7.frf" or "plate#103.sts"
  int point = 0;              // the measured point it records, from 1
  int input = 0;              // Classical: the input, from 1; OMA: the measurement group, from 1
  double rms = 0;             // RMS of the record without noise: |H| over the lines, or the samples
  double noiseRms = 0;        // RMS of the noise added to it: --noise × rms
  double noiseLevel = 0;      // the noise in the units of peaks: FRF noiseRms (the noise is white
                              // over the lines), series its amplitude density noiseRms·√(2/fs)
  std::vector<double> peaks;  // per band mode: the largest magnitude of that mode's own
                              // response over the lines, FRF |H_r|, series √(one-sided PSD)
  // Estimated FRFs: per band mode the RMS of the estimate's error |Ĥ − H| over the lines
  // near the mode (see nearLines); noiseRms and noiseLevel are then that error over all lines
  // but the first.
  std::vector<double> noiseNearPeaks;
};

// Everything the writers need, with every default filled in and checked.
struct SimulationPlan {
  SimulationOptions options;           // every optional member set
  std::string name;                    // "beam", "plate" or "cantilever": the test name
  StructureModel model;                // modes of the model, also those above the band
  std::vector<int> references;         // reference (excitation) point numbers from 1, per input
  double weakestExcitation = 0;        // smallest |φ_r|/peak of the band's modes at the references
  double sampleRate = 0;               // Hz: 2·maxFrequency
  double defaultBandLow = 0;           // Hz: where the band a user analyses starts
  std::vector<int> forcePoints;        // OMA: points (from 0) of the white-noise forces
  std::vector<SimulatedGroup> groups;  // OMA
};

// Fills in the defaults and checks the options: false with a message naming the option
// when they cannot give a usable test.
//   beam:  30 points, 1 input, 2049 lines, 560 Hz (7 modes, 10 … 490 Hz); OMA 180 Hz
//   plate: 60 points (10 × 6), 2 inputs, 1025 lines, 180 Hz (8 modes with three close
//          pairs, 25 … 164 Hz); OMA 180 Hz, 3 groups
//   cantilever: 30 points, 1 input, 2049 lines, 400 Hz (6 modes, 4 … 340 Hz); OMA 180 Hz.
//          Its default band starts at 10 Hz, above the first mode, which acts from below
//          (the whole range when no mode lies between 10 Hz and maxFrequency).
//   beam and plate: the default band is the whole range 0 … maxFrequency
//   freeplate: 42 points (7 × 6), 1 input, 2049 lines, 1000 Hz, 30 flexible modes in the
//          band (see free_plate.h); its default band starts at 0.8 times the lowest flexible
//          frequency, above the three rigid-body modes on the supports
//   OMA: 513 lines (fixed by the half spectra), 256 blocks (131072 samples at 2·maxFrequency)
//   h1: shaker 30 averages, hammer 5 hits per point; the hammer's window chosen when
//          windowDecay is kAutomaticWindow
bool planSimulation(const SimulationOptions& options, SimulationPlan& plan, std::string& error);

// The modes of the plan inside the band 0 < f < maxFrequency.
std::vector<StructureMode> bandModes(const SimulationPlan& plan);

// The peak of each band mode's own response in an FRF record of response point and input
// (from 0), over the lines: see SimulatedRecord::peaks.
std::vector<double> frfModePeaks(const SimulationPlan& plan, int point, int input);

// A band mode counts as above the noise of an estimated test when its peak stands at least
// this many times above the estimate's error near it in its best record.
inline constexpr double kAboveNoiseRatio = 3.0;

// The half width (Hz) of the lines near a mode over which the estimate's error is taken:
// eight lines or the mode's half-power bandwidth 2ζf, whichever is wider.
double nearLines(const StructureMode& mode, double lineStep);

enum class SimulationResult { written, unusableArguments, writeFailed };

// Plans the test and writes it into outdir (created when missing). Files of an earlier test
// of the same name (every "<name>#…" file in outdir) are removed first, so no stale FRF,
// half-spectrum, groups or result file mixes with the new test. error receives the message
// of a result other than written.
SimulationResult simulateTest(const SimulationOptions& options, const std::string& outdir,
                              std::string& error);

}  // namespace zor
