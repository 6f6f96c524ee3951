#include "cli/simulate_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cli/command_options.h"
#include "simulation/simulate.h"

namespace zor {

void addSimulateCommand(CLI::App& app, int& status) {
  struct Arguments {
    std::string structure, outdir, response = "2";
    int points = 0, inputs = 0, lines = 0, blocks = 0, groups = 0, sampleType = 3;
    double maxFrequency = 0, damping = 0.015, dampingSpread = 0, noise = 0, window = 0;
    std::uint64_t seed = 1, structureSeed = 1;
    bool oma = false;
    bool bandModesOnly = false;
    std::string estimate = "exact", excitation = "shaker";
    int shakers = 0, averages = 0, bandModes = 0;
    double overlap = 0.5, forceNoise = 0;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand(
      "simulate", "Write a simulated test of a structure whose modes are known exactly");
  command->add_option("structure", arguments->structure,
                      "beam, plate, cantilever or freeplate (the dense free-free plate)")
      ->required()
      ->check(CLI::IsMember({"beam", "plate", "cantilever", "freeplate"}));
  command->add_option("outdir", arguments->outdir, "Folder of the test (created when missing)")
      ->required();
  auto* points = command->add_option(
      "--points", arguments->points,
      "Measured points (beam and cantilever 30, plate 60 = 10 x 6, freeplate 42 = 7 x 6)");
  auto* inputs = command->add_option(
      "--inputs", arguments->inputs,
      "Inputs, or reference sensors with --oma (beam and cantilever 1, plate 2)");
  auto* lines = command->add_option(
      "--lines", arguments->lines,
      "Spectral lines 512*k+1, k a power of two (beam and cantilever 2049, plate 1025)");
  auto* maxFrequency = command->add_option(
      "--max-frequency", arguments->maxFrequency,
      "Top of the band in Hz (beam 560, cantilever 400, plate 180, freeplate 1000; 180 with "
      "--oma). The "
      "cantilever's first mode, 4 Hz, lies below its default band, which starts at 10 Hz");
  auto* damping = command->add_option(
      "--damping", arguments->damping,
      "Damping ratio of every mode (0.015; the freeplate's damping is designed)");
  command->add_option(
      "--damping-spread", arguments->dampingSpread,
      "Non-proportional damping, FRF tests only: each mode's shape turns through a smooth "
      "phase field that differs by this many radians (0 ... pi) along the structure, and the "
      "damping ratios of successive modes become --damping times exp(+spread/2) and "
      "exp(-spread/2) in turn; the FRFs are the exact pole-residue sums of these complex "
      "modes (0)");
  command->add_option("--noise", arguments->noise,
                      "White noise (complex in FRFs) whose RMS is this fraction of each "
                      "record's RMS; truth.json states each record's noise (0)");
  command->add_option("--seed", arguments->seed, "Seed of the noise and the forces (1)");
  auto* window = command->add_option("--window", arguments->window,
                                     "Exponential-window decay rate in 1/s (0)");
  command->add_option("--response", arguments->response,
                      "0/displacement, 1/velocity or 2/acceleration (2)");
  command->add_flag("--oma", arguments->oma, "Time series in measurement groups instead of FRFs");
  command->add_flag("--band-modes-only", arguments->bandModesOnly,
                    "Leave out the modes above the band (their residual contribution)");
  auto* sampleType = command->add_option("--sample-type", arguments->sampleType,
                                         "With --oma: 1 int16, 2 int32, 3 float32, 4 float64 (3)");
  auto* blocks = command->add_option("--blocks", arguments->blocks,
                                     "With --oma: record length in blocks of 512 samples (256)");
  auto* groups = command->add_option("--groups", arguments->groups,
                                     "With --oma and several references: measurement groups (3)");
  command
      ->add_option("--estimate", arguments->estimate,
                   "FRFs exact (pole-residue sums) or h1: estimated from simulated time records "
                   "with the H1 estimator (exact)")
      ->check(CLI::IsMember({"exact", "h1"}));
  auto* excitation =
      command
          ->add_option("--excitation", arguments->excitation,
                       "With --estimate h1: shaker (band-limited random at the references) or "
                       "hammer (roving hammer, --inputs reference accelerometers) (shaker)")
          ->check(CLI::IsMember({"shaker", "hammer"}));
  auto* shakers = command->add_option(
      "--shakers", arguments->shakers,
      "With --estimate h1: uncorrelated shakers, the test's inputs (same as --inputs)");
  auto* averages = command->add_option(
      "--averages", arguments->averages,
      "With --estimate h1: Hanning blocks averaged (shaker, 30) or hits per point (hammer, 5)");
  auto* overlap = command->add_option("--overlap", arguments->overlap,
                                      "With --estimate h1 and shakers: block overlap (0.5)");
  auto* forceNoise = command->add_option(
      "--force-noise", arguments->forceNoise,
      "With --estimate h1: noise on the measured force, a fraction of its RMS (0)");
  auto* modeCount = command->add_option(
      "--modes", arguments->bandModes, "freeplate: flexible modes below --max-frequency (30)");
  auto* structureSeed = command->add_option(
      "--structure-seed", arguments->structureSeed,
      "freeplate: seed of its design (close groups, damping, supports; default --seed)");

  command->callback([=, &status] {
    const Arguments& a = *arguments;
    SimulationOptions options;
    options.structure = a.structure == "plate"        ? SimulatedStructure::plate
                        : a.structure == "cantilever" ? SimulatedStructure::cantilever
                        : a.structure == "freeplate"  ? SimulatedStructure::freeplate
                                                      : SimulatedStructure::beam;
    options.estimate = a.estimate == "h1" ? FrfEstimate::h1 : FrfEstimate::exact;
    options.excitation = a.excitation == "hammer" ? LabExcitation::hammer : LabExcitation::shaker;
    if (shakers->count() > 0) options.inputs = a.shakers;
    if (averages->count() > 0) options.averages = a.averages;
    options.overlap = a.overlap;
    options.forceNoise = a.forceNoise;
    if (modeCount->count() > 0) options.bandModes = a.bandModes;
    if (structureSeed->count() > 0) options.structureSeed = a.structureSeed;
    const bool hammer = options.excitation == LabExcitation::hammer;
    if (points->count() > 0) options.points = a.points;
    if (inputs->count() > 0) options.inputs = a.inputs;
    if (lines->count() > 0) options.lines = a.lines;
    if (maxFrequency->count() > 0) options.maxFrequency = a.maxFrequency;
    if (blocks->count() > 0) options.blocks = a.blocks;
    if (groups->count() > 0) options.groups = a.groups;
    options.damping = a.damping;
    options.dampingSpread = a.dampingSpread;
    options.noise = a.noise;
    options.seed = a.seed;
    options.windowDecay =
        hammer && options.estimate == FrfEstimate::h1 && window->count() == 0 ? kAutomaticWindow
                                                                              : a.window;
    options.oma = a.oma;
    options.modesAboveBand = !a.bandModesOnly;
    options.sampleType = a.sampleType;

    std::string error;
    if (!parseResponseKind(a.response, options.responseKind)) {
      error =
          "--response " + a.response + ": must be 0, 1, 2, displacement, velocity or acceleration";
    } else if (!a.oma && (sampleType->count() > 0 || blocks->count() > 0 || groups->count() > 0)) {
      error = "--sample-type, --blocks and --groups apply to time-series tests (--oma) only";
    } else if (a.oma && lines->count() > 0 && a.lines != kOmaLines) {
      error = "--lines applies to FRF tests only: half spectra always have 513 lines";
    } else if (a.oma && window->count() > 0 && a.window != 0) {
      error = "--window applies to FRF tests only: time series carry no exponential window";
    } else if (options.estimate != FrfEstimate::h1 &&
               (excitation->count() > 0 || shakers->count() > 0 || averages->count() > 0 ||
                overlap->count() > 0 || forceNoise->count() > 0)) {
      error =
          "--excitation, --shakers, --averages, --overlap and --force-noise apply to estimated "
          "FRFs (--estimate h1) only";
    } else if (shakers->count() > 0 && (hammer || (inputs->count() > 0 && a.inputs != a.shakers))) {
      error = hammer ? "--shakers: a hammer test has no shakers (--inputs gives its reference "
                       "accelerometers)"
                     : "--shakers and --inputs disagree: give one of them";
    } else if (options.structure != SimulatedStructure::freeplate &&
               (modeCount->count() > 0 || structureSeed->count() > 0)) {
      error = "--modes and --structure-seed apply to the freeplate only";
    } else if (options.structure == SimulatedStructure::freeplate && damping->count() > 0) {
      error = "--damping: the freeplate's damping ratios are part of its design (0.2 … 5 %)";
    }
    if (!error.empty()) {
      std::fprintf(stderr, "zor simulate: %s\n", error.c_str());
      status = 2;
      return;
    }

    SimulationResult result = SimulationResult::writeFailed;
    try {
      result = simulateTest(options, a.outdir, error);
    } catch (const std::exception& failure) {
      error = std::string("simulation stopped: ") + failure.what();
    }
    if (result != SimulationResult::written) {
      std::fprintf(stderr, "zor simulate: %s\n", error.c_str());
      status = result == SimulationResult::unusableArguments ? 2 : 1;
      return;
    }
    SimulationPlan plan;
    planSimulation(options, plan, error);
    std::printf("Wrote the %s test %s/%s.ini: %d points, %zu %s, %zu modes below %g Hz",
                options.oma ? "time-series" : "FRF", a.outdir.c_str(), plan.name.c_str(),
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
    status = 0;
  });
}


}  // namespace zor
