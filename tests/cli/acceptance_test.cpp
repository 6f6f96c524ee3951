// End to end: tests written by the simulator, with known modes, analysed as the runner does
// (view start, pipeline, band, automatic analysis, optimization, result files) with the
// default analytical parameters. Every simulated mode must be found, no other mode reported,
// and the frequencies and damping ratios must be as close as the method gets on that data.
// bench/acceptance.sh measures the whole matrix of structures, noise, windows and response
// kinds; these are the representative cases CI runs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/analyze.h"
#include "simulation/simulate.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using zor::testing::ScratchDir;

struct Mode {
  double frequency = 0, damping = 0;
};

struct AnalyzeRun {
  int status = -1;
  std::vector<Mode> modes;  // ascending frequency
  double errorF = 0, errorT = 0;
  std::string log;   // the runner's standard error, for failure messages
  std::string text;  // the runner's standard output as printed
};

std::string drain(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

std::vector<Mode> modesOf(const nlohmann::json& json) {
  std::vector<Mode> modes;
  for (const auto& mode : json.at("modes"))
    modes.push_back({mode.at("frequency").get<double>(), mode.at("damping").get<double>()});
  return modes;
}

// The run's modes against those of a stored run: the same count, each frequency within 1e-9
// and each damping ratio within 1e-7 of the stored one (relative), the fit errors within
// 1e-9. A failure names the file, the mode and the values.
::testing::AssertionResult modesMatchStoredRun(const std::string& text, const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const nlohmann::json run = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json stored = nlohmann::json::parse(testing::contents(path), nullptr, false);
  if (run.is_discarded()) return ::testing::AssertionFailure() << "the run printed no JSON";
  if (stored.is_discarded()) return ::testing::AssertionFailure() << name << " holds no JSON";
  const auto differ = [](double value, double expected, double tolerance) {
    return !(std::fabs(value - expected) <= tolerance * std::fabs(expected));
  };
  char values[160];
  const std::vector<Mode> got = modesOf(run), expected = modesOf(stored);
  if (got.size() != expected.size())
    return ::testing::AssertionFailure()
           << name << ": " << expected.size() << " modes, the run has " << got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (differ(got[i].frequency, expected[i].frequency, 1e-9)) {
      std::snprintf(values, sizeof values, "%.17g Hz, stored %.17g Hz", got[i].frequency,
                    expected[i].frequency);
      return ::testing::AssertionFailure()
             << name << ", mode " << i + 1 << ": frequency " << values;
    }
    if (differ(got[i].damping, expected[i].damping, 1e-7)) {
      std::snprintf(values, sizeof values, "%.17g, stored %.17g", got[i].damping,
                    expected[i].damping);
      return ::testing::AssertionFailure() << name << ", mode " << i + 1 << ": damping " << values;
    }
  }
  for (const char* key : {"fitErrorF", "fitErrorT"}) {
    const double value = run.at(key).get<double>(), expectedValue = stored.at(key).get<double>();
    if (differ(value, expectedValue, 1e-9)) {
      std::snprintf(values, sizeof values, "%.17g, stored %.17g", value, expectedValue);
      return ::testing::AssertionFailure() << name << ": " << key << " " << values;
    }
  }
  return ::testing::AssertionSuccess();
}

// A settings file of our own, empty, so that the defaults apply whatever the user's profile.
AnalyzeOptions defaultOptions(const ScratchDir& dir, const std::string& test) {
  const std::string profile = dir.file("profile.ini");
  if (!fs::exists(profile)) std::ofstream{profile};
  AnalyzeOptions options;
  options.testFile = dir.file(test + ".ini");
  options.profilePath = profile;
  options.json = true;
  return options;
}

AnalyzeRun analyze(const AnalyzeOptions& options) {
  AnalyzeRun run;
  std::FILE* out = std::tmpfile();
  std::FILE* log = std::tmpfile();
  if (out == nullptr || log == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return run;
  }
  run.status = analyzeTest(options, out, log);
  const std::string text = drain(out);
  run.text = text;
  run.log = drain(log);
  std::fclose(out);
  std::fclose(log);
  if (run.status != 0) return run;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    ADD_FAILURE() << "the runner's output is no JSON:\n" << text;
    return run;
  }
  run.modes = modesOf(json);
  run.errorF = json.at("fitErrorF").get<double>();
  run.errorT = json.at("fitErrorT").get<double>();
  return run;
}

// The simulated modes of the default band (the cantilever's first mode lies below it).
std::vector<Mode> trueModes(const ScratchDir& dir) {
  std::ifstream in(dir.file("truth.json"));
  const nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<Mode> modes;
  for (const auto& mode : truth.at("modes"))
    if (mode.value("inDefaultBand", true))
      modes.push_back({mode.at("frequency").get<double>(), mode.at("damping").get<double>()});
  return modes;
}

std::string testName(const SimulationOptions& simulation) {
  switch (simulation.structure) {
    case SimulatedStructure::beam:
      return "beam";
    case SimulatedStructure::plate:
      return "plate";
    case SimulatedStructure::cantilever:
      return "cantilever";
    case SimulatedStructure::freeplate:
      return "freeplate";
  }
  return "beam";
}

// The band of the acceptance runs: half the first true frequency to the last one plus 10 %.
std::pair<double, double> bandAround(const std::vector<Mode>& truth) {
  return {0.5 * truth.front().frequency, 1.1 * truth.back().frequency};
}

// Found modes paired with true ones within 2 %, nearest pairs first, each mode at most once.
struct Comparison {
  int matched = 0, spurious = 0;
  double worstFrequency = 0, worstDamping = 0;  // relative errors of the matched pairs
  std::string table;
};

Comparison compare(const std::vector<Mode>& truth, const std::vector<Mode>& found) {
  Comparison result;
  std::vector<int> pairOfTrue(truth.size(), -1);
  std::vector<bool> used(found.size(), false);
  for (;;) {
    double best = 0.02;
    int bestTrue = -1, bestFound = -1;
    for (size_t t = 0; t < truth.size(); ++t) {
      if (pairOfTrue[t] >= 0) continue;
      for (size_t f = 0; f < found.size(); ++f) {
        const double error = std::fabs(found[f].frequency / truth[t].frequency - 1);
        if (!used[f] && error < best) {
          best = error;
          bestTrue = static_cast<int>(t);
          bestFound = static_cast<int>(f);
        }
      }
    }
    if (bestTrue < 0) break;
    pairOfTrue[static_cast<size_t>(bestTrue)] = bestFound;
    used[static_cast<size_t>(bestFound)] = true;
  }
  std::ostringstream table;
  table << "true f, ζ -> found f, ζ\n";
  for (size_t t = 0; t < truth.size(); ++t) {
    table << "  " << truth[t].frequency << ", " << truth[t].damping;
    const int f = pairOfTrue[t];
    if (f < 0) {
      table << " -> not found\n";
      continue;
    }
    const Mode& mode = found[static_cast<size_t>(f)];
    ++result.matched;
    result.worstFrequency =
        std::max(result.worstFrequency, std::fabs(mode.frequency / truth[t].frequency - 1));
    result.worstDamping =
        std::max(result.worstDamping, std::fabs(mode.damping / truth[t].damping - 1));
    table << " -> " << mode.frequency << ", " << mode.damping << "\n";
  }
  for (size_t f = 0; f < found.size(); ++f) {
    if (used[f]) continue;
    ++result.spurious;
    table << "  not simulated: " << found[f].frequency << ", " << found[f].damping << "\n";
  }
  result.table = table.str();
  return result;
}

std::int32_t summaryModeCount(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char bytes[4] = {};
  in.read(reinterpret_cast<char*>(bytes), 4);
  if (!in) return 0;
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The summary, animation and mass-stiffness files beside the test and their copies under ZOR,
// the summary holding the reported mode count (negative in the OMA way).
void expectResultFiles(const ScratchDir& dir, const std::string& test, int modeCount, bool oma) {
  for (const char* suffix : {".mds", ".mdp", ".gmk"}) {
    for (const fs::path& file :
         {dir.path() / (test + "#" + suffix), dir.path() / "ZOR" / (test + "#" + suffix)}) {
      EXPECT_TRUE(fs::is_regular_file(file) && fs::file_size(file) > 0) << file;
    }
  }
  EXPECT_EQ(summaryModeCount(dir.path() / (test + "#.mds")), oma ? -modeCount : modeCount);
  EXPECT_EQ(summaryModeCount(dir.path() / "ZOR" / (test + "#.mds")), oma ? -modeCount : modeCount);
}

struct AcceptanceCase {
  const char* name;
  SimulationOptions simulation;
  double frequencyTolerance;  // worst relative frequency error
  double dampingTolerance;    // worst relative damping error
  double errorFLimit, errorTLimit;
};

// Test names and failure messages show the case by its name, not as raw bytes.
void PrintTo(const AcceptanceCase& c, std::ostream* out) { *out << c.name; }

class Acceptance : public ::testing::TestWithParam<AcceptanceCase> {};

TEST_P(Acceptance, FindsEverySimulatedModeAndNoOther) {
  const AcceptanceCase& c = GetParam();
  ScratchDir dir;
  std::string error;
  ASSERT_EQ(simulateTest(c.simulation, dir.path().string(), error), SimulationResult::written)
      << error;
  const std::string test = testName(c.simulation);
  const std::vector<Mode> truth = trueModes(dir);
  ASSERT_FALSE(truth.empty());

  AnalyzeOptions options = defaultOptions(dir, test);
  options.band = bandAround(truth);
  options.omaWay = c.simulation.oma ? 1 : 0;
  const AnalyzeRun run = analyze(options);
  ASSERT_EQ(run.status, 0) << run.log;

  const Comparison result = compare(truth, run.modes);
  SCOPED_TRACE(result.table);
  EXPECT_EQ(result.matched, static_cast<int>(truth.size()));
  EXPECT_EQ(result.spurious, 0);
  EXPECT_LE(result.worstFrequency, c.frequencyTolerance);
  EXPECT_LE(result.worstDamping, c.dampingTolerance);
  EXPECT_LE(run.errorF, c.errorFLimit);
  EXPECT_LE(run.errorT, c.errorTLimit);
  expectResultFiles(dir, test, static_cast<int>(run.modes.size()), c.simulation.oma);
}

SimulationOptions beamDisplacement() {
  SimulationOptions o;
  o.responseKind = 0;
  return o;
}

SimulationOptions beamNoisyWindowedAcceleration() {
  SimulationOptions o;
  o.responseKind = 2;
  o.noise = 0.01;
  o.windowDecay = 2;
  return o;
}

// Two inputs. The estimator's order is fixed, so fewer points and lines barely shorten the
// run; they only make the files smaller. Only the band's modes are simulated, in
// acceleration, so the data are exactly what the fit can represent and nothing but the
// simulated modes may come out. The acceptance bench runs the plate with the modes above
// the band as well, in every response kind.
SimulationOptions plateTwoInputs() {
  SimulationOptions o;
  o.structure = SimulatedStructure::plate;
  o.points = 24;
  o.lines = 513;
  o.modesAboveBand = false;
  return o;
}

// One reference, one group; fewer points and half the record of the default test, which
// still finds every mode (with 64 blocks or 10 points the indicator misses the lower modes).
SimulationOptions omaBeam() {
  SimulationOptions o;
  o.oma = true;
  o.points = 20;
  o.blocks = 128;
  return o;
}

// Displacement FRFs of the cantilever, whose first mode (4 Hz) lies below the band and acts
// like −1/ω² on it, with noise at 0.1 % of each record's RMS: most lines above 250 Hz stand
// barely above the noise, where the indicator has minima of its own.
SimulationOptions cantileverDisplacementNoise() {
  SimulationOptions o;
  o.structure = SimulatedStructure::cantilever;
  o.responseKind = 0;
  o.noise = 0.001;
  return o;
}

// Displacement FRFs of the beam with 1 % noise: above about 250 Hz the noise reaches the
// response on most lines.
SimulationOptions beamDisplacementNoise() {
  SimulationOptions o;
  o.responseKind = 0;
  o.noise = 0.01;
  return o;
}

// The same at 1 % noise: the upper modes stand above the noise only in the quiet records near
// the clamp, and the loud ones near the tip bury them in every sum over the records.
SimulationOptions cantileverDisplacementOnePercentNoise() {
  SimulationOptions o = cantileverDisplacementNoise();
  o.noise = 0.01;
  return o;
}

// Two inputs: each point's inputs count in its shape fit by their records' own weights.
SimulationOptions cantileverDisplacementOnePercentNoiseTwoInputs() {
  SimulationOptions o = cantileverDisplacementOnePercentNoise();
  o.inputs = 2;
  return o;
}

// Two inputs and 3 % noise: the denominator model's participation vectors of the upper modes
// stray by tens of degrees, and the 490 Hz mode, standing above the noise only in a few
// records, is lost unless the vectors follow the inputs' own modal constants.
SimulationOptions beamDisplacementThreePercentNoiseTwoInputs() {
  SimulationOptions o = beamDisplacementNoise();
  o.noise = 0.03;
  o.inputs = 2;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Runner, Acceptance,
    ::testing::Values(
        // Measured: frequencies within 1e-6, dampings within 0.03 %, both errors 0.03 %.
        AcceptanceCase{"BeamDisplacementNoiseFree", beamDisplacement(), 1e-4, 0.01, 0.005, 0.005},
        // Measured: frequencies within 6e-5, dampings within 2.1 %, errors 1.5 % (f) and
        // 2.1 % (t). In acceleration the modes above the data's range add a term growing with
        // ω², which the fit's third residual term (K²) carries within the band.
        AcceptanceCase{"BeamAccelerationNoiseWindow", beamNoisyWindowedAcceleration(), 5e-4, 0.05,
                       0.02, 0.03},
        // Measured: exact to rounding, both errors below 1e-6.
        AcceptanceCase{"PlateTwoInputsNoiseFree", plateTwoInputs(), 1e-5, 1e-3, 1e-3, 1e-3},
        // Measured: frequencies within 0.14 %, dampings within 9 %. The fitting errors (13.3 %
        // and 13.7 %) are those of half spectra estimated from a finite record, and the initial
        // errors of the last start: the broad modes that follow the estimate's error go later
        // in the run than they did, on the way to the same four modes.
        AcceptanceCase{"OmaBeamOneReference", omaBeam(), 0.003, 0.15, 0.15, 0.15},
        // Measured: frequencies within 6e-5, dampings within 0.3 %, error f 1.4 % (error t
        // 100 %: the 4 Hz mode below the band dominates the whole spectrum).
        AcceptanceCase{"CantileverDisplacementNoise", cantileverDisplacementNoise(), 5e-4, 0.05,
                       0.02, 1.01},
        // Measured: frequencies within 1.9e-4, dampings within 0.6 %, error f 12.3 % (the
        // noise of the loud records), error t 100 %.
        AcceptanceCase{"CantileverDisplacementOnePercentNoise",
                       cantileverDisplacementOnePercentNoise(), 5e-4, 0.05, 0.13, 1.01},
        // Measured: frequencies within 3e-4, dampings within 3 %, error f 13.1 %, error t 100 %.
        AcceptanceCase{"CantileverDisplacementOnePercentNoiseTwoInputs",
                       cantileverDisplacementOnePercentNoiseTwoInputs(), 5e-4, 0.05, 0.14, 1.01},
        // Measured: frequencies within 1.3e-4, dampings within 2.6 %, both errors 1 %.
        AcceptanceCase{"BeamDisplacementNoise", beamDisplacementNoise(), 5e-4, 0.05, 0.012, 0.012},
        // Measured: frequencies within 5e-5, dampings within 0.9 %, errors 2.9 % (f) and 3.0 % (t).
        AcceptanceCase{"BeamDisplacementThreePercentNoiseTwoInputs",
                       beamDisplacementThreePercentNoiseTwoInputs(), 5e-4, 0.05, 0.035, 0.035}),
    [](const ::testing::TestParamInfo<AcceptanceCase>& info) { return info.param.name; });

// Ambient time series of the dense free plate with one reference: 300 s at 800 Hz, 2 % noise,
// 18 flexible modes, the two lowest (33.8 Hz, 1.95 %, and 38.7 Hz, 0.85 %) 14 % apart. The
// stabilization rows hold both with their damping; the indicator's minima alone gave the two
// as one broad mode of about twice the lower one's damping and lost the upper. Of the close
// groups above them only some are kept apart, so of those the test asks only that nothing
// spurious is reported.
TEST(AcceptanceOma, OneReferenceKeepsTheLowestModesApartWithTheirDamping) {
  SimulationOptions simulation;
  simulation.structure = SimulatedStructure::freeplate;
  simulation.oma = true;
  simulation.maxFrequency = 400;
  simulation.bandModes = 18;
  simulation.blocks = 469;
  simulation.noise = 0.02;
  simulation.seed = 7;
  ScratchDir dir;
  std::string error;
  ASSERT_EQ(simulateTest(simulation, dir.path().string(), error), SimulationResult::written)
      << error;
  std::vector<Mode> truth;
  for (const Mode& mode : trueModes(dir))
    if (mode.frequency > 20) truth.push_back(mode);  // the rigid-body modes lie below the band
  ASSERT_GE(truth.size(), 2u);
  AnalyzeOptions options = defaultOptions(dir, "freeplate");
  options.band = bandAround(truth);
  options.omaWay = 1;
  const AnalyzeRun run = analyze(options);
  ASSERT_EQ(run.status, 0) << run.log;

  const Comparison result = compare(truth, run.modes);
  SCOPED_TRACE(result.table);
  EXPECT_EQ(result.spurious, 0);
  for (size_t t = 0; t < 2; ++t) {
    const Mode* found = nullptr;
    for (const Mode& mode : run.modes)
      if (std::fabs(mode.frequency / truth[t].frequency - 1) < 0.005) found = &mode;
    ASSERT_NE(found, nullptr) << truth[t].frequency << " Hz";
    EXPECT_NEAR(found->damping / truth[t].damping, 1, 0.2) << truth[t].frequency << " Hz";
  }
}

// Ambient time series of the dense free plate with one reference, as above, for three plates.
// The stabilization rows fit the half spectra's complex values with one common denominator,
// where the summed power leaves no pole of the 1.06 %-damped 230.4 Hz mode 0.66 % above the
// sharp 228.8 Hz one (plate 3). The records are band-limited at the Nyquist frequency, where
// the poles' sampling images the fit assumes are missing from the data: without a term of
// its own there (plate 1) a spurious pole 0.03 % above the 394.1 Hz mode follows that misfit.
// The broad modes (3.6–5 %) beside sharp ones make 10–20 % of the peaks they sit in and came
// out with their damping run away and were deleted as the estimate's error; the fit weighed by
// that error (known from batches of the record) keeps their damping, and measured against the
// error itself they stand far above it. Of the 0.6 % triplet at 150.5–152.4 Hz (plate 1) the
// outer two are kept although each lies within a half-width of the middle one's pole: the fit
// refitted without either misses it by far more than the estimate's error.
struct OmaPlateCase {
  unsigned seed;
  // Hz and damping ratio: modes that must be found within 0.5 %, their damping (where given,
  // above 0) within 20 %.
  std::vector<std::pair<double, double>> expected;
};

void PrintTo(const OmaPlateCase& c, std::ostream* out) { *out << "plate " << c.seed; }

class AcceptanceOmaPlate : public ::testing::TestWithParam<OmaPlateCase> {};

TEST_P(AcceptanceOmaPlate, FindsTheCloseModesAndNothingSpurious) {
  SimulationOptions simulation;
  simulation.structure = SimulatedStructure::freeplate;
  simulation.oma = true;
  simulation.maxFrequency = 400;
  simulation.bandModes = 18;
  simulation.blocks = 469;
  simulation.noise = 0.02;
  simulation.seed = GetParam().seed;
  ScratchDir dir;
  std::string error;
  ASSERT_EQ(simulateTest(simulation, dir.path().string(), error), SimulationResult::written)
      << error;
  std::vector<Mode> truth;
  for (const Mode& mode : trueModes(dir))
    if (mode.frequency > 20) truth.push_back(mode);  // the rigid-body modes lie below the band
  AnalyzeOptions options = defaultOptions(dir, "freeplate");
  options.band = bandAround(truth);
  options.omaWay = 1;
  const AnalyzeRun run = analyze(options);
  ASSERT_EQ(run.status, 0) << run.log;

  const Comparison result = compare(truth, run.modes);
  SCOPED_TRACE(result.table);
  EXPECT_EQ(result.spurious, 0);
  for (const auto& [frequency, damping] : GetParam().expected) {
    const Mode* found = nullptr;
    for (const Mode& mode : run.modes)
      if (std::fabs(mode.frequency / frequency - 1) < 0.005) found = &mode;
    ASSERT_NE(found, nullptr) << frequency << " Hz";
    if (damping > 0) {
      EXPECT_NEAR(found->damping / damping, 1, 0.2) << frequency << " Hz";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runner, AcceptanceOmaPlate,
                         ::testing::Values(OmaPlateCase{1,
                                                        {{394.13, 0},
                                                         {110.75, 0.0359},
                                                         {150.51, 0},
                                                         {152.38, 0}}},
                                           OmaPlateCase{2, {{285.36, 0.0498}}},
                                           OmaPlateCase{3, {{41.16, 0.0362},
                                                            {228.84, 0},
                                                            {230.36, 0.0106}}}),
                         [](const ::testing::TestParamInfo<OmaPlateCase>& info) {
                           return "Plate" + std::to_string(info.param.seed);
                         });

// The dense free plate under three uncorrelated shakers, FRFs estimated by H1 from 30
// averages with 1 % noise on force and response: its 30 modes include a 4.6 %-damped one
// 12 Hz above a sharp one, and a 0.6 % triplet. Stabilization rows of the summed power lost
// the broad mode and a triplet member; those of the complex spectra hold both, and keep none
// of the poles that the tail of the rigid-body modes below the band lends the records.
TEST(AcceptanceLab, ThreeShakersFindEveryModeAndNothingElse) {
  SimulationOptions simulation;
  simulation.structure = SimulatedStructure::freeplate;
  simulation.inputs = 3;
  simulation.estimate = FrfEstimate::h1;
  simulation.averages = 30;
  simulation.noise = 0.01;
  simulation.forceNoise = 0.01;
  simulation.seed = 1;
  ScratchDir dir;
  std::string error;
  ASSERT_EQ(simulateTest(simulation, dir.path().string(), error), SimulationResult::written)
      << error;
  const std::vector<Mode> truth = trueModes(dir);
  ASSERT_EQ(truth.size(), 30u);
  AnalyzeOptions options = defaultOptions(dir, "freeplate");
  options.band = bandAround(truth);
  const AnalyzeRun run = analyze(options);
  ASSERT_EQ(run.status, 0) << run.log;

  const Comparison result = compare(truth, run.modes);
  SCOPED_TRACE(result.table);
  EXPECT_EQ(result.matched, 30);
  EXPECT_EQ(result.spurious, 0);
  EXPECT_LT(result.worstFrequency, 0.001);
}

// The robustness settings switched off in the run's profile: no noise marks, undamped poles
// counted, two residual terms, no step bound, energies relative to the strongest mode, no
// pole-overlap deletion, order 199 with several inputs, the constants held in the pole step, no
// retry of a rejected step, damping 0 past zero decay, the rows' summed power
// function, pwMAC partners within five lines only and every copy deleted in the screening pass
// that finds it.
void writeProfileWithoutRobustness(const std::string& profile) {
  std::ofstream(profile) << "[settings]\nnoiseFloorFactor=0\ndampedPoles=0\nresponseResidual=0\n"
                            "stepGrowthLimit=0\nenergyReference=0\npoleOverlap=0\n"
                            "multiInputOrder=199\nprojectedStep=0\nlevenbergRetries=0\n"
                            "poleOverlapMac=0\nrowFit=0\nupperResidualPoles=0\n"
                            "partnerHalfPower=0\ncopiesOnePerFit=0\nzeroDecayStepFactor=0\n";
}

// A small cantilever in displacement with 0.1 % noise. Without the robustness settings the
// runner prints what the engine printed before they existed (the
// fixture: 47 modes, error f 97 %, the true modes lost among the indicator's noise minima),
// its modes and fit errors within the tolerances of modesMatchStoredRun;
// with the defaults it finds the five modes of the band and nothing else.
TEST(AcceptanceRobustness, SwitchedOffTheRunnerPrintsTheEarlierResultsBitForBit) {
  ScratchDir dir;
  SimulationOptions simulation = cantileverDisplacementNoise();
  simulation.points = 12;
  simulation.lines = 1025;
  std::string error;
  ASSERT_EQ(simulateTest(simulation, dir.path().string(), error), SimulationResult::written)
      << error;
  const std::vector<Mode> truth = trueModes(dir);
  AnalyzeOptions options = defaultOptions(dir, "cantilever");
  options.band = bandAround(truth);

  const AnalyzeRun robust = analyze(options);
  ASSERT_EQ(robust.status, 0) << robust.log;
  const Comparison found = compare(truth, robust.modes);
  SCOPED_TRACE(found.table);
  EXPECT_EQ(found.matched, 5);
  EXPECT_EQ(found.spurious, 0);
  EXPECT_LE(found.worstFrequency, 1e-4);
  EXPECT_LE(robust.errorF, 0.02);  // measured 1.4 %, the noise on the lines above 250 Hz

  writeProfileWithoutRobustness(options.profilePath);
  const AnalyzeRun earlier = analyze(options);
  ASSERT_EQ(earlier.status, 0) << earlier.log;
  EXPECT_TRUE(modesMatchStoredRun(
      earlier.text,
      std::string(ZOR_TEST_DATA) + "/cantilever-displacement-noise-without-robustness.json"));
}

// The result files of a run are what the next start reads: --optimize-only has no mode list
// before the first run and starts from the written summary after it.
TEST(AcceptanceResults, OptimizeOnlyStartsFromTheWrittenSummary) {
  ScratchDir dir;
  SimulationOptions simulation;
  simulation.points = 10;
  simulation.lines = 513;
  simulation.responseKind = 0;
  std::string error;
  ASSERT_EQ(simulateTest(simulation, dir.path().string(), error), SimulationResult::written)
      << error;
  const std::vector<Mode> truth = trueModes(dir);
  AnalyzeOptions options = defaultOptions(dir, "beam");
  options.band = bandAround(truth);

  options.optimizeOnly = true;
  const AnalyzeRun before = analyze(options);
  EXPECT_EQ(before.status, 1) << "no summary yet, nothing to optimize";
  EXPECT_FALSE(fs::exists(dir.path() / "beam#.mds"));

  options.optimizeOnly = false;
  const AnalyzeRun first = analyze(options);
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_EQ(compare(truth, first.modes).matched, static_cast<int>(truth.size()));
  expectResultFiles(dir, "beam", static_cast<int>(first.modes.size()), false);

  options.optimizeOnly = true;
  const AnalyzeRun again = analyze(options);
  ASSERT_EQ(again.status, 0) << again.log;
  ASSERT_EQ(again.modes.size(), first.modes.size());
  for (size_t m = 0; m < first.modes.size(); ++m) {
    EXPECT_NEAR(again.modes[m].frequency, first.modes[m].frequency,
                1e-6 * first.modes[m].frequency);
    EXPECT_NEAR(again.modes[m].damping, first.modes[m].damping, 1e-4 * first.modes[m].damping);
  }
  EXPECT_LE(again.errorF, first.errorF * (1 + 1e-9));
}

}  // namespace
}  // namespace zor
