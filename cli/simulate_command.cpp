#include "cli/simulate_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cli/command_options.h"
#include "simulation/simulate.h"

namespace zor {
namespace {

// The command line's values, and the options whose presence (not only value) matters.
struct SimulateArguments {
  std::string structure, outdir, response = "2";
  int points = 0, inputs = 0, lines = 0, blocks = 0, groups = 0, sampleType = 3;
  double maxFrequency = 0, damping = 0.015, dampingSpread = 0, noise = 0, window = 0;
  std::uint64_t seed = 1, structureSeed = 1;
  bool oma = false;
  bool bandModesOnly = false;
  std::string estimate = "exact", excitation = "shaker";
  int shakers = 0, averages = 0, modeCount = 0;
  double overlap = 0.5, forceNoise = 0;
  CLI::Option *pointsGiven = nullptr, *inputsGiven = nullptr, *linesGiven = nullptr,
              *maxFrequencyGiven = nullptr, *windowGiven = nullptr, *sampleTypeGiven = nullptr,
              *blocksGiven = nullptr, *groupsGiven = nullptr, *dampingGiven = nullptr,
              *excitationGiven = nullptr, *shakersGiven = nullptr, *averagesGiven = nullptr,
              *overlapGiven = nullptr, *forceNoiseGiven = nullptr, *modeCountGiven = nullptr,
              *structureSeedGiven = nullptr;
};

void defineSimulateOptions(CLI::App& command, SimulateArguments& a) {
  command
      .add_option("structure", a.structure,
                  "beam, plate, cantilever or freeplate (the dense free-free plate)")
      ->required()
      ->check(CLI::IsMember({"beam", "plate", "cantilever", "freeplate"}));
  command.add_option("outdir", a.outdir, "Folder of the test (created when missing)")->required();
  a.pointsGiven = command.add_option(
      "--points", a.points,
      "Measured points (beam and cantilever 30, plate 60 = 10 x 6, freeplate 42 = 7 x 6)");
  a.inputsGiven = command.add_option(
      "--inputs", a.inputs,
      "Inputs, or reference sensors with --oma (beam and cantilever 1, plate 2)");
  a.linesGiven = command.add_option(
      "--lines", a.lines,
      "Spectral lines 512*k+1, k a power of two (beam and cantilever 2049, plate 1025)");
  a.maxFrequencyGiven = command.add_option(
      "--max-frequency", a.maxFrequency,
      "Top of the band in Hz (beam 560, cantilever 400, plate 180, freeplate 1000; 180 with "
      "--oma). The "
      "cantilever's first mode, 4 Hz, lies below its default band, which starts at 10 Hz");
  a.dampingGiven = command.add_option(
      "--damping", a.damping,
      "Damping ratio of every mode (0.015; the freeplate's damping is designed)");
  command.add_option(
      "--damping-spread", a.dampingSpread,
      "Non-proportional damping, FRF tests only: each mode's shape turns through a smooth "
      "phase field that differs by this many radians (0 ... pi) along the structure, and the "
      "damping ratios of successive modes become --damping times exp(+spread/2) and "
      "exp(-spread/2) in turn; the FRFs are the exact pole-residue sums of these complex "
      "modes (0)");
  command.add_option("--noise", a.noise,
                     "White noise (complex in FRFs) whose RMS is this fraction of each "
                     "record's RMS; truth.json states each record's noise (0)");
  command.add_option("--seed", a.seed, "Seed of the noise and the forces (1)");
  a.windowGiven = command.add_option(
      "--window", a.window,
      "Exponential-window decay rate in 1/s (0; a hammer test chooses one when not given)");
  command.add_option("--response", a.response, "0/displacement, 1/velocity or 2/acceleration (2)");
  command.add_flag("--oma", a.oma, "Time series in measurement groups instead of FRFs");
  command.add_flag("--band-modes-only", a.bandModesOnly,
                   "Leave out the modes above the band (their residual contribution)");
  a.sampleTypeGiven = command.add_option("--sample-type", a.sampleType,
                                         "With --oma: 1 int16, 2 int32, 3 float32, 4 float64 (3)");
  a.blocksGiven = command.add_option("--blocks", a.blocks,
                                     "With --oma: record length in blocks of 512 samples (256)");
  a.groupsGiven = command.add_option("--groups", a.groups,
                                     "With --oma and several references: measurement groups (3)");
  command
      .add_option("--estimate", a.estimate,
                  "FRFs exact (pole-residue sums) or h1: estimated from simulated time records "
                  "with the H1 estimator (exact)")
      ->check(CLI::IsMember({"exact", "h1"}));
  a.excitationGiven =
      command
          .add_option("--excitation", a.excitation,
                      "With --estimate h1: shaker (band-limited random at the references) or "
                      "hammer (roving hammer, --inputs reference accelerometers) (shaker)")
          ->check(CLI::IsMember({"shaker", "hammer"}));
  a.shakersGiven = command.add_option(
      "--shakers", a.shakers,
      "With --estimate h1: uncorrelated shakers, the test's inputs (same as --inputs)");
  a.averagesGiven = command.add_option(
      "--averages", a.averages,
      "With --estimate h1: Hanning blocks averaged (shaker, 30) or hits per point (hammer, 5)");
  a.overlapGiven = command.add_option("--overlap", a.overlap,
                                      "With --estimate h1 and shakers: block overlap (0.5)");
  a.forceNoiseGiven = command.add_option(
      "--force-noise", a.forceNoise,
      "With --estimate h1: noise on the measured force, a fraction of its RMS (0)");
  a.modeCountGiven = command.add_option("--modes", a.modeCount,
                                        "freeplate: flexible modes below --max-frequency (30)");
  a.structureSeedGiven = command.add_option(
      "--structure-seed", a.structureSeed,
      "freeplate: seed of its design (close groups, damping, supports; default --seed)");
}

bool given(const CLI::Option* option) { return option->count() > 0; }

// The simulator's options from the arguments; the response kind is set by the check below.
SimulationOptions simulationOptions(const SimulateArguments& a) {
  SimulationOptions options;
  options.structure = a.structure == "plate"        ? SimulatedStructure::plate
                      : a.structure == "cantilever" ? SimulatedStructure::cantilever
                      : a.structure == "freeplate"  ? SimulatedStructure::freeplate
                                                    : SimulatedStructure::beam;
  options.estimate = a.estimate == "h1" ? FrfEstimate::h1 : FrfEstimate::exact;
  options.excitation = a.excitation == "hammer" ? LabExcitation::hammer : LabExcitation::shaker;
  if (given(a.shakersGiven)) options.inputs = a.shakers;
  if (given(a.averagesGiven)) options.averages = a.averages;
  options.overlap = a.overlap;
  options.forceNoise = a.forceNoise;
  if (given(a.modeCountGiven)) options.bandModes = a.modeCount;
  if (given(a.structureSeedGiven)) options.structureSeed = a.structureSeed;
  if (given(a.pointsGiven)) options.points = a.points;
  if (given(a.inputsGiven)) options.inputs = a.inputs;
  if (given(a.linesGiven)) options.lines = a.lines;
  if (given(a.maxFrequencyGiven)) options.maxFrequency = a.maxFrequency;
  if (given(a.blocksGiven)) options.blocks = a.blocks;
  if (given(a.groupsGiven)) options.groups = a.groups;
  options.damping = a.damping;
  options.dampingSpread = a.dampingSpread;
  options.noise = a.noise;
  options.seed = a.seed;
  // A hammer test without --window chooses its window.
  const bool hammer = options.estimate == FrfEstimate::h1 &&
                      options.excitation == LabExcitation::hammer;
  options.windowDecay = hammer && !given(a.windowGiven) ? kAutomaticWindow : a.window;
  options.oma = a.oma;
  options.modesAboveBand = !a.bandModesOnly;
  options.sampleType = a.sampleType;
  return options;
}

// The response kind into options, and the options that do not apply to the way chosen: the
// message, or empty.
std::string checkArguments(const SimulateArguments& a, SimulationOptions& options) {
  if (!parseResponseKind(a.response, options.responseKind))
    return "--response " + a.response + ": must be 0, 1, 2, displacement, velocity or acceleration";
  if (!a.oma && (given(a.sampleTypeGiven) || given(a.blocksGiven) || given(a.groupsGiven)))
    return "--sample-type, --blocks and --groups apply to time-series tests (--oma) only";
  if (a.oma && given(a.linesGiven) && a.lines != kOmaLines)
    return "--lines applies to FRF tests only: half spectra always have 513 lines";
  if (a.oma && given(a.windowGiven) && a.window != 0)
    return "--window applies to FRF tests only: time series carry no exponential window";
  const bool hammer = options.excitation == LabExcitation::hammer;
  if (options.estimate != FrfEstimate::h1 &&
      (given(a.excitationGiven) || given(a.shakersGiven) || given(a.averagesGiven) ||
       given(a.overlapGiven) || given(a.forceNoiseGiven)))
    return "--excitation, --shakers, --averages, --overlap and --force-noise apply to estimated "
           "FRFs (--estimate h1) only";
  if (given(a.shakersGiven) && hammer)
    return "--shakers: a hammer test has no shakers (--inputs gives its reference "
           "accelerometers)";
  if (given(a.shakersGiven) && given(a.inputsGiven) && a.inputs != a.shakers)
    return "--shakers and --inputs disagree: give one of them";
  if (options.structure != SimulatedStructure::freeplate &&
      (given(a.modeCountGiven) || given(a.structureSeedGiven)))
    return "--modes and --structure-seed apply to the freeplate only";
  if (options.structure == SimulatedStructure::freeplate && given(a.dampingGiven))
    return "--damping: the freeplate's damping ratios are part of its design (0.2 … 5 %)";
  return {};
}

// "Wrote the FRF test OUTDIR/beam.ini: …", with the modes of the default band when it does
// not start at 0 Hz.
void printWrittenTest(const SimulationOptions& options, const std::string& outdir) {
  SimulationPlan plan;
  std::string error;
  planSimulation(options, plan, error);
  std::printf("Wrote the %s test %s/%s.ini: %d points, %zu %s, %zu modes below %g Hz",
              options.oma ? "time-series" : "FRF", outdir.c_str(), plan.name.c_str(),
              plan.model.pointCount, plan.references.size(),
              options.oma ? "reference(s)" : "input(s)", bandModes(plan).size(),
              *plan.options.maxFrequency);
  if (plan.defaultBandLow > 0) {
    const auto inBand = std::count_if(plan.model.modes.begin(), plan.model.modes.end(),
                                      [&](const StructureMode& mode) {
                                        return mode.frequency >= plan.defaultBandLow &&
                                               mode.frequency < *plan.options.maxFrequency;
                                      });
    std::printf(" (%zu in the default band %g … %g Hz)", static_cast<size_t>(inBand),
                plan.defaultBandLow, *plan.options.maxFrequency);
  }
  std::printf("\n");
}

// Runs the simulation of the arguments: the exit status.
int runSimulate(const SimulateArguments& a) {
  SimulationOptions options = simulationOptions(a);
  std::string error = checkArguments(a, options);
  if (!error.empty()) {
    std::fprintf(stderr, "zor simulate: %s\n", error.c_str());
    return 2;
  }
  SimulationResult result = SimulationResult::writeFailed;
  try {
    result = simulateTest(options, a.outdir, error);
  } catch (const std::exception& failure) {
    error = std::string("simulation stopped: ") + failure.what();
  }
  if (result != SimulationResult::written) {
    std::fprintf(stderr, "zor simulate: %s\n", error.c_str());
    return result == SimulationResult::unusableArguments ? 2 : 1;
  }
  printWrittenTest(options, a.outdir);
  return 0;
}

}  // namespace

void addSimulateCommand(CLI::App& app, int& status) {
  auto arguments = std::make_shared<SimulateArguments>();
  CLI::App* command = app.add_subcommand(
      "simulate", "Write a simulated test of a structure whose modes are known exactly");
  defineSimulateOptions(*command, *arguments);
  command->callback([arguments, &status] { status = runSimulate(*arguments); });
}

}  // namespace zor
