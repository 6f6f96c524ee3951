// The simulator: the files it writes parse as the engine reads them, they hold the exact
// modal model (against the pole–residue form the engine fits), and the command refuses
// unusable arguments.

#include "simulation/simulate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>

#include "analysis/mode_shapes.h"
#include "core/analysis_state.h"
#include "core/test_description.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/commands.h"
#include "session/pipeline.h"
#include "session/view_start.h"
#include "simulation/simulate_oma.h"
#include "simulation/structure_models.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;
using zor::testing::nearRelative;
using zor::testing::ScratchDir;

// Runs the simulator into scratch folders, reads its files back with small parsers written here
// and compares the numbers with closed forms. FRF tests pass through simulate() and readFrf(),
// then through one of two modal sums: poleResidueFrf() starts from the planned model, truthFrf()
// from truth.json. OMA tests decode the series with readSeriesHeader() and readSeries(). The
// command line is checked by exitStatusOf(), which starts the built executable. Tests share no
// state; those that write files make their own folders.
constexpr double kPi = std::numbers::pi;

// Binary mode keeps "\r\n" and sample bytes as they are on disk. A file that cannot be opened
// gives an empty string, so a missing file shows up as a mismatch in the caller.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The four header numbers, then four blocks of `lines` values in file order. A default object has
// complete == false, which is how a missing or malformed file reaches the tests.
struct FrfFile {
  double maxFrequency = 0, windowDecay = 0;
  int code = 1, fourth = -1;
  int lines = 0;
  std::vector<double> re, im, inputPower, responsePower;
  bool complete = false;  // exactly 4·L numbers after the header
};

// Fails softly: a bad header returns with lines == 0 and empty blocks, and a short body returns
// with the rest of the block zero. Callers must check `complete` before they index a block.
FrfFile readFrf(const fs::path& path) {
  FrfFile frf;
  std::ifstream in(path);
  std::string header;
  std::getline(in, header);
  // Needs all four comma-separated numbers; fewer conversions, as from an empty line, end the read
  // here.
  if (std::sscanf(header.c_str(), "%lf,%lf,%d,%d", &frf.maxFrequency, &frf.windowDecay, &frf.code,
                  &frf.fourth) != 4) {
    return frf;
  }
  // The header stores the line count as a negative multiple of 512: code -4 gives 1 + 2048 = 2049
  // lines, code -2 gives 1025. The extra one is the line at 0 Hz.
  frf.lines = 1 - 512 * frf.code;
  // The blocks follow each other in the file, so this order is part of the format: real parts,
  // imaginary parts, input power, response power.
  for (auto* block : {&frf.re, &frf.im, &frf.inputPower, &frf.responsePower}) {
    block->resize(static_cast<size_t>(frf.lines));
    for (double& value : *block) {
      if (!(in >> value)) return frf;
    }
  }
  double extra = 0;
  // One more successful read means the file is too long. Trailing white space is accepted, because
  // it yields no number.
  frf.complete = !(in >> extra);
  return frf;
}

nlohmann::json readTruth(const fs::path& folder) {
  return nlohmann::json::parse(readBytes(folder / "truth.json"));
}

// Uses EXPECT and not ASSERT because it returns a value; a failure is reported with the
// simulator's error text and the calling test goes on.
SimulationResult simulate(const SimulationOptions& options, const fs::path& folder) {
  std::string error;
  const SimulationResult result = simulateTest(options, folder.string(), error);
  EXPECT_EQ(result, SimulationResult::written) << error;
  return result;
}

// The engine's form of the model: poles λ_r = −ζω_r + β0 ... here with the window applied to
// s instead, H(s) = Σ A_r/(s − λ_r) + conj(A_r)/(s − conj(λ_r)), A_r = φ_r(i)φ_r(j)/(2jω_d).
Complex poleResidueFrf(const StructureModel& model, const std::vector<std::vector<double>>& shapes,
                       int point, int reference, Complex s, int responseKind) {
  Complex sum = 0;
  for (size_t r = 0; r < model.modes.size(); ++r) {
    const double omega = 2 * kPi * model.modes[r].frequency;
    const double zeta = model.modes[r].damping;
    // Upper pole of the pair, with damped frequency ω·sqrt(1 − ζ²). It needs ζ < 1, or the square
    // root has no real value.
    const Complex pole(-zeta * omega, omega * std::sqrt(1 - zeta * zeta));
    // With real shapes the residue is purely imaginary. At a driving point it is φ²/(2jω_d), so
    // its imaginary part is negative.
    const Complex residue = shapes[r][static_cast<size_t>(point)] *
                            shapes[r][static_cast<size_t>(reference)] / Complex(0, 2 * pole.imag());
    sum += residue / (s - pole) + std::conj(residue) / (s - std::conj(pole));
  }
  // The power of s multiplies the whole displacement sum. truthFrf() instead puts the power of the
  // pole into each residue, so the two forms check the response kind in different ways.
  return sum * std::pow(s, responseKind);
}

// Mass-normalised beam shapes (1 kg, 1 m) at x_i = i/(P + 1), from the closed form.
std::vector<std::vector<double>> beamShapes(const StructureModel& model) {
  std::vector<std::vector<double>> shapes;
  for (const StructureMode& mode : model.modes) {
    std::vector<double> shape;
    for (int i = 1; i <= model.pointCount; ++i) {
      // The factor √2 makes the integral of the squared shape over the unit length 1. Points run
      // from 1 to P and the supports are left out: with 12 points, point 7 lies at x = 7/13, and
      // mode 2 gives √2·sin(2π·7/13).
      shape.push_back(std::sqrt(2.0) * std::sin(mode.m * kPi * i / (model.pointCount + 1)));
    }
    shapes.push_back(shape);
  }
  return shapes;
}

// The FRF of truth.json's modal model at s: every mode of "modes" and "residualModes" with
// the residue R = ψ(point)·ψ(reference)/(2j·Im λ) at its pole λ, of response kind k as the
// sum of R·λ^k/(s − λ) and its conjugate, plus the mass line Σ 2·Re(R·λ) for acceleration.
Complex truthFrf(const nlohmann::json& truth, int point, int reference, Complex s,
                 int responseKind) {
  Complex sum = 0;
  for (const char* list : {"modes", "residualModes"}) {
    for (const auto& mode : truth[list]) {
      const Complex pole(mode["pole"][0].get<double>(), mode["pole"][1].get<double>());
      const Complex atPoint(mode["shapeRe"][point].get<double>(),
                            mode["shapeIm"][point].get<double>());
      const Complex atReference(mode["shapeRe"][reference].get<double>(),
                                mode["shapeIm"][reference].get<double>());
      // Shapes are multiplied without conjugation, as reciprocity asks, so a complex shape at the
      // driving point contributes ψ² and not |ψ|².
      const Complex residue =
          atPoint * atReference / Complex(0, 2 * pole.imag()) * std::pow(pole, responseKind);
      sum += residue / (s - pole) + std::conj(residue) / (s - std::conj(pole));
      // `residue` already holds R·λ² here, so dividing by the pole gives R·λ. The constant comes
      // from s²/(s − λ) = s + λ + λ²/(s − λ); without it the acceleration sum would be off by the
      // same real amount at each line.
      if (responseKind == 2) sum += 2 * std::real(residue / pole);
    }
  }
  return sum;
}

// Takes the running hash, so chained calls hash the joined bytes. The cast to unsigned char keeps
// bytes of 0x80 and above from being sign-extended into the upper bits. The multiplication wraps
// modulo 2^64 by design of the hash.
std::uint64_t fnv1a(std::uint64_t hash, const std::string& bytes) {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// Starting value for a new hash; fnv1a() on empty input returns it unchanged.
constexpr std::uint64_t fnvBasis = 0xcbf29ce484222325u;

// The files of a test, truth.json left out, in name order.
std::vector<fs::path> dataFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "truth.json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order, and the fingerprint depends on order, so the sort
  // is what makes it repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// 64-bit FNV-1a over the names and bytes of a test's files, truth.json left out.
std::uint64_t dataFingerprint(const fs::path& folder) {
  std::uint64_t hash = fnvBasis;
  for (const fs::path& file : dataFiles(folder)) {
    // The zero byte ends the name, so a character cannot move between name and contents unnoticed:
    // "ab" with "c" and "a" with "bc" hash different bytes.
    hash = fnv1a(hash, file.filename().string() + '\0');
    hash = fnv1a(hash, readBytes(file));
  }
  return hash;
}

// Goes through the shell, so the arguments are split at spaces and must not need quoting. Error
// output goes to a scratch folder of its own, which leaves the caller's folder untouched for tests
// of what the command wrote.
int exitStatusOf(const std::string& arguments, std::string* errorText = nullptr) {
  ScratchDir logs;
  const std::string command =
      std::string(ZOR_EXE) + " " + arguments + " > /dev/null 2> " + logs.file("stderr.txt");
  const int raw = std::system(command.c_str());
  if (errorText != nullptr) *errorText = readBytes(logs.file("stderr.txt"));
  // A process ended by a signal gives -1, which matches none of the statuses the tests expect, so
  // a crash cannot pass as a refusal.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// ---------------------------------------------------------------------------------------
// Classical tests

TEST(SimulateClassical, BeamDefaultsWriteACompleteReadableTest) {
  // A test with one input names its files "beam#p.frf", without an input suffix; the missing
  // "beam#1_1.frf" below checks that.
  ScratchDir dir;
  simulate(SimulationOptions{}, dir.path());

  std::string message;
  const auto description = readTestDescription(dir.file("beam.ini"), message);
  ASSERT_TRUE(description) << message;
  EXPECT_EQ(description->host.testName, "beam");
  EXPECT_EQ(description->host.testPrefix, "");
  EXPECT_EQ(description->host.pointCountText, "30");
  EXPECT_EQ(description->host.inputCount, 1);
  EXPECT_EQ(description->host.responseKind, 2);
  ASSERT_EQ(description->host.referencePoints.size(), 1u);

  for (int p = 1; p <= 30; ++p) {
    const FrfFile frf = readFrf(dir.path() / ("beam#" + std::to_string(p) + ".frf"));
    ASSERT_TRUE(frf.complete) << "point " << p;
    EXPECT_EQ(frf.maxFrequency, 560);
    EXPECT_EQ(frf.windowDecay, 0);
    EXPECT_EQ(frf.code, -4);
    EXPECT_EQ(frf.lines, 2049);
    // A stride of 97 samples 22 of the 2049 lines. Input power is 1, so the response power must
    // equal |H|² at the same line.
    for (int k = 0; k < frf.lines; k += 97) {
      EXPECT_EQ(frf.inputPower[static_cast<size_t>(k)], 1.0);
      EXPECT_TRUE(nearRelative(
          frf.responsePower[static_cast<size_t>(k)],
          std::norm(Complex(frf.re[static_cast<size_t>(k)], frf.im[static_cast<size_t>(k)])), 1e-9,
          1e-30));
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "beam#31.frf"));
  EXPECT_FALSE(fs::exists(dir.path() / "beam#1_1.frf"));

  const nlohmann::json truth = readTruth(dir.path());
  const double top = truth["band"]["high"];
  const double step = truth["frequencyStep"];
  EXPECT_EQ(top, 560);
  // 560/2048 = 0.2734375 Hz. The first mode, at 10 Hz, is then about 36.6 lines from zero, above
  // the 30 asked for below.
  EXPECT_EQ(step, 560.0 / 2048);
  const auto& modes = truth["modes"];
  EXPECT_GE(modes.size(), 6u);
  EXPECT_LE(modes.size(), 8u);
  EXPECT_GT(modes[0]["frequency"].get<double>() / step, 30.0);
  for (size_t r = 0; r < modes.size(); ++r) {
    const double f = modes[r]["frequency"];
    // A simply supported beam has frequencies in the ratio n². With r from zero they are 10, 40,
    // 90 Hz and so on; mode 7 at 490 Hz is inside the band and mode 8 at 640 Hz is not, so the
    // count is 7.
    EXPECT_NEAR(f, 10.0 * (r + 1) * (r + 1), 1e-12);
    EXPECT_GT(f, truth["band"]["low"].get<double>());
    EXPECT_LT(f, top);
    EXPECT_EQ(modes[r]["damping"].get<double>(), 0.015);
  }
}

// Two inputs put "_1" and "_2" into the file names. The frequencies must be close enough to be
// hard to separate and still far enough apart in lines to be separable.
TEST(SimulateClassical, PlateDefaultsHaveCloseButResolvedPairs) {
  ScratchDir dir;
  simulate(SimulationOptions{.structure = SimulatedStructure::plate}, dir.path());

  std::string message;
  const auto description = readTestDescription(dir.file("plate.ini"), message);
  ASSERT_TRUE(description) << message;
  EXPECT_EQ(description->host.pointCountText, "60");
  ASSERT_EQ(description->host.inputCount, 2);
  ASSERT_EQ(description->host.referencePoints.size(), 2u);
  EXPECT_NE(description->host.referencePoints[0], description->host.referencePoints[1]);

  for (int j = 1; j <= 2; ++j) {
    // The step of 59 visits just the first and last point.
    for (int p = 1; p <= 60; p += 59) {
      const FrfFile frf =
          readFrf(dir.path() / ("plate#" + std::to_string(p) + "_" + std::to_string(j) + ".frf"));
      EXPECT_TRUE(frf.complete);
      EXPECT_EQ(frf.lines, 1025);
      EXPECT_EQ(frf.code, -2);
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "plate#1.frf"));
  EXPECT_FALSE(fs::exists(dir.path() / "plate#61_1.frf"));
  EXPECT_FALSE(fs::exists(dir.path() / "plate#1_3.frf"));

  const nlohmann::json truth = readTruth(dir.path());
  const auto& modes = truth["modes"];
  const double step = truth["frequencyStep"];
  EXPECT_GE(modes.size(), 8u);
  EXPECT_LE(modes.size(), 12u);
  int closePairs = 0;
  // Collects the (m, n) pairs; if a mode were listed twice, the set would be smaller than the mode
  // list.
  std::set<std::pair<int, int>> indices;
  for (size_t r = 0; r < modes.size(); ++r) {
    indices.insert({modes[r]["m"].get<int>(), modes[r]["n"].get<int>()});
    if (r == 0) continue;
    const double low = modes[r - 1]["frequency"], high = modes[r]["frequency"];
    EXPECT_LT(low, high);
    // Ten lines between neighbours is the lower limit on separation, while the next check counts a
    // pair as close when the gap is at most 5 % of the higher frequency. At least two pairs must
    // meet both.
    EXPECT_GE((high - low) / step, 10.0) << "modes " << r - 1 << " and " << r;
    if ((high - low) / high <= 0.05) ++closePairs;
  }
  EXPECT_GE(closePairs, 2);
  EXPECT_EQ(indices.size(), modes.size());
  EXPECT_TRUE(indices.count({1, 1}) && indices.count({2, 1}) && indices.count({1, 2}));
}

// A value at a line against the pole–residue form, over response kinds and windows: the
// file holds H(jω + β)·s^kind of the whole model, with the sign of e^{+jωt}.
TEST(SimulateClassical, ValuesMatchThePoleResidueForm) {
  struct Case {
    int responseKind;
    double window;
  };
  // Displacement, velocity and acceleration without a window, then two kinds with one. The window
  // enters as the real part of s, so it changes the factor s^kind as well as the poles' distance.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{0, 3.5}, Case{2, 3.5}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.responseKind << ", window " << c.window);
    ScratchDir dir;
    SimulationOptions options;
    options.points = 12;
    options.responseKind = c.responseKind;
    options.windowDecay = c.window;
    simulate(options, dir.path());
    SimulationPlan plan;
    std::string error;
    // Planning the same options again gives the model and references behind the files, so the
    // expected values do not come from the files under test.
    ASSERT_TRUE(planSimulation(options, plan, error));
    const auto shapes = beamShapes(plan.model);
    // References are numbered from 1, shape vectors from 0. Adding 1 back in the loop below makes
    // the third point the driving point.
    const int reference = plan.references[0] - 1;

    for (const int point : {1, 7, reference + 1}) {
      const FrfFile frf = readFrf(dir.path() / ("beam#" + std::to_string(point) + ".frf"));
      ASSERT_TRUE(frf.complete);
      EXPECT_EQ(frf.windowDecay, c.window);
      for (const int k : {1, 37, 146, 700, 2047, 2048}) {
        const double omega = 2 * kPi * k * frf.maxFrequency / (frf.lines - 1);
        const Complex expected = poleResidueFrf(plan.model, shapes, point - 1, reference,
                                                Complex(c.window, omega), c.responseKind);
        const Complex actual(frf.re[static_cast<size_t>(k)], frf.im[static_cast<size_t>(k)]);
        EXPECT_LT(std::abs(actual - expected), 1e-9 * std::abs(expected))
            << "point " << point << " line " << k;
      }
    }
  }
}

// Without the modes above the band the FRFs are exactly the engine's model: read through
// the pipeline and fitted with the true poles (and, with several inputs, the true
// participation ψ_r(reference), complex with a damping spread), both fitting errors vanish
// for every structure, response kind and window.
TEST(SimulateClassical, BandModesAloneFitTheEngineModelExactly) {
  struct Case {
    SimulatedStructure structure;
    int responseKind;
    double window;
    double spread;
  };
  // The spread is nonzero only in the last two cases, where it makes the participations complex.
  // Between them the cases cover the three structures, the three response kinds and runs with and
  // without a window.
  for (const Case c :
       {Case{SimulatedStructure::beam, 2, 0, 0}, Case{SimulatedStructure::beam, 1, 3, 0},
        Case{SimulatedStructure::plate, 0, 2, 0}, Case{SimulatedStructure::plate, 2, 0, 0.8},
        Case{SimulatedStructure::cantilever, 0, 1.5, 0.5}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.responseKind << ", window " << c.window
                                      << ", spread " << c.spread);
    ScratchDir dir;
    SimulationOptions options;
    options.structure = c.structure;
    options.responseKind = c.responseKind;
    options.windowDecay = c.window;
    options.dampingSpread = c.spread;
    // The fit gets poles for the band modes alone, so anything left from higher modes would show
    // up as fitting error.
    options.modesAboveBand = false;
    simulate(options, dir.path());
    SimulationPlan plan;
    std::string error;
    ASSERT_TRUE(planSimulation(options, plan, error));

    std::string message;
    auto description = readTestDescription(dir.file(plan.name + ".ini"), message);
    ASSERT_TRUE(description) << message;
    HostContext host = description->host;
    HeadlessUi ui(nullptr);
    AnalysisState state;
    // The test must be opened before its data can be loaded: openTest() sets up the state that
    // loadTestData() fills.
    ASSERT_TRUE(openTest(host, MemoryProfile(), state, ui).ok());
    ASSERT_EQ(loadTestData(state, nullptr, ui).kind, StageStatus::Kind::done);
    EXPECT_EQ(state.spectra.windowDecay, c.window);

    const std::vector<StructureMode> modes = bandModes(plan);
    std::vector<double> frequencies, dampings;
    // The known poles and participations are written straight into the state, so what is tested is
    // the shape fit and not the pole search.
    state.modes.modeCount = static_cast<int>(modes.size());
    for (int r = 0; r < state.modes.modeCount; ++r) {
      const StructureMode& mode = modes[static_cast<size_t>(r)];
      frequencies.push_back(mode.frequency);
      dampings.push_back(mode.damping);
      for (int i = 0; i < host.inputCount; ++i) {
        // With one input the participation is 1 and the fitted shapes carry the scale. With
        // several, each input needs the mode's complex shape at its own reference, or the ratio
        // between the inputs would be wrong.
        const Complex participation =
            host.inputCount > 1 ? complexShape(mode, plan.references[static_cast<size_t>(i)] - 1)
                                : Complex(1);
        state.fit.participationRe[i][r] = participation.real();
        state.fit.participationIm[i][r] = participation.imag();
      }
    }
    // Selects the lines from 1 to the last, leaving out the one at 0 Hz.
    state.band.selectRange(1, state.spectra.lineCount - 1);
    // Both errors start at 1, so a fit that returned without setting them would fail the limits
    // below.
    double errorF = 1, errorT = 1;
    EXPECT_TRUE(estimateModeShapes(state.inputs(), state.modes.modeCount, frequencies.data(),
                                   dampings.data(), state.fit,
                                   {state.fit.shapeRe, state.fit.shapeIm, errorF, errorT}, ui));
    EXPECT_LT(errorF, 1e-9);
    EXPECT_LT(errorT, 1e-9);
    // A warning or error shown during loading or fitting also fails the test, even when the
    // numbers agree.
    EXPECT_TRUE(ui.messages().empty());
  }
}

// With a damping spread the modes are complex, and every written FRF is the pole–residue sum
// of truth.json's modes (those above the band included) at s = j·2π·f + β: the file is what
// the truth says, for every structure, input, response kind and window.
TEST(SimulateClassical, FrfsAreTheModalSumOfTheTruth) {
  // Fields not named keep their defaults, so the first and last cases use the default response
  // kind and no window. The cases differ in structure, number of inputs and spread, so both file
  // name forms occur.
  const SimulationOptions cases[] = {
      {.points = 12},
      {.structure = SimulatedStructure::plate,
       .points = 12,
       .dampingSpread = 0.6,
       .windowDecay = 2,
       .responseKind = 0},
      {.structure = SimulatedStructure::cantilever,
       .points = 10,
       .inputs = 2,
       .dampingSpread = 1.0,
       .responseKind = 1},
      {.structure = SimulatedStructure::cantilever, .points = 9, .dampingSpread = 0.3},
  };
  for (const SimulationOptions& options : cases) {
    SCOPED_TRACE(::testing::Message() << "structure " << static_cast<int>(options.structure)
                                      << ", spread " << options.dampingSpread);
    ScratchDir dir;
    simulate(options, dir.path());
    const nlohmann::json truth = readTruth(dir.path());
    // Without modes above the band the comparison would still pass but would not test their part
    // of the sum.
    ASSERT_FALSE(truth["residualModes"].empty());
    EXPECT_EQ(truth["dampingSpread"], options.dampingSpread);
    const std::string name = truth["structure"];
    const int points = truth["points"];
    const auto& references = truth["references"];
    for (size_t j = 0; j < references.size(); ++j) {
      const int reference = references[j].get<int>() - 1;
      for (const int point : {1, points / 2, points}) {
        // The input suffix is present only with several references and counts from 1, hence j + 1.
        const std::string file = references.size() == 1
                                     ? formatText("%s#%d.frf", name.c_str(), point)
                                     : formatText("%s#%d_%zu.frf", name.c_str(), point, j + 1);
        const FrfFile frf = readFrf(dir.path() / file);
        ASSERT_TRUE(frf.complete) << file;
        for (const int k : {1, 37, 146, 700, frf.lines - 1}) {
          // Line k lies at k·maxFrequency/(lines − 1), so the last line is exactly maxFrequency.
          // The window decay is the real part of s.
          const Complex s(options.windowDecay, 2 * kPi * k * frf.maxFrequency / (frf.lines - 1));
          const Complex expected = truthFrf(truth, point - 1, reference, s, options.responseKind);
          const Complex actual(frf.re[static_cast<size_t>(k)], frf.im[static_cast<size_t>(k)]);
          EXPECT_LT(std::abs(actual - expected), 1e-9 * std::abs(expected))
              << file << " line " << k;
        }
      }
    }
  }
}

// The spread turns each shape through a phase field of at most the spread over the structure
// and alternates the damping ratios around the nominal one; without it the shapes are real.
TEST(SimulateClassical, DampingSpreadMakesTheModesComplex) {
  for (const auto structure :
       {SimulatedStructure::beam, SimulatedStructure::plate, SimulatedStructure::cantilever}) {
    // Spread 0 is the limiting case: the two bounds at the end then demand a phase range between 0
    // and 1e-12, that is, real shapes.
    for (const double spread : {0.0, 0.4, 1.2}) {
      SCOPED_TRACE(::testing::Message()
                   << "structure " << static_cast<int>(structure) << ", spread " << spread);
      ScratchDir dir;
      simulate({.structure = structure, .points = 12, .damping = 0.02, .dampingSpread = spread},
               dir.path());
      const nlohmann::json truth = readTruth(dir.path());
      int index = 0;
      for (const auto& mode : truth["modes"]) {
        // Modes in file order take the factors exp(+spread/2) and exp(−spread/2) in turn. With
        // spread 0.4 the first has 0.02·e^0.2 ≈ 0.0244 and the second 0.02·e^−0.2 ≈ 0.0164.
        const double expected = 0.02 * std::exp((index++ % 2 == 0 ? 0.5 : -0.5) * spread);
        EXPECT_TRUE(nearRelative(mode["damping"].get<double>(), expected, 1e-12));
        // Both start outside the range of atan. If every point were skipped, the difference would
        // be −20 and the lower bound would fail.
        double lowest = 10, highest = -10;
        for (size_t p = 0; p < mode["shapeRe"].size(); ++p) {
          const double re = mode["shapeRe"][p], im = mode["shapeIm"][p];
          if (std::hypot(re, im) < 1e-3) continue;  // near a node the phase says nothing
          // atan of the quotient and not atan2, so a sign change of the shape does not count as a
          // phase jump of π: (−1, −0.1) and (1, 0.1) give the same angle.
          const double phase = std::atan(im / re);  // |θ| ≤ spread/2 < π/2
          lowest = std::min(lowest, phase);
          highest = std::max(highest, phase);
        }
        EXPECT_LE(highest - lowest, spread + 1e-12);
        // Half the spread is enough, since the measured points need not reach both extremes of the
        // phase field.
        EXPECT_GE(highest - lowest, 0.5 * spread);
      }
    }
  }
}

// Each record states the noise added to it: the RMS of the difference from the noise-free
// record, the same in the real and imaginary parts, uncorrelated between them and from line
// to line (complex white noise at --noise × the record's RMS).
TEST(SimulateClassical, TruthStatesEachRecordsNoise) {
  // Both runs use the same options apart from noise and seed, so subtracting their files line by
  // line leaves the noise alone, up to the rounding of the written numbers.
  ScratchDir clean, noisy;
  SimulationOptions options{.structure = SimulatedStructure::cantilever, .inputs = 2};
  simulate(options, clean.path());
  options.noise = 0.01;
  options.seed = 4;
  simulate(options, noisy.path());
  const nlohmann::json cleanTruth = readTruth(clean.path()), truth = readTruth(noisy.path());
  // 30 points times 2 inputs.
  ASSERT_EQ(truth["records"].size(), 60u);
  // Sums over all records: the power of the real and imaginary noise, their cross product, and the
  // product of the real noise with its neighbour one line below.
  double reRe = 0, imIm = 0, reIm = 0, lagged = 0;
  for (size_t r = 0; r < truth["records"].size(); ++r) {
    const auto& record = truth["records"][r];
    SCOPED_TRACE(record["file"].get<std::string>());
    EXPECT_EQ(cleanTruth["records"][r]["noiseRms"], 0.0);
    // The stated RMS belongs to the signal before noise, so it must not move when noise is added.
    EXPECT_EQ(record["rms"], cleanTruth["records"][r]["rms"]);
    const FrfFile a = readFrf(clean.path() / record["file"].get<std::string>());
    const FrfFile b = readFrf(noisy.path() / record["file"].get<std::string>());
    double signal = 0, noise = 0;
    for (size_t k = 0; k < a.re.size(); ++k) {
      const double dr = b.re[k] - a.re[k], di = b.im[k] - a.im[k];
      signal += std::norm(Complex(a.re[k], a.im[k]));
      noise += dr * dr + di * di;
      reRe += dr * dr;
      imIm += di * di;
      reIm += dr * di;
      if (k > 0) lagged += dr * (b.re[k - 1] - a.re[k - 1]);
    }
    const double lines = static_cast<double>(a.re.size());
    EXPECT_TRUE(nearRelative(record["rms"].get<double>(), std::sqrt(signal / lines), 1e-8));
    EXPECT_TRUE(
        nearRelative(record["noiseRms"].get<double>(), 0.01 * record["rms"].get<double>(), 1e-12));
    // For FRF records the level in the units of the peaks is the RMS itself; the series records of
    // an OMA test scale it by the sample rate.
    EXPECT_EQ(record["noiseLevel"], record["noiseRms"]);
    // One record is a finite random sample, so its measured RMS only comes near the stated one,
    // hence 10 %.
    EXPECT_TRUE(nearRelative(std::sqrt(noise / lines), record["noiseRms"].get<double>(), 0.1));
  }
  EXPECT_NEAR(reRe / imIm, 1.0, 0.2);
  // Normalised to a correlation coefficient. 60 records of 2049 lines give 122,940 pairs, so
  // chance alone leaves something of the order of 1/√122,940 ≈ 0.003, well under the limit of
  // 0.05.
  EXPECT_LT(std::fabs(reIm) / std::sqrt(reRe * imIm), 0.05);
  EXPECT_LT(std::fabs(lagged) / reRe, 0.05);
}

// A mode's peak response in a record is its height there: at the driving point of the beam,
// where every mode stands far above the others, the FRF at the line nearest the mode.
TEST(SimulateClassical, PeakResponseIsTheModesHeightInItsRecord) {
  for (const int kind : {0, 2}) {
    ScratchDir dir;
    simulate({.responseKind = kind}, dir.path());
    const nlohmann::json truth = readTruth(dir.path());
    const int reference = truth["references"][0];
    const FrfFile frf = readFrf(dir.path() / formatText("beam#%d.frf", reference));
    const double step = truth["frequencyStep"];
    for (const auto& mode : truth["modes"]) {
      const auto line = static_cast<size_t>(std::lround(mode["frequency"].get<double>() / step));
      const double height = std::abs(Complex(frf.re[line], frf.im[line]));
      // peakResponse is indexed by point from 0, the reference counts from 1. The 10 % leaves room
      // for the other modes, which add to the FRF but not to the mode's own height.
      EXPECT_TRUE(
          nearRelative(mode["peakResponse"][static_cast<size_t>(reference - 1)], height, 0.1))
          << "kind " << kind << ", mode at " << mode["frequency"];
    }
  }
}

// Fixes the sign convention. Near a resonance s − λ is close to ζω, so the driving-point residue
// φ²/(2jω_d) gives about −j·φ²/(2ω_d·ζω). Files written with the opposite time sign would have
// positive peaks here.
TEST(SimulateClassical, DrivingPointReceptanceHasNegativeImaginaryPeaks) {
  ScratchDir dir;
  SimulationOptions options;
  options.responseKind = 0;
  simulate(options, dir.path());
  const nlohmann::json truth = readTruth(dir.path());
  const int reference = truth["references"][0];
  const FrfFile frf = readFrf(dir.path() / ("beam#" + std::to_string(reference) + ".frf"));
  const double step = truth["frequencyStep"];
  for (const auto& mode : truth["modes"]) {
    const size_t line = static_cast<size_t>(std::lround(mode["frequency"].get<double>() / step));
    EXPECT_LT(frf.im[line], 0) << "mode at " << mode["frequency"];
  }
}

// Compares three files of the same plate with each other and needs no modal model. It reads point
// 17 of input 2, so a mix-up of inputs between the kinds would show as well.
TEST(SimulateClassical, VelocityAndAccelerationAreSTimesDisplacement) {
  for (const double window : {0.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "window " << window);
    std::vector<FrfFile> kinds;
    for (int kind = 0; kind < 3; ++kind) {
      ScratchDir dir;
      SimulationOptions options;
      options.structure = SimulatedStructure::plate;
      options.responseKind = kind;
      options.windowDecay = window;
      simulate(options, dir.path());
      kinds.push_back(readFrf(dir.path() / "plate#17_2.frf"));
    }
    for (const int k : {0, 5, 349, 362, 935, 1024}) {
      const size_t line = static_cast<size_t>(k);
      const Complex s(window, 2 * kPi * k * kinds[0].maxFrequency / (kinds[0].lines - 1));
      const Complex displacement(kinds[0].re[line], kinds[0].im[line]);
      const Complex velocity(kinds[1].re[line], kinds[1].im[line]);
      const Complex acceleration(kinds[2].re[line], kinds[2].im[line]);
      EXPECT_LE(std::abs(velocity - s * displacement), 1e-9 * std::abs(velocity) + 1e-300)
          << "line " << k;
      EXPECT_LE(std::abs(acceleration - s * s * displacement),
                1e-9 * std::abs(acceleration) + 1e-300)
          << "line " << k;
    }
  }
}

// Pools signal and noise over all 30 files, so the ratio is much steadier than for a single record
// and a tolerance of a tenth of the level is enough.
TEST(SimulateClassical, NoiseHasTheRequestedLevel) {
  ScratchDir clean, noisy;
  SimulationOptions options;
  simulate(options, clean.path());
  options.noise = 0.02;
  options.seed = 77;
  simulate(options, noisy.path());
  double signal = 0, noise = 0;
  for (int p = 1; p <= 30; ++p) {
    const std::string name = "beam#" + std::to_string(p) + ".frf";
    const FrfFile a = readFrf(clean.path() / name), b = readFrf(noisy.path() / name);
    for (size_t k = 0; k < a.re.size(); ++k) {
      signal += std::norm(Complex(a.re[k], a.im[k]));
      noise += std::norm(Complex(b.re[k] - a.re[k], b.im[k] - a.im[k]));
      // The power column must belong to the noisy value: noise is part of H before the power is
      // formed, so |H|² still holds.
      ASSERT_TRUE(
          nearRelative(b.responsePower[k], std::norm(Complex(b.re[k], b.im[k])), 1e-9, 1e-30));
    }
  }
  EXPECT_NEAR(std::sqrt(noise / signal), 0.02, 0.002);
}

// A reference on a node of a mode would not excite or see it, and the mode would be missing from
// every FRF of that input. The amplitude is the bare sine product, with a maximum of 1.
TEST(SimulateClassical, ReferencesSeeEveryModeOfTheBand) {
  for (const auto structure : {SimulatedStructure::beam, SimulatedStructure::plate}) {
    ScratchDir dir;
    simulate(SimulationOptions{.structure = structure}, dir.path());
    const nlohmann::json truth = readTruth(dir.path());
    const int points = truth["points"];
    for (const int reference : truth["references"]) {
      for (const auto& mode : truth["modes"]) {
        double amplitude = 0;
        if (structure == SimulatedStructure::beam) {
          // For the beam truth.json holds the half-wave count under "n"; the plate uses "m" along
          // the rows of ten and "n" across them.
          amplitude = std::sin(mode["n"].get<int>() * kPi * reference / (points + 1));
        } else {  // 10 × 6 grid on 1 m × 0.97 m, point r·10 + c + 1
          // Point 17 has c = 6 and r = 1, so it sits at 7/11 of the length and 2/7 of the width.
          const int c = (reference - 1) % 10, r = (reference - 1) / 10;
          amplitude = std::sin(mode["m"].get<int>() * kPi * (c + 1) / 11.0) *
                      std::sin(mode["n"].get<int>() * kPi * (r + 1) / 7.0);
        }
        EXPECT_GT(std::fabs(amplitude), 0.2) << "reference " << reference;
      }
    }
  }
}

TEST(SimulateClassical, StructureFilesDescribeOneCartesianComponent) {
  ScratchDir dir;
  simulate(SimulationOptions{.points = 8}, dir.path());

  std::ifstream structure(dir.path() / "beam#.xyz");
  int first = 0, type = 0, nodes = 0, unused = 0, unusedInteger = 0;
  // The order of the reads is the order of the fields: component number, type, node count and two
  // integers that are not checked.
  structure >> first >> type >> nodes >> unused >> unusedInteger;
  EXPECT_EQ(first % 1000, 1);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(nodes, 8);
  // Three numbers that only have to be present, then the nine entries of a rotation matrix, which
  // must be the identity.
  double values[12];
  for (double& value : values) ASSERT_TRUE(structure >> value);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(values[3 + i], identity[i]);

  std::ifstream coordinates(dir.path() / "beam#1.xyz");
  for (int i = 1; i <= 8; ++i) {
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(coordinates >> x >> y >> z);
    // Eight points divide the unit length into nine parts, so the ends are not among them.
    EXPECT_NEAR(x, i / 9.0, 1e-6);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
  }

  // Each line: three quoted expressions, one separator between a closing and an opening
  // quote, and a two-byte line end.
  const std::string constraints = readBytes(dir.path() / "beam#1.cnt");
  size_t at = 0;
  for (int i = 1; i <= 8; ++i) {
    const size_t end = constraints.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = constraints.substr(at, end - at);
    std::vector<std::string> expressions;
    // Starts behind the opening quote. From a closing quote, +3 passes the quote, the separator
    // and the next opening quote: in "0","0","3" the first closes at index 2 and the next text
    // starts at 5.
    size_t start = 1;
    for (int e = 0; e < 3; ++e) {
      const size_t close = line.find('"', start);
      ASSERT_NE(close, std::string::npos) << line;
      expressions.push_back(line.substr(start, close - start));
      start = close + 3;
    }
    EXPECT_EQ(line.front(), '"');
    // The first two expressions are fixed at 0 and the third is the point's own number, so each
    // point moves along one direction only.
    EXPECT_EQ(expressions, (std::vector<std::string>{"0", "0", std::to_string(i)}));
    at = end + 2;
  }
  // Nothing may follow the eighth line end.
  EXPECT_EQ(at, constraints.size());
}

// Leftover files would be read as part of the new test. The match ignores case and the point
// number, as "BEAM#.mds" and "beam#99.frf" show, but a file that does not carry the test's name
// stays.
TEST(SimulateClassical, EarlierFilesOfTheTestAreRemoved) {
  ScratchDir dir;
  for (const char* name : {"beam#99.frf", "BEAM#.mds", "beam#7.hsp", "other.txt"}) {
    std::ofstream(dir.path() / name) << "old";
  }
  simulate(SimulationOptions{.points = 5, .maxFrequency = 100}, dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / "beam#99.frf"));
  EXPECT_FALSE(fs::exists(dir.path() / "BEAM#.mds"));
  EXPECT_FALSE(fs::exists(dir.path() / "beam#7.hsp"));
  EXPECT_TRUE(fs::exists(dir.path() / "other.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "beam#5.frf"));
}

// ---------------------------------------------------------------------------------------
// The cantilever

// βL of the clamped-free beam to ten decimals (the roots of cos βL·cosh βL = −1).
constexpr double kCantileverRoots[] = {1.8751040687,  4.6940911330,  7.8547574382,
                                       10.9955407349, 14.1371683910, 17.2787595321};

// Checks the root finder first, then the frequencies built on it, then the default analysis band.
TEST(SimulateCantilever, FrequenciesFollowTheClampedFreeRoots) {
  for (int n = 1; n <= 6; ++n) {
    EXPECT_NEAR(cantileverRoot(n), kCantileverRoots[n - 1], 1e-10) << "n = " << n;
  }
  for (const int n : {10, 40, 300}) {  // the roots tend to (n − ½)π
    EXPECT_NEAR(cantileverRoot(n), (n - 0.5) * kPi, 1e-9) << "n = " << n;
  }

  ScratchDir dir;
  simulate({.structure = SimulatedStructure::cantilever}, dir.path());
  const nlohmann::json truth = readTruth(dir.path());
  EXPECT_EQ(truth["band"]["high"], 400);
  EXPECT_EQ(truth["defaultBand"]["low"], 10);
  EXPECT_EQ(truth["defaultBand"]["high"], 400);
  EXPECT_EQ(truth["lines"], 2049);
  const auto& modes = truth["modes"];
  ASSERT_EQ(modes.size(), 6u);
  for (size_t r = 0; r < modes.size(); ++r) {
    const double ratio = kCantileverRoots[r] / kCantileverRoots[0];
    // Bending frequencies go with the square of βL, and the first mode is at 4 Hz. Mode 2 has the
    // ratio 2.5034 and lands at about 25.07 Hz. Mode 6 comes to about 340 Hz and mode 7 would be
    // near 474, so six modes lie below 400.
    EXPECT_TRUE(nearRelative(modes[r]["frequency"].get<double>(), 4.0 * ratio * ratio, 1e-9));
    EXPECT_EQ(modes[r]["n"], r + 1);
    // The default band starts at 10 Hz, above the first mode at 4 Hz, so that mode alone is in the
    // test but outside the band.
    EXPECT_EQ(modes[r]["inDefaultBand"], r > 0) << "mode " << r + 1;
  }
  EXPECT_GT(truth["residualModes"][0]["frequency"].get<double>(), 400);

  // Below the second mode the default band is the whole range, with the first mode in it.
  ScratchDir low;
  // The second mode at about 25 Hz is above 20 Hz, so one mode remains.
  simulate({.structure = SimulatedStructure::cantilever, .maxFrequency = 20}, low.path());
  const nlohmann::json lowTruth = readTruth(low.path());
  EXPECT_EQ(lowTruth["defaultBand"]["low"], 0);
  ASSERT_EQ(lowTruth["modes"].size(), 1u);
  EXPECT_EQ(lowTruth["modes"][0]["inDefaultBand"], true);
}

// The shapes solve the clamped-free problem: mass-normalised and orthogonal over the length
// (Simpson's rule), the textbook closed form where it is well conditioned, zero at the clamp,
// ±2 at the free end, and finite for high modes, where the closed form overflows.
TEST(SimulateCantilever, ShapesAreMassNormalisedAndOrthogonal) {
  // Simpson's rule needs an even number of intervals. 4000 also gives mode 60, with about 30 waves
  // over the length, over a hundred samples per wave.
  constexpr int intervals = 4000;
  const auto integral = [](int m, int n) {
    const double a = cantileverRoot(m), b = cantileverRoot(n);
    double sum = 0;
    for (int k = 0; k <= intervals; ++k) {
      const double x = static_cast<double>(k) / intervals;
      // Weights 1, 4, 2, 4, …, 4, 1; dividing the sum by 3·4000 supplies the factor h/3.
      const double weight = k == 0 || k == intervals ? 1 : k % 2 == 1 ? 4 : 2;
      sum += weight * cantileverShape(a, x) * cantileverShape(b, x);
    }
    return sum / (3.0 * intervals);
  };
  for (const int n : {1, 2, 3, 5, 8, 60}) {
    for (const int m : {1, 2, 3, 5, 8, 60}) {
      // The integral is symmetric in m and n, so each pair is computed once.
      if (m > n) continue;
      EXPECT_NEAR(integral(m, n), m == n ? 1.0 : 0.0, 1e-6) << "modes " << m << ", " << n;
    }
    const double root = cantileverRoot(n);
    EXPECT_NEAR(cantileverShape(root, 0), 0, 1e-12);
    // The free end alternates in sign, +2 for odd n and −2 for even n, so the sign of the shape is
    // fixed as well as its size.
    EXPECT_NEAR(cantileverShape(root, 1), n % 2 == 1 ? 2 : -2, 1e-8) << "n = " << n;
  }
  for (int n = 1; n <= 4; ++n) {
    // The closed form subtracts nearly equal cosh and sinh terms. At n = 4 they reach about
    // 3·10^4, which costs several digits, so it is evaluated in long double and only for the first
    // four modes.
    const long double b = cantileverRoot(n);
    const long double sigma = (std::cosh(b) + std::cos(b)) / (std::sinh(b) + std::sin(b));
    for (const double x : {0.1, 0.37, 0.8, 0.99}) {
      const long double t = b * x;
      const long double closed = std::cosh(t) - std::cos(t) - sigma * (std::sinh(t) - std::sin(t));
      EXPECT_NEAR(cantileverShape(static_cast<double>(b), x), static_cast<double>(closed), 1e-11);
    }
  }

  // The limit is 2000 Hz over a first mode of 4 Hz, hence the factor 500: 1.8751·√500 ≈ 41.93.
  // Mode 13 has (13 − ½)π ≈ 39.27 and fits, mode 14 with 42.41 does not.
  const StructureModel model = makeCantileverModel(7, 0.01, 2000);
  ASSERT_EQ(model.modes.size(), 13u);  // (n − ½)π ≤ 1.8751·√500
  for (const StructureMode& mode : model.modes) {
    EXPECT_NEAR(mode.peakAmplitude, 2, 1e-8);
    // Points stand at p/7 for p from 1 to 7, so the last is on the free tip. The beam model
    // instead divides the length by P + 1 and leaves both ends out.
    for (int p = 0; p < 7; ++p) {
      EXPECT_EQ(mode.shape[static_cast<size_t>(p)],
                cantileverShape(cantileverRoot(mode.m), (p + 1) / 7.0));
    }
  }
  EXPECT_NEAR(model.positions.back()[0], 1.0, 1e-15);
}

// ---------------------------------------------------------------------------------------
// Both ways

TEST(Simulate, SameArgumentsGiveTheSameBytes) {
  struct Case {
    const char* label;
    SimulationOptions options;
  };
  const Case cases[] = {
      {"noisy plate FRFs",
       {.structure = SimulatedStructure::plate, .points = 12, .noise = 0.05, .seed = 9}},
      {"noisy beam series", {.points = 6, .noise = 0.05, .seed = 9, .oma = true, .blocks = 8}},
      {"noisy cantilever FRFs of complex modes",
       {.structure = SimulatedStructure::cantilever,
        .points = 8,
        .inputs = 2,
        .dampingSpread = 0.7,
        .noise = 0.05,
        .seed = 9}},
      {"noisy cantilever series",
       {.structure = SimulatedStructure::cantilever,
        .points = 6,
        .noise = 0.05,
        .seed = 9,
        .oma = true,
        .blocks = 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Two runs with one seed must agree in every file, truth.json included; the third, with
    // another seed, must differ somewhere in the data.
    ScratchDir first, second, reseeded;
    simulate(c.options, first.path());
    simulate(c.options, second.path());
    SimulationOptions other = c.options;
    other.seed = 10;
    simulate(other, reseeded.path());
    size_t files = 0, changed = 0;
    for (const auto& entry : fs::directory_iterator(first.path())) {
      const fs::path name = entry.path().filename();
      const std::string bytes = readBytes(entry.path());
      EXPECT_EQ(bytes, readBytes(second.path() / name)) << name;
      const std::string ext = name.extension().string();
      // Only .frf and .sts files count as changed. Otherwise a difference in truth.json alone
      // would hide a seed that never reached the data.
      if ((ext == ".frf" || ext == ".sts") && bytes != readBytes(reseeded.path() / name)) ++changed;
      ++files;
    }
    EXPECT_GT(files, 10u);
    EXPECT_GT(changed, 0u) << "another seed must change the data";
  }
}

// The data files of options that existed before the cantilever and the damping spread keep
// their bytes (fingerprints of that simulator on Debian 12): truth.json only gained keys.
// data/earlier_fingerprints.txt holds each file's FNV-1a ("case|file|hash"), so a failure
// names the file that differs.
TEST(Simulate, EarlierOptionsKeepTheirBytes) {
  struct Case {
    const char* label;
    SimulationOptions options;
    std::uint64_t fingerprint;
  };
  const Case cases[] = {
      {"noisy beam FRFs", {.points = 8, .noise = 0.01, .seed = 3}, 0x99028dee03e8980du},
      {"windowed plate receptances",
       {.structure = SimulatedStructure::plate,
        .points = 12,
        .noise = 0.001,
        .windowDecay = 2,
        .responseKind = 0},
       0xf184c9ee6a66982cu},
      {"noisy beam series",
       {.points = 5, .noise = 0.02, .responseKind = 1, .oma = true, .blocks = 6},
       0xe38ffb622612fcb3u},
  };
  std::map<std::string, std::map<std::string, std::uint64_t>> stored;  // case → file → hash
  std::istringstream table(readBytes(std::string(ZOR_TEST_DATA) + "/earlier_fingerprints.txt"));
  for (std::string line; std::getline(table, line);) {
    // Splits at the first and the last bar. A line with one bar or none gives the same position
    // twice and stops the test.
    const size_t first = line.find('|'), second = line.rfind('|');
    ASSERT_NE(first, second) << line;
    stored[line.substr(0, first)][line.substr(first + 1, second - first - 1)] =
        std::stoull(line.substr(second + 1), nullptr, 16);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    simulate(c.options, dir.path());
    std::map<std::string, std::uint64_t> written;
    for (const fs::path& file : dataFiles(dir.path()))
      written[file.filename().string()] = fnv1a(fnvBasis, readBytes(file));
    // Looks from the table to the folder, the second loop from the folder to the table, so both
    // vanished and added files are named. A label without entries in the table gives an empty map,
    // and then every written file is reported as added.
    for (const auto& [file, hash] : stored[c.label]) {
      const auto found = written.find(file);
      if (found == written.end())
        ADD_FAILURE() << file << " is no longer written";
      else
        EXPECT_EQ(found->second, hash) << file << " differs";
    }
    for (const auto& [file, hash] : written)
      EXPECT_EQ(stored[c.label].count(file), 1u) << file << " is written in addition";
    // Covers names and contents together and is stored in the code, so changing the table alone
    // cannot make a changed file pass.
    EXPECT_EQ(dataFingerprint(dir.path()), c.fingerprint);
  }
}

TEST(Simulate, UnusableArgumentsExitWithStatus2) {
  ScratchDir dir;
  // The leading space separates the folder from the arguments, since it is appended directly to
  // them.
  const std::string out = std::string(" ").append(dir.file("out"));
  // Some cases are near misses. 1537 = 1 + 3·512 fits the header's formula and is still refused. 5
  // Hz is below the beam's first mode at 10 Hz, 3 Hz below the cantilever's at 4 Hz. Below 200 Hz
  // the beam has four modes (10, 40, 90, 160), more than 3 points. Damping 0.6 with spread 2 would
  // give a mode 0.6·e ≈ 1.63, above critical.
  const char* const cases[] = {
      "simulate beam",
      "simulate cube",
      "simulate beam --lines 1000",
      "simulate beam --lines 1537",
      "simulate beam --lines 65537",
      "simulate beam --damping 0",
      "simulate beam --damping 1.2",
      "simulate beam --noise -0.1",
      "simulate beam --response 3",
      "simulate beam --response sideways",
      "simulate beam --points 2",
      "simulate beam --points x",
      "simulate plate --points 7",
      "simulate beam --points 10000",
      "simulate plate --points 10200",
      "simulate beam --oma --points 1000",
      "simulate plate --inputs 0",
      "simulate beam --inputs 30",
      "simulate beam --max-frequency 5",
      "simulate beam --max-frequency -1",
      "simulate beam --window -1",
      "simulate beam --points 3 --max-frequency 200",
      "simulate beam --blocks 10",
      "simulate beam --oma --window 5",
      "simulate beam --oma --lines 1025",
      "simulate beam --oma --sample-type 5",
      "simulate beam --oma --blocks 5",
      "simulate beam --oma --groups 2",
      "simulate plate --oma --groups 59",
      "simulate cantilever --points 2",
      "simulate cantilever --max-frequency 3",
      "simulate beam --damping-spread -0.1",
      "simulate beam --damping-spread 3.5",
      "simulate beam --damping 0.6 --damping-spread 2",
      "simulate cantilever --oma --damping-spread 0.3",
  };
  for (const char* arguments : cases) {
    std::string stderrText;
    const std::string command =
        std::string(arguments) + (std::strcmp(arguments, "simulate beam") == 0 ? "" : out);
    EXPECT_EQ(exitStatusOf(command, &stderrText), 2) << command;
    EXPECT_FALSE(stderrText.empty()) << command;
    // Arguments are checked before the output is touched: a refused command leaves no folder
    // behind.
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << command;
  }
}

// Separates status 1, where the arguments are fine but the folder cannot be written, from status 2
// for refused arguments. Missing parent folders are created on the way.
TEST(Simulate, CommandWritesOrReportsTheFolder) {
  ScratchDir dir;
  EXPECT_EQ(exitStatusOf("simulate beam " + dir.file("a/b") +
                         " --points 4 --max-frequency 100 --response velocity"),
            0);
  EXPECT_TRUE(fs::exists(dir.path() / "a/b/beam#4.frf"));
  EXPECT_EQ(readTruth(dir.path() / "a/b")["responseKind"], 1);

  // A plain file stands where a parent folder is needed, so creating the folder fails for any
  // user, whatever the permissions. The message must name the path.
  std::ofstream(dir.path() / "plain") << "a file, not a folder";
  std::string stderrText;
  EXPECT_EQ(exitStatusOf("simulate beam " + dir.file("plain/test"), &stderrText), 1);
  EXPECT_NE(stderrText.find("plain"), std::string::npos) << stderrText;
}

// ---------------------------------------------------------------------------------------
// OMA tests

struct SeriesHeader {
  double sampleRate = 0, secondDivisor = 0, firstDivisor = 0;
  int code = 0, blocks = 0, unused4 = 0, unused5 = 0, unused7 = 0;
  // One byte more than the 259 characters the scan may store, for the terminating zero.
  char text[260] = {};
  bool parsed = false;
};

SeriesHeader readSeriesHeader(const fs::path& path) {
  SeriesHeader h;
  const std::string line = readBytes(path);
  // All nine conversions must succeed. The text is taken from behind its opening quote up to the
  // first white space, so a text without spaces keeps its closing quote.
  h.parsed = std::sscanf(line.c_str(), "%lf,%d,%d,%d,%d,%lf,%d,%lf,\"%259s", &h.sampleRate, &h.code,
                         &h.blocks, &h.unused4, &h.unused5, &h.secondDivisor, &h.unused7,
                         &h.firstDivisor, h.text) == 9;
  return h;
}

std::vector<double> readSeries(const fs::path& folder, const std::string& stem,
                               const std::string& name) {
  // Header and samples are separate files with one stem, and the samples cannot be decoded without
  // the header's type, block count and divisors.
  const SeriesHeader h = readSeriesHeader(folder / (stem + name + ".tsp"));
  const std::string bytes = readBytes(folder / (stem + name + ".sts"));
  const size_t count = 512 * static_cast<size_t>(h.blocks);
  // Code 1 is a 16-bit integer, 2 a 32-bit integer, 3 a single and 4 a double; the last takes 8
  // bytes, 2 and 3 take 4.
  const size_t size = h.code == 1 ? 2 : h.code == 4 ? 8 : 4;
  EXPECT_EQ(bytes.size(), count * size) << name;
  // The smaller of the two counts keeps the loop inside the bytes read when the file is short; the
  // size check above has then already reported it.
  std::vector<double> values(std::min(count, bytes.size() / size));
  for (size_t i = 0; i < values.size(); ++i) {
    std::uint64_t word = 0;
    for (size_t b = 0; b < size; ++b) {
      // Puts the word together from the lowest byte up, so the files are read as little-endian on
      // any host.
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i * size + b]))
              << (8 * b);
    }
    double raw = 0;
    // The narrowing cast restores the sign: the word 0xFFFF becomes −1, not 65535.
    if (h.code == 1) raw = static_cast<std::int16_t>(word);
    if (h.code == 2) raw = static_cast<std::int32_t>(word);
    if (h.code == 3) {
      float single = 0;
      const auto bits = static_cast<std::uint32_t>(word);
      std::memcpy(&single, &bits, sizeof single);
      raw = single;
    }
    if (h.code == 4) std::memcpy(&raw, &word, sizeof raw);
    // Both divisors turn stored counts back into physical units; for the floating-point types the
    // first is 1.
    values[i] = raw / h.firstDivisor / h.secondDivisor;
  }
  return values;
}

TEST(SimulateOma, PlateGroupsFollowTheTenSecondRule) {
  ScratchDir dir;
  simulate(SimulationOptions{.structure = SimulatedStructure::plate, .oma = true, .blocks = 8},
           dir.path());

  std::string message;
  const auto description = readTestDescription(dir.file("plate.ini"), message);
  ASSERT_TRUE(description) << message;
  const std::vector<int> references = description->host.referencePoints;
  ASSERT_EQ(references.size(), 2u);
  std::map<std::string, int> samePosition(description->samePosition.begin(),
                                          description->samePosition.end());
  // Numbers above 100 are the reference sensors of the later groups, two for each, and map to the
  // points where they sit.
  EXPECT_EQ(samePosition, (std::map<std::string, int>{{"101", references[0]},
                                                      {"102", references[1]},
                                                      {"103", references[0]},
                                                      {"104", references[1]}}));

  // Group the series as the grouping proposal does: by modification time, a new group for
  // a file 10 s or more after the file that opened the current group.
  std::vector<std::pair<fs::file_time_type, std::string>> series;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    EXPECT_NE(entry.path().extension(), ".frf") << "an OMA test has no FRF files";
    if (entry.path().extension() != ".sts") continue;
    // Cuts "plate#" (6 characters) and ".sts" (4): "plate#103.sts" has 13 characters and leaves
    // "103".
    series.emplace_back(fs::last_write_time(entry.path()), file.substr(6, file.size() - 10));
    EXPECT_EQ(fs::last_write_time(entry.path()),
              fs::last_write_time(dir.path() / ("plate#" + series.back().second + ".tsp")));
  }
  std::sort(series.begin(), series.end());
  std::vector<std::vector<std::string>> groups;
  fs::file_time_type opened;
  for (const auto& [time, name] : series) {
    // Time is measured from the file that opened the group, not from the previous one: files at 0,
    // 6 and 12 s give two groups. `opened` has no meaning until the first group exists, which the
    // empty() test ahead of it covers.
    if (groups.empty() || time - opened >= std::chrono::seconds(10)) {
      groups.emplace_back();
      opened = time;
    }
    groups.back().push_back(name);
  }
  ASSERT_EQ(groups.size(), 3u);

  // A multiset keeps repeats, so a point recorded twice raises its size while the set made from it
  // stays at 60.
  std::multiset<int> measured;
  for (size_t g = 0; g < groups.size(); ++g) {
    int referenceCount = 0;
    for (const std::string& name : groups[g]) {
      const int number = std::stoi(name);
      if (number >= 1 && number <= 60) measured.insert(number);
      const bool ownNumber = number > 60;
      const bool atReference =
          std::find(references.begin(), references.end(), number) != references.end();
      // In the first group the references are measured points themselves; later groups have
      // sensors with numbers above 60. Each group needs both, since they link its shapes to the
      // other groups.
      if (g == 0 ? atReference : ownNumber) ++referenceCount;
      EXPECT_FALSE(g == 0 && ownNumber) << name;
    }
    EXPECT_EQ(referenceCount, 2) << "group " << g + 1;
    // 60 points over 3 groups is 20 each, before the added sensors.
    EXPECT_GE(groups[g].size(), 20u);
  }
  EXPECT_EQ(measured.size(), 60u);
  EXPECT_EQ(std::set<int>(measured.begin(), measured.end()).size(), 60u)
      << "each point recorded once";

  // A reference sensor of a later group records the same position as its measured point,
  // in another acquisition: the same level of motion, not the same samples.
  const std::vector<double> atPoint =
      readSeries(dir.path(), "plate#", std::to_string(references[0]));
  const std::vector<double> sensor = readSeries(dir.path(), "plate#", "103");
  double a = 0, b = 0, ab = 0;
  for (size_t i = 0; i < atPoint.size(); ++i) {
    a += atPoint[i] * atPoint[i];
    b += sensor[i] * sensor[i];
    ab += atPoint[i] * sensor[i];
  }
  EXPECT_NEAR(std::sqrt(b / a), 1.0, 0.5);
  // The normalised product is the correlation at zero lag. A copy of the same samples would give
  // 1, separate acquisitions stay well below.
  EXPECT_LT(std::fabs(ab) / std::sqrt(a * b), 0.5);
}

// Writes one series in each of the four types with the same seed and compares them in physical
// units, with the double version as the reference.
TEST(SimulateOma, SampleTypesStoreTheSameSeries) {
  std::vector<std::vector<double>> decoded;
  for (int code = 1; code <= 4; ++code) {
    ScratchDir dir;
    simulate(SimulationOptions{.points = 5, .oma = true, .sampleType = code, .blocks = 6},
             dir.path());
    const SeriesHeader h = readSeriesHeader(dir.path() / "beam#2.tsp");
    ASSERT_TRUE(h.parsed);
    EXPECT_EQ(h.sampleRate, 360);
    EXPECT_EQ(h.code, code);
    EXPECT_EQ(h.blocks, 6);
    EXPECT_EQ(h.secondDivisor, 1);
    if (code > 2) {
      EXPECT_EQ(h.firstDivisor, 1);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "beam#6.sts"));
    EXPECT_FALSE(fs::exists(dir.path() / "beam#1.frf"));
    decoded.push_back(readSeries(dir.path(), "beam#", "2"));
  }
  const std::vector<double>& exact = decoded[3];
  double peak = 0;
  for (const double value : exact) peak = std::max(peak, std::fabs(value));
  ASSERT_GT(peak, 0);
  for (size_t i = 0; i < exact.size(); ++i) {
    // Tolerances follow the storage. 16-bit values may be off by just over half a step of
    // peak/32000, the size of a rounding error; the 32-bit integer and the single get limits near
    // their own resolution.
    ASSERT_NEAR(decoded[0][i], exact[i], peak / 32000 * 0.51) << i;
    ASSERT_NEAR(decoded[1][i], exact[i], peak * 1e-9) << i;
    ASSERT_NEAR(decoded[2][i], exact[i], peak * 1e-7) << i;
  }
}

// One mode's step response and free decay, stepped sample by sample, against the closed
// form: the transition is exact, not a numerical integration.
TEST(SimulateOma, ModalStepIsTheExactTransition) {
  struct Case {
    double frequency, damping, samplePeriod;
  };
  for (const Case c :
       {Case{10, 0.015, 1.0 / 360}, Case{160, 0.05, 1.0 / 360}, Case{3, 0.4, 0.01}}) {
    SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, damping " << c.damping);
    // The matrices depend only on the mode and the sample period, so one step is computed once and
    // applied 2000 times. An approximate step would drift from the closed form over that many
    // samples.
    const ModalStep step = exactModalStep(c.frequency, c.damping, c.samplePeriod);
    const double omega = 2 * kPi * c.frequency, sigma = c.damping * omega;
    const double omegaD = omega * std::sqrt(1 - c.damping * c.damping);
    double q = 0, v = 0;       // unit step force from rest
    double qf = 1e-3, vf = 0;  // free decay from a displacement
    for (int k = 1; k <= 2000; ++k) {
      // The new displacement is held in nq because the velocity update on the next line still
      // needs the old q. Assigning q first would mix two time steps.
      const double nq = step.transition[0][0] * q + step.transition[0][1] * v + step.input[0];
      v = step.transition[1][0] * q + step.transition[1][1] * v + step.input[1];
      q = nq;
      const double nqf = step.transition[0][0] * qf + step.transition[0][1] * vf;
      vf = step.transition[1][0] * qf + step.transition[1][1] * vf;
      qf = nqf;
      const double t = k * c.samplePeriod;
      const double envelope = std::exp(-sigma * t);
      // Step response of a unit modal mass: it starts at 0 and settles at the static deflection
      // 1/ω².
      const double stepExpected =
          (1 - envelope * (std::cos(omegaD * t) + sigma / omegaD * std::sin(omegaD * t))) /
          (omega * omega);
      const double stepVelocity = envelope * std::sin(omegaD * t) / omegaD;
      const double freeExpected =
          1e-3 * envelope * (std::cos(omegaD * t) + sigma / omegaD * std::sin(omegaD * t));
      // The tolerances scale with the response, 1/ω² for displacement and 1/ω for velocity, so the
      // demand is the same at 3 Hz and at 160 Hz.
      ASSERT_NEAR(q, stepExpected, 1e-10 / (omega * omega)) << "step " << k;
      ASSERT_NEAR(v, stepVelocity, 1e-10 / omega) << "step " << k;
      ASSERT_NEAR(qf, freeExpected, 1e-13) << "step " << k;
    }
  }
}

// One acquisition covers all points, so there are no extra reference sensors and the series carry
// a single modification time, which the ten-second rule reads as one group.
TEST(SimulateOma, BeamIsOneGroupAtOnePoint) {
  ScratchDir dir;
  simulate(SimulationOptions{.points = 10, .oma = true, .blocks = 6}, dir.path());
  std::string message;
  const auto description = readTestDescription(dir.file("beam.ini"), message);
  ASSERT_TRUE(description) << message;
  EXPECT_TRUE(description->samePosition.empty());
  std::set<fs::file_time_type> times;
  int series = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".sts") continue;
    times.insert(fs::last_write_time(entry.path()));
    ++series;
  }
  EXPECT_EQ(series, 10);
  EXPECT_EQ(times.size(), 1u);
  const nlohmann::json truth = readTruth(dir.path());
  EXPECT_EQ(truth["way"], "oma");
  EXPECT_EQ(truth["lines"], 513);
  // 180 Hz is half the 360 Hz sample rate, the highest frequency the series can represent.
  for (const auto& mode : truth["modes"]) EXPECT_LT(mode["frequency"].get<double>(), 180.0);
}

// Each series is a record of truth.json: its file, its point and group, the RMS of the
// series without noise and of the noise added, and the noise's amplitude density in the units
// of the modes' peaks.
TEST(SimulateOma, SeriesRecordsStateTheirNoise) {
  ScratchDir dir;
  // Doubles are stored without scaling to counts, so no rounding to a grid adds to the RMS
  // compared below.
  simulate({.points = 5, .noise = 0.05, .oma = true, .sampleType = 4, .blocks = 8}, dir.path());
  const nlohmann::json truth = readTruth(dir.path());
  const double sampleRate = truth["sampleRate"];
  ASSERT_EQ(truth["records"].size(), 5u);
  for (const auto& record : truth["records"]) {
    const std::string file = record["file"];
    SCOPED_TRACE(file);
    EXPECT_EQ(file, formatText("beam#%d.sts", record["point"].get<int>()));
    EXPECT_EQ(record["group"], 1);
    const std::vector<double> series =
        readSeries(dir.path(), "beam#", std::to_string(record["point"].get<int>()));
    double power = 0;
    for (const double value : series) power += value * value;
    const double rms = record["rms"], noiseRms = record["noiseRms"];
    EXPECT_TRUE(nearRelative(noiseRms, 0.05 * rms, 1e-12));
    // Signal and noise are independent, so their powers add: 5 % noise raises the RMS by a factor
    // of √1.0025 ≈ 1.00125. The 1 % tolerance covers the cross term that a finite series leaves.
    EXPECT_TRUE(nearRelative(std::sqrt(power / series.size()), std::hypot(rms, noiseRms), 0.01));
    // White noise of variance σ² spread evenly from 0 to half the sample rate has the one-sided
    // density 2σ²/rate, and its root is the amplitude density. At 360 Hz the factor is √(2/360) ≈
    // 0.0745.
    EXPECT_TRUE(nearRelative(record["noiseLevel"], noiseRms * std::sqrt(2 / sampleRate), 1e-12));
  }
  for (const auto& mode : truth["modes"]) {
    ASSERT_EQ(mode["peakResponse"].size(), 5u);
    for (const auto& peak : mode["peakResponse"]) EXPECT_GT(peak.get<double>(), 0);
  }
}

}  // namespace
}  // namespace zor
