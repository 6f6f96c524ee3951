#include "analysis/result_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_context.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "session/view_start.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;
using testing::nearRelative;

constexpr double twoPi = 2 * std::numbers::pi;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::int32_t int32At(const std::string& bytes, size_t offset) {
  std::uint32_t bits = 0;
  for (size_t b = 0; b < 4; ++b)
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + b))) << (8 * b);
  return static_cast<std::int32_t>(bits);
}

double doubleAt(const std::string& bytes, size_t offset) {
  std::uint64_t bits = 0;
  for (size_t b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes.at(offset + b))) << (8 * b);
  return std::bit_cast<double>(bits);
}

void appendInt32(std::string& bytes, std::int32_t value) {
  for (int b = 0; b < 4; ++b)
    bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF));
}

void appendDouble(std::string& bytes, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
}

// Files in the folder that are not the listed ones (leftover temporary files).
std::vector<std::string> strayFiles(const fs::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) stray.push_back(name);
  }
  return stray;
}

class ResultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.dataDirectory = dir.path().string();
    host.testName = "beam";
    host.pointCountText = "4";
    host.referencePoints = {1};
  }

  void makeView(int inputs, int points) {
    host.inputCount = inputs;
    state = std::make_unique<AnalysisState>();
    state->test = testIdentityOf(host);
    state->spectra.pointCount = points;
    state->spectra.maxFrequency = 100;
    state->fit.shapeRe = allocMatrix(inputs * points, maxModes);
    state->fit.shapeIm = allocMatrix(inputs * points, maxModes);
  }

  // Modes stored out of frequency order, with a distinct shape value at every row.
  void setModes() {
    const double frequencies[] = {30, 10, 20};
    const double dampings[] = {0.01, 0.02, 0.03};
    state->modes.modeCount = 3;
    for (int m = 0; m < 3; ++m) {
      state->modes.modeFrequency[m] = frequencies[m];
      state->modes.modeDamping[m] = dampings[m];
      for (int row = 0; row < state->fit.shapeRe.rows(); ++row) {
        state->fit.shapeRe[row][m] = 1.0 + row + m;
        state->fit.shapeIm[row][m] = 0.5 * row - m;
      }
    }
  }

  // The summary pair of mode m at row t, straight from the definition.
  std::pair<double, double> expectedPair(int row, int m, double amplitudeScale) const {
    const double f = state->modes.modeFrequency[m];
    const double zeta = state->modes.modeDamping[m];
    const Complex lambda = twoPi * f * Complex(-zeta, std::sqrt(1 - zeta * zeta));
    Complex s(state->fit.shapeRe[row][m], state->fit.shapeIm[row][m]);
    const int order = state->test.responseKind % 3;
    s /= std::pow(lambda, order);
    return {std::abs(s) * amplitudeScale, std::arg(s) * 180 / std::numbers::pi + 90};
  }

  std::string file(const std::string& suffix) const { return dir.file("beam#" + suffix); }

  StageStatus writeResults() {
    return writeModalResults(state->inputs(), state->spectra.omaWay, state->groups, state->modes,
                             state->fit, ui);
  }
  StageStatus writeShapes() { return writeShapeFiles(state->test, ui); }
  void readModes() { readModalSummaryModes(state->test, state->modes, ui); }

  testing::ScratchDir dir;
  HostContext host;
  HeadlessUi ui{nullptr};
  std::unique_ptr<AnalysisState> state;
};

TEST_F(ResultFilesTest, ClassicalSummaryHoldsSortedTableAndOneRecordPerPointAndMode) {
  for (int responseKind : {0, 1, 2}) {
    SCOPED_TRACE(responseKind);
    host.responseKind = responseKind;
    makeView(1, 10);
    setModes();
    writeResults();

    const std::string bytes = readBytes(file(".mds"));
    ASSERT_EQ(bytes.size(), 536u);
    EXPECT_EQ(int32At(bytes, 0), 3);
    EXPECT_EQ(int32At(bytes, 4), 2);
    const int order[] = {1, 2, 0};  // 10, 20, 30 Hz
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(doubleAt(bytes, 8 + 16 * i), state->modes.modeFrequency[order[i]]);
      EXPECT_EQ(doubleAt(bytes, 16 + 16 * i), state->modes.modeDamping[order[i]]);
    }
    for (int t = 0; t < 10; ++t)
      for (int i = 0; i < 3; ++i) {
        const auto [amplitude, phase] = expectedPair(t, order[i], 2 * state->spectra.maxFrequency);
        const size_t at = 56 + 16 * (3 * t + i);
        EXPECT_TRUE(nearRelative(doubleAt(bytes, at), amplitude, 1e-12)) << t << " " << i;
        EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 8), phase, 1e-12)) << t << " " << i;
      }

    // The next start reads the same list back.
    readModes();
    ASSERT_EQ(state->modes.modeCount, 3);
    EXPECT_EQ(state->modes.modeFrequency[0], 10);
    EXPECT_EQ(state->modes.modeDamping[2], 0.01);
  }
}

TEST_F(ResultFilesTest, OmaSummaryPlacesRecordsByPointNumberWithTheGroupsReferencePair) {
  makeView(1, 10);
  setModes();
  state->spectra.omaWay = 1;
  // Two groups of five; index 2 (point 3) refers group 1, index 8 ("R", number 0, no record
  // of its own) refers group 2; index 9 is stored as point 12.
  state->groups.pointNumbers = {"1", "2", "3", "4", "5", "6", "7", "8", "R", "12"};
  for (int t = 0; t < 10; ++t) state->groups.pointGroup[t] = t < 5 ? 1 : 2;
  state->groups.pointIsReference[2] = 1;
  state->groups.pointIsReference[8] = 1;
  writeResults();

  const std::string bytes = readBytes(file(".mds"));
  ASSERT_EQ(bytes.size(), 8u + 48 + 12 * 3 * 32);
  EXPECT_EQ(int32At(bytes, 0), -3);
  EXPECT_EQ(int32At(bytes, 4), 2);
  const int order[] = {1, 2, 0};
  auto record = [](int number, int rank) { return size_t{56} + 32 * (3 * (number - 1) + rank); };
  for (int t = 0; t < 10; ++t) {
    if (t == 8) continue;
    const int number = t == 9 ? 12 : t + 1;
    const int reference = t < 5 ? 2 : 8;
    for (int i = 0; i < 3; ++i) {
      const auto [amplitude, phase] = expectedPair(t, order[i], 0.5);
      const auto [refAmplitude, refPhase] = expectedPair(reference, order[i], 0.5);
      const size_t at = record(number, i);
      EXPECT_TRUE(nearRelative(doubleAt(bytes, at), amplitude, 1e-12));
      EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 8), phase, 1e-12));
      EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 16), refAmplitude, 1e-12));
      EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 24), refPhase, 1e-12));
    }
  }
  for (int number : {9, 10, 11})  // no point carries these numbers
    for (size_t b = record(number, 0); b < record(number + 1, 0); ++b) ASSERT_EQ(bytes[b], 0);

  // With the numbers 1 … 10 the file is exactly 8 + 48 + 960 bytes.
  state->groups.pointNumbers = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  writeResults();
  EXPECT_EQ(readBytes(file(".mds")).size(), 1016u);
  readModes();
  EXPECT_EQ(state->modes.modeCount, 3);
}

TEST_F(ResultFilesTest, OmaWithSeveralInputsTakesOnlyTheFirstInputsReference) {
  host.referencePoints = {7, 2};
  makeView(2, 4);
  setModes();
  state->spectra.omaWay = 1;
  // Point 2 is a reference but not the first input's; "R7" stands at point 7.
  state->groups.pointNumbers = {"1", "2", "3", "R7"};
  for (int t = 0; t < 4; ++t) state->groups.pointGroup[t] = 1;
  state->groups.pointIsReference[1] = 1;
  state->groups.pointIsReference[3] = 1;
  state->groups.samePositionPoint[3] = 7;
  writeResults();

  const std::string bytes = readBytes(file(".mds"));
  ASSERT_EQ(bytes.size(), 8u + 48 + 4 * 3 * 32);
  for (int t = 0; t < 3; ++t) {
    const auto [refAmplitude, refPhase] = expectedPair(3, 1, 1.0);  // rank 0 is mode 1
    const size_t at = 56 + 32 * (3 * t);
    EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 16), refAmplitude, 1e-12)) << t;
    EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 24), refPhase, 1e-12)) << t;
  }
}

TEST_F(ResultFilesTest, UnusablePointNameWritesNothing) {
  makeView(1, 2);
  setModes();
  state->spectra.omaWay = 1;
  writeText(file(".mds"), "old summary");
  const std::vector<std::string> badNames = {"../3", std::string("2\0", 2), "a/5", "-4", "10000"};
  for (const std::string& bad : badNames) {
    state->groups.pointNumbers = {"1", bad};
    const size_t before = ui.messages().size();
    const StageStatus status = writeResults();
    ASSERT_EQ(ui.messages().size(), before + 1) << bad;
    EXPECT_NE(ui.messages().back().find("can't be used for the modal results"), std::string::npos);
    EXPECT_EQ(status.message, ui.messages().back());
  }
  EXPECT_EQ(readBytes(file(".mds")), "old summary");
}

TEST_F(ResultFilesTest, NothingIsWrittenWithoutModes) {
  makeView(1, 4);
  EXPECT_TRUE(writeResults().ok());
  EXPECT_FALSE(fs::exists(file(".mds")));
  EXPECT_TRUE(ui.messages().empty());
}

// ---------------------------------------------------------------------------------------
// The animation file.

struct SummaryMode {
  double frequency, damping;
  std::array<double, 4> amplitude, phase;
};

std::string classicalSummary(const std::vector<SummaryMode>& modes) {
  std::string bytes;
  appendInt32(bytes, static_cast<std::int32_t>(modes.size()));
  appendInt32(bytes, 2);
  for (const SummaryMode& mode : modes) {
    appendDouble(bytes, mode.frequency);
    appendDouble(bytes, mode.damping);
  }
  for (int k = 0; k < 4; ++k)
    for (const SummaryMode& mode : modes) {
      appendDouble(bytes, mode.amplitude[k]);
      appendDouble(bytes, mode.phase[k]);
    }
  return bytes;
}

// Component 1 Cartesian with the identity orientation; component 2 cylindrical, turned by
// 90° about z (its local x is global y, its local y global −x).
constexpr const char* structureText =
    "2002\n"
    "1 2 0\n"
    "2 2 0\n"
    "0\n"
    "0 0 0\n"
    "0 0 0\n"
    "1 0 0\n0 1 0\n0 0 1\n"
    "0 1 0\n-1 0 0\n0 0 1\n";

class AnimationFileTest : public ResultFilesTest {
 protected:
  // Two modes; mode 2's reference phase has a negative cosine, so its scale is negated.
  const std::vector<SummaryMode> modes = {
      {10, 0.02, {0.5, 1, 0.25, 2}, {30, 30, 210, 120}},
      {25, 0.05, {1, 0.5, 0.5, 0.5}, {150, 150, 150, 60}},
  };

  void SetUp() override {
    ResultFilesTest::SetUp();
    host.responseKind = 1;  // amplitudes doubled, no frequency factor
    makeView(1, 4);
    writeText(file(".mds"), classicalSummary(modes));
    writeText(file(".xyz"), structureText);
    writeText(file("1.cnt"), "\"1\" \"2^0.5\" \"-3\"\r\n\"4&&-2^2\" \"0\" \"2\"\r\n");
    writeText(file("1.xyz"), "0 0 0\n1 0 0\n");
    writeText(file("2.cnt"), "\"2\" \"0\" \"1\"\n\"0\" \"3\" \"0\"\n");
    writeText(file("2.xyz"), "2.0 90 0\n1.0 0 5\n");
  }

  // The normalised values of a mode: Re and Im per point.
  static void normalised(const SummaryMode& mode, std::array<double, 4>& re,
                         std::array<double, 4>& im) {
    double scale = std::sqrt(twoPi * mode.frequency * std::sqrt(1 - mode.damping * mode.damping) /
                             (2 * mode.amplitude[0]));
    if (std::cos(mode.phase[0] * std::numbers::pi / 180) < 0) scale = -scale;
    for (int k = 0; k < 4; ++k) {
      const double angle = (mode.phase[k] - mode.phase[0]) * std::numbers::pi / 180;
      re[k] = scale * 2 * mode.amplitude[k] * std::cos(angle);
      im[k] = scale * 2 * mode.amplitude[k] * std::sin(angle);
    }
  }

  // The four nodes' global displacements for values v, worked out by hand for this
  // structure.
  static std::array<std::array<double, 3>, 4> displacements(const std::array<double, 4>& v) {
    const double turned = std::atan(v[2]);  // node 2 of component 2: r = 1, arc v3
    return {{{v[0], 0.5 * v[1], -v[2]},
             {v[3] - 2 * v[1], 0, v[1]},
             {-v[1], 0, v[0]},  // radial v2 at θ = 90° is local y, global −x
             {-std::sin(turned), std::cos(turned) - 1, 0}}};
  }
};

TEST_F(AnimationFileTest, TwoComponentStructureWithCylindricalCoordinates) {
  EXPECT_TRUE(writeShapes().ok());
  EXPECT_TRUE(ui.messages().empty()) << ui.messages().front();

  std::istringstream in(readBytes(file(".mdp")));
  int count = 0, nodes = 0;
  in >> count >> nodes;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(nodes, -4);
  double value = 0;
  for (const SummaryMode& mode : modes) {
    in >> value;
    EXPECT_EQ(value, mode.frequency);
  }
  for (const SummaryMode& mode : modes) {
    in >> value;
    EXPECT_EQ(value, mode.damping);
  }
  for (const SummaryMode& mode : modes) {
    std::array<double, 4> re, im;
    normalised(mode, re, im);
    const auto real = displacements(re);
    const auto imag = displacements(im);
    for (int node = 0; node < 4; ++node)
      for (int c = 0; c < 3; ++c) {
        double written[2];
        in >> written[0] >> written[1];
        EXPECT_NEAR(written[0], real[node][c], 1e-6 * (1 + std::fabs(real[node][c])))
            << mode.frequency << " Hz, node " << node << ", axis " << c;
        EXPECT_NEAR(written[1], imag[node][c], 1e-6 * (1 + std::fabs(imag[node][c])))
            << mode.frequency << " Hz, node " << node << ", axis " << c;
      }
  }
  EXPECT_TRUE(in.good());
  in >> value;
  EXPECT_TRUE(in.eof());

  EXPECT_EQ(readBytes(file(".gmk")), formatText("2 2\n%e %e\n%e %e\n", 1.0, std::pow(twoPi * 10, 2),
                                                1.0, std::pow(twoPi * 25, 2)));
  for (const char* suffix : {".mds", ".mdp", ".gmk"})
    EXPECT_EQ(readBytes((dir.path() / "ZOR" / (std::string("beam#") + suffix)).string()),
              readBytes(file(suffix)))
        << suffix;
}

// The summary's amplitudes become displacements: multiplied by 2·(2π·f)^(1 − kind) before
// the normalisation √(2π·f·√(1 − ζ²)/a_r), so the animation scales as √(2π·f)^(1 − kind)
// against the velocity case.
TEST_F(AnimationFileTest, ResponseKindScalesTheAnimation) {
  auto firstValue = [this](int responseKind) {
    state->test.responseKind = responseKind;
    writeShapes();
    std::istringstream in(readBytes(file(".mdp")));
    double value = 0;
    for (int k = 0; k < 7; ++k) in >> value;  // header, 2 frequencies, 2 dampings, node 1 X re
    return value;
  };
  const double velocity = firstValue(1);
  for (int kind : {0, 2, 3, 5}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(nearRelative(firstValue(kind) / velocity,
                             std::pow(std::sqrt(twoPi * 10), 1 - kind % 3), 1e-6));
  }
  EXPECT_TRUE(ui.messages().empty());
}

// An OMA summary holds every point's pair beside its group reference's pair; the animation
// uses their quotient and difference, so it equals that of the classical summary holding
// the relative pairs. A point without a reference pair counts as not moving.
TEST_F(AnimationFileTest, OmaSummaryIsTakenRelativeToTheReferencePairs) {
  const SummaryMode relative = {10, 0.02, {0.5, 1, 0.25, 0}, {30, 30, 210, 120}};
  writeText(file(".mds"), classicalSummary({relative}));
  writeShapes();
  const std::string classical = readBytes(file(".mdp"));

  const double referenceAmplitude[] = {2, 0.5, 4, 0};
  const double referencePhase[] = {10, -20, 5, 40};
  std::string bytes;
  appendInt32(bytes, -1);
  appendInt32(bytes, 2);
  appendDouble(bytes, relative.frequency);
  appendDouble(bytes, relative.damping);
  for (int k = 0; k < 4; ++k) {
    appendDouble(bytes, k == 3 ? 7.0 : relative.amplitude[k] * referenceAmplitude[k]);
    appendDouble(bytes, relative.phase[k] + referencePhase[k]);
    appendDouble(bytes, referenceAmplitude[k]);
    appendDouble(bytes, referencePhase[k]);
  }
  writeText(file(".mds"), bytes);
  writeShapes();

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(readBytes(file(".mdp")), classical);
  EXPECT_EQ(classical.find("nan"), std::string::npos);
}

TEST_F(AnimationFileTest, ZeroReferenceAmplitudeIsReplacedByATinyOne) {
  std::vector<SummaryMode> zero = {{10, 0.02, {0, 1, 0.25, 2}, {30, 30, 210, 120}}};
  writeText(file(".mds"), classicalSummary(zero));
  writeShapes();
  std::istringstream in(readBytes(file(".mdp")));
  double skip = 0, x = 0;
  in >> skip >> skip >> skip >> skip;  // header, frequency, damping
  in >> x;                             // node 1, X re = G·0
  in >> skip >> skip >> skip >> skip >> skip;
  in >> x;  // node 2, X re = G·(v4 − 2·v2) with G = √(2π·10·√(1 − ζ²)/1e-12)
  const double g = std::sqrt(twoPi * 10 * std::sqrt(1 - 0.0004) / 1e-12);
  EXPECT_TRUE(nearRelative(x, g * (2 * 2 * std::cos(90 * std::numbers::pi / 180) - 2 * 2), 1e-6));
}

// Without a summary nothing is written; without a structure the animation file goes (it would
// show earlier modes) and the files made from the summary alone are still made.
TEST_F(AnimationFileTest, MissingSummaryOrStructureStopsWithTheirMessages) {
  struct Case {
    const char* remove;
    int englishUi;
    const char* message;
  };
  const Case cases[] = {
      {".mds", 1, "Modal fitting first!"},
      {".mds", 0, "请先进行模态拟合！"},
      {".xyz", 1, "Please Construct Structure First!"},
      {".xyz", 0, "请先输入几何结构!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeText(file(".mds"), classicalSummary(modes));
    writeText(file(".xyz"), structureText);
    fs::remove(file(c.remove));
    state->test.englishUi = c.englishUi;
    const StageStatus status = writeShapes();
    ASSERT_FALSE(ui.messages().empty());
    EXPECT_EQ(ui.messages().back(), c.message);
    EXPECT_TRUE(status.failedWithMessage());
    EXPECT_EQ(status.message, c.message);
    const bool structureMissing = std::string(c.remove) == ".xyz";
    EXPECT_FALSE(fs::exists(file(".mdp")));
    EXPECT_EQ(fs::exists(file(".gmk")), structureMissing);
    EXPECT_EQ(fs::exists(dir.path() / "ZOR" / "beam#.mds"), structureMissing);
  }
}

// A damaged geometry file is named with its line. A damaged structure file or component
// removes the previous animation file, which would otherwise describe other modes; the
// mass-stiffness file and the copies are still made.
TEST_F(AnimationFileTest, DamagedGeometryIsNamedWithItsLine) {
  struct Case {
    const char* suffix;  // the file to replace
    const char* text;    // nullptr: remove it
    std::string message;
  };
  const std::string d = dir.path().string();
  const Case cases[] = {
      {"1.cnt", "\"1\" \"2^0.5\" \"-3\"\n\"4&&-2^x\" \"0\" \"2\"\n",
       "Constraint file " + d + "/beam#1.cnt, line 2: \"4&&-2^x\" is not a constraint expression!"},
      {"2.cnt", "\"5\" \"0\" \"1\"\n\"0\" \"3\" \"0\"\n",
       "Constraint file " + d + "/beam#2.cnt, line 1: \"5\" names point 5 outside 1 ... 4!"},
      {"2.cnt", "\"2\" \"0\" \"1\"\n\"0\" \"-5&&1\" \"0\"\n",
       "Constraint file " + d + "/beam#2.cnt, line 2: \"-5&&1\" names point -5 outside 1 ... 4!"},
      {"1.cnt", "\"1\" \"2\"\n\"0\" \"0\" \"0\"\n",
       "Constraint file " + d +
           "/beam#1.cnt, line 1: three expressions in double quotes are expected!"},
      {"2.cnt", "\"2\" \"0\" \"1\"\n",
       "Constraint file " + d + "/beam#2.cnt, line 2: the file ends before node 2!"},
      {"2.cnt", nullptr, "Constrain Information needed!"},
      {"2.xyz", nullptr, "Coordinate file " + d + "/beam#2.xyz can't be opened!"},
      {"2.xyz", "2.0 90 0\n1.0 zero 5\n",
       "Coordinate file " + d + "/beam#2.xyz, line 2: \"zero\" is not a number!"},
      {".xyz", "2002\n1 2 0\n4 2 0\n0\n",
       "Structure file " + d + "/beam#.xyz, line 3: coordinate type 4 is not 1, 2 or 3!"},
      {".xyz", "2002\n1 2 0\n2 2 0\n0\n0 0 0\n0 0 0\n1 0 0\n",
       "Structure file " + d + "/beam#.xyz, line 8: the file ends early!"},
      // A node count far beyond what the files hold is refused before anything is allocated.
      {".xyz", "1\n1 200000001 0\n0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n",
       "Constraint file " + d + "/beam#1.cnt, line 3: the file ends before node 3!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    writeText(file(".mdp"), "previous animation\n");
    fs::remove(file(".gmk"));
    fs::remove_all(dir.path() / "ZOR");
    if (c.text != nullptr)
      writeText(file(c.suffix), c.text);
    else
      fs::remove(file(c.suffix));
    const size_t before = ui.messages().size();

    writeShapes();

    ASSERT_EQ(ui.messages().size(), before + 1);
    EXPECT_EQ(ui.messages().back(), c.message);
    EXPECT_FALSE(fs::exists(file(".mdp")));
    EXPECT_TRUE(fs::exists(file(".gmk")));
    EXPECT_TRUE(fs::exists(dir.path() / "ZOR" / "beam#.mds"));
    EXPECT_FALSE(fs::exists(dir.path() / "ZOR" / "beam#.mdp"));
  }
}

TEST_F(AnimationFileTest, StructureFileCountsComponentsModuloThousand) {
  writeText(file("2.cnt"), "\"2\" \"0\" \"1\"\n\"0\" \"3\" \"0\"\n");
  writeText(file(".xyz"), std::string(structureText).replace(0, 4, "5002"));  // still 2
  writeShapes();
  EXPECT_TRUE(ui.messages().empty());
  std::istringstream in(readBytes(file(".mdp")));
  int count = 0, nodes = 0;
  in >> count >> nodes;
  EXPECT_EQ(nodes, -4);
}

TEST_F(AnimationFileTest, ReferencePointOutsideTheMeasuredPointsIsRefused) {
  state->test.referencePoints = {5};
  writeShapes();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages().back(), "Reference point 5 is not a measured point 1 ... 4!");
  EXPECT_FALSE(fs::exists(file(".mdp")));
}

TEST_F(AnimationFileTest, SummaryShorterThanItsPointsIsRefused) {
  std::string bytes = classicalSummary(modes);
  bytes.resize(bytes.size() - 8);
  writeText(file(".mds"), bytes);
  writeShapes();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages().back(), "Modal summary " + file(".mds") + " is damaged or too short!");
  EXPECT_FALSE(fs::exists(file(".mdp")));
}

// A result whose file cannot be replaced (here: a folder stands in its place) is named in
// a message with the system's reason, fails the writing and leaves the previous set whole.
TEST_F(AnimationFileTest, FailedWriteLeavesThePreviousFiles) {
  setModes();
  writeText(file(".mdp"), "previous animation\n");
  fs::remove(file(".mds"));
  fs::create_directory(file(".mds"));
  StageStatus status = writeResults();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages().back(), "Can't write " + file(".mds") + "! Is a directory");
  EXPECT_EQ(status.message, ui.messages().back());
  EXPECT_TRUE(fs::is_directory(file(".mds")));
  EXPECT_EQ(readBytes(file(".mdp")), "previous animation\n");
  EXPECT_FALSE(fs::exists(file(".gmk")));
  // The test's lock file stays, as it must.
  EXPECT_EQ(strayFiles(dir.path(), {"beam#.mds", "beam#.mdp", "beam#.xyz", "beam#1.cnt",
                                    "beam#1.xyz", "beam#2.cnt", "beam#2.xyz", "ZOR",
                                    ".beam#.zor-lock"}),
            std::vector<std::string>{});

  // The animation file in a folder's place, or a copies' folder that may not be changed: the
  // set is not put in place, and the run fails.
  fs::remove(file(".mds"));
  fs::remove(file(".mdp"));
  fs::create_directory(file(".mdp"));
  status = writeResults();
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_EQ(ui.messages().back(), "Can't write " + file(".mdp") + "! Is a directory");
  EXPECT_TRUE(status.failedWithMessage());
  EXPECT_EQ(status.message, ui.messages().back());
  EXPECT_FALSE(fs::exists(file(".mds")));
  EXPECT_FALSE(fs::exists(file(".gmk")));

  // No folder for the copies (a file named ZOR stands there): the main files stay as they
  // were, beside copies that agree with them.
  fs::remove(file(".mdp"));
  ASSERT_TRUE(writeResults().ok());
  const std::string before = readBytes(file(".mds"));
  fs::remove_all(dir.path() / "ZOR");
  writeText((dir.path() / "ZOR").string(), "not a folder");
  state->modes.modeFrequency[0] = 40;
  status = writeResults();
  EXPECT_TRUE(status.failedWithMessage());
  EXPECT_NE(status.message.find("! Not a directory"), std::string::npos)
      << status.message;
  EXPECT_EQ(readBytes(file(".mds")), before);
}

}  // namespace
}  // namespace zor
