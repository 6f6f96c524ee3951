// The result writers where they once went wrong: the reference pair of OMA groups whose
// reference sensors carry numbers of their own, and the animation file left over from an
// earlier summary when a component's files are at fault.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/result_files.h"
#include "core/host_context.h"
#include "platform/headless_ui.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;
using testing::nearRelative;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

double doubleAt(const std::string& bytes, size_t offset) {
  std::uint64_t bits = 0;
  for (size_t b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes.at(offset + b))) << (8 * b);
  return std::bit_cast<double>(bits);
}

// Three modes stored out of frequency order (ranks 0, 1, 2 are modes 1, 2, 0) with a
// distinct shape value at every row.
class ResultFaultsTest : public ::testing::Test {
 protected:
  void makeState(int inputs, std::vector<int> referencePoints, int points) {
    host.dataDirectory = dir.path().string();
    host.testName = "beam";
    host.pointCountText = std::to_string(points);
    host.inputCount = inputs;
    host.referencePoints = std::move(referencePoints);
    state = std::make_unique<AnalysisState>();
    state->test = testIdentityOf(host);
    state->spectra.pointCount = points;
    state->spectra.maxFrequency = 100;
    state->fit.shapeRe = allocMatrix(inputs * points, maxModes);
    state->fit.shapeIm = allocMatrix(inputs * points, maxModes);
    const double frequencies[] = {30, 10, 20};
    const double dampings[] = {0.01, 0.02, 0.03};
    state->modes.modeCount = 3;
    for (int m = 0; m < 3; ++m) {
      state->modes.modeFrequency[m] = frequencies[m];
      state->modes.modeDamping[m] = dampings[m];
      for (int row = 0; row < inputs * points; ++row) {
        state->fit.shapeRe[row][m] = 1.0 + row + m;
        state->fit.shapeIm[row][m] = 0.5 * row - m;
      }
    }
  }

  StageStatus writeResults() {
    return writeModalResults(state->inputs(), state->spectra.omaWay, state->groups, state->modes,
                             state->fit, ui);
  }

  // The summary's amplitude and phase of mode m at shape row `row`, from the definition:
  // s/λ^(kind mod 3), |·| scaled, arg + 90°.
  std::pair<double, double> expectedPair(int row, int m, double amplitudeScale) const {
    const double f = state->modes.modeFrequency[m];
    const double zeta = state->modes.modeDamping[m];
    const Complex lambda = 2 * std::numbers::pi * f * Complex(-zeta, std::sqrt(1 - zeta * zeta));
    Complex s(state->fit.shapeRe[row][m], state->fit.shapeIm[row][m]);
    s /= std::pow(lambda, state->test.responseKind % 3);
    return {std::abs(s) * amplitudeScale, std::arg(s) * 180 / std::numbers::pi + 90};
  }

  fs::path file(const std::string& suffix) const { return dir.path() / ("beam#" + suffix); }
  fs::path copy(const std::string& suffix) const { return dir.path() / "ZOR" / ("beam#" + suffix); }

  testing::ScratchDir dir;
  HostContext host;
  HeadlessUi ui{nullptr};
  std::unique_ptr<AnalysisState> state;
};

// Two groups measured with the reference sensors 101 (standing at point 2) and 102 (at
// point 5), numbered on their own. Each group's records carry the pair of the sensor that
// stands for the first input's reference point, as the group's half spectra were taken
// against it; with one input that is the group's first reference.
TEST_F(ResultFaultsTest, OmaReferencePairComesFromTheSensorAtTheFirstInputsReferencePoint) {
  struct Case {
    int inputs;
    std::vector<int> referencePoints;
    int groupReference[2];  // grouped index of each group's reference; −1: none
  };
  const Case cases[] = {
      {2, {2, 5}, {0, 5}},
      {2, {5, 2}, {1, 6}},
      {1, {2}, {0, 5}},
      {2, {3, 5}, {-1, -1}},  // no reference sensor stands at point 3
  };
  const std::vector<std::string> names = {"101", "102", "1", "2", "3", "101", "102", "4", "5", "6"};
  const int order[] = {1, 2, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.inputs << " inputs, first reference point " << c.referencePoints[0]);
    makeState(c.inputs, c.referencePoints, 10);
    state->spectra.omaWay = 1;
    state->groups.pointNumbers = names;
    for (int t = 0; t < 10; ++t) {
      state->groups.pointGroup[t] = t < 5 ? 1 : 2;
      state->groups.pointIsReference[t] = t % 5 < 2 ? 1 : 0;
      state->groups.samePositionPoint[t] = t % 5 == 0 ? 2 : t % 5 == 1 ? 5 : 0;
    }
    writeResults();

    const std::string bytes = readBytes(file(".mds"));
    ASSERT_EQ(bytes.size(), 8u + 48 + 102 * 3 * 32);
    const double scale = c.inputs == 1 ? 0.5 : 1.0;
    for (int t : {2, 3, 4, 7, 8, 9}) {
      const int number = std::stoi(names[t]);
      const int reference = c.groupReference[t < 5 ? 0 : 1];
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "point " << number << ", rank " << i);
        const size_t at = 56 + 32 * (3 * (number - 1) + i);
        const auto [amplitude, phase] = expectedPair(t, order[i], scale);
        EXPECT_TRUE(nearRelative(doubleAt(bytes, at), amplitude, 1e-12));
        EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 8), phase, 1e-12));
        if (reference < 0) {
          EXPECT_EQ(doubleAt(bytes, at + 16), 0);
          EXPECT_EQ(doubleAt(bytes, at + 24), 0);
          continue;
        }
        const auto [referenceAmplitude, referencePhase] = expectedPair(reference, order[i], scale);
        EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 16), referenceAmplitude, 1e-12));
        EXPECT_TRUE(nearRelative(doubleAt(bytes, at + 24), referencePhase, 1e-12));
      }
    }
  }
}

// Two Cartesian components of two and one nodes with the identity orientation.
void writeGeometry(const fs::path& folder) {
  writeText(folder / "beam#.xyz",
            "2\n1 2 0\n1 1 0\n0\n0 0 0\n0 0 0\n"
            "1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1\n");
  writeText(folder / "beam#1.cnt", "\"1\" \"2\" \"3\"\n\"4\" \"0\" \"-1^0.5\"\n");
  writeText(folder / "beam#1.xyz", "0 0 0\n1 0 0\n");
  writeText(folder / "beam#2.cnt", "\"2&&3\" \"0\" \"0\"\n");
  writeText(folder / "beam#2.xyz", "0 1 0\n");
}

// When a component's files cannot be used, the new summary gets no animation file: the one
// made from the previous summary, and its copy, go rather than animate the earlier modes.
// The mass-stiffness file and the other copies are still made.
TEST_F(ResultFaultsTest, ComponentAtFaultRemovesThePreviousAnimation) {
  struct Case {
    const char* suffix;  // the component file to replace; nullptr: none (all is well)
    const char* text;    // its new text; nullptr: remove it
    int englishUi;
    std::string message;  // the one message; empty: none
  };
  const std::string d = dir.path().string();
  const Case cases[] = {
      {nullptr, nullptr, 1, ""},
      {"2.cnt", nullptr, 1, "Constrain Information needed!"},
      {"2.cnt", nullptr, 0, "需要输入约束信息!"},
      {"1.cnt", "\"1\" \"2\" \"3\"\n\"4\" \"x\" \"0\"\n", 1,
       "Constraint file " + d + "/beam#1.cnt, line 2: \"x\" is not a constraint expression!"},
      {"2.xyz", "0 one 0\n", 1,
       "Coordinate file " + d + "/beam#2.xyz, line 1: \"one\" is not a number!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    host.englishUi = c.englishUi;
    makeState(1, {1}, 4);
    writeGeometry(dir.path());
    fs::create_directories(dir.path() / "ZOR");
    writeText(file(".mdp"), "previous animation\n");
    writeText(copy(".mdp"), "previous animation\n");
    if (c.suffix != nullptr && c.text != nullptr) writeText(file(c.suffix), c.text);
    if (c.suffix != nullptr && c.text == nullptr) fs::remove(file(c.suffix));
    const size_t before = ui.messages().size();

    const StageStatus status = writeResults();

    if (c.message.empty()) {
      EXPECT_TRUE(status.ok());
      EXPECT_EQ(ui.messages().size(), before);
      EXPECT_TRUE(readBytes(file(".mdp")).starts_with("3 -3\n"));
      EXPECT_EQ(readBytes(copy(".mdp")), readBytes(file(".mdp")));
    } else {
      // The summary was written: the animation file's fault is a warning.
      EXPECT_TRUE(status.ok());
      EXPECT_EQ(status.warnings, std::vector<std::string>{c.message});
      ASSERT_EQ(ui.messages().size(), before + 1);
      EXPECT_EQ(ui.messages().back(), c.message);
      EXPECT_FALSE(fs::exists(file(".mdp")));
      EXPECT_FALSE(fs::exists(copy(".mdp")));
    }
    EXPECT_EQ(readBytes(file(".mds")).size(), 8u + 48 + 4 * 3 * 16);
    EXPECT_TRUE(readBytes(file(".gmk")).starts_with("3 2\n"));
    for (const char* suffix : {".mds", ".gmk"})
      EXPECT_EQ(readBytes(copy(suffix)), readBytes(file(suffix))) << suffix;
  }
}

}  // namespace
}  // namespace zor

namespace zor {
namespace {

// Values that are finite but huge make displacements that are not: the animation file is
// refused with a message naming the file and line that makes them so, and no result file
// holds "inf" or "nan" (once they did, with a clean exit).
TEST_F(ResultFaultsTest, HugeGeometryValuesAreNamedAndNeverWrittenAsInfinity) {
  struct Case {
    const char* suffix;  // the geometry file to replace
    const char* text;
    std::string message;
  };
  const std::string d = dir.path().string();
  const std::string notFinite = ": the displacement of mode 1 (10 Hz) is not a finite number!";
  const Case cases[] = {
      {"1.cnt", "\"1\" \"2\" \"3\"\n\"4\" \"0\" \"-1^1e308\"\n",
       "Constraint file " + d + "/beam#1.cnt, line 2" + notFinite},
      {"2.cnt", "\"2^1e308&&3^1e308\" \"0\" \"0\"\n",
       "Constraint file " + d + "/beam#2.cnt, line 1" + notFinite},
      {".xyz",
       "2\n1 2 0\n1 1 0\n0\n0 0 0\n0 0 0\n"
       "1 0 0\n0 1 0\n0 0 1\n1e308 0 0\n0 1 0\n0 0 1\n",
       "Structure file " + d + "/beam#.xyz, line 10" + notFinite},
      {".xyz",
       "2\n1 2 0\n1 1 0\n0\n0 0 0\n0 0 0\n"
       "1 0 0\n0 1 0\n0 0 1e308\n1 0 0\n0 1 0\n0 0 1\n",
       "Structure file " + d + "/beam#.xyz, line 9" + notFinite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    makeState(1, {1}, 4);
    // Shapes a million times larger make normalised values of about a thousand: times 1e308
    // they overflow.
    for (int row = 0; row < 4; ++row)
      for (int m = 0; m < 3; ++m) {
        state->fit.shapeRe[row][m] *= 1e6;
        state->fit.shapeIm[row][m] *= 1e6;
      }
    writeGeometry(dir.path());
    writeText(file(c.suffix), c.text);
    const size_t before = ui.messages().size();

    const StageStatus status = writeResults();

    ASSERT_EQ(ui.messages().size(), before + 1);
    EXPECT_EQ(ui.messages().back(), c.message);
    EXPECT_EQ(status.warnings, std::vector<std::string>{c.message});
    EXPECT_FALSE(fs::exists(file(".mdp")));
    EXPECT_FALSE(fs::exists(copy(".mdp")));
    for (const fs::path& written : {file(".mds"), file(".gmk"), copy(".mds"), copy(".gmk")})
      EXPECT_TRUE(fs::exists(written)) << written;
    for (const char* suffix : {".gmk"}) {
      const std::string text = readBytes(file(suffix));
      EXPECT_EQ(text.find("inf"), std::string::npos);
      EXPECT_EQ(text.find("nan"), std::string::npos);
    }
  }
}

// A mode whose results would not be finite numbers writes nothing at all, with a message
// naming it; a summary on disk whose shape overflows the normalisation is named with its
// point.
TEST_F(ResultFaultsTest, ModesWithoutFiniteResultsWriteNothing) {
  makeState(1, {1}, 4);
  writeGeometry(dir.path());
  state->modes.modeFrequency[1] = 1e200;  // its stiffness (2π·f)² overflows
  const StageStatus status = writeResults();
  EXPECT_TRUE(status.failedWithMessage());
  EXPECT_EQ(status.message,
            "Mode 3 (1e+200 Hz, damping ratio 0.02) has no finite modal results; no result file "
            "was written!");
  EXPECT_FALSE(fs::exists(file(".mds")));

  state->modes.modeFrequency[1] = 10;
  state->fit.shapeRe[2][0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(writeResults().failedWithMessage());
  EXPECT_FALSE(fs::exists(file(".mds")));

  // On disk: a classical summary of one mode whose second point's amplitude is 1e308.
  std::string bytes;
  auto append = [&bytes](auto value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  append(std::int32_t{1});
  append(std::int32_t{2});
  append(10.0);
  append(0.02);
  for (double amplitude : {1.0, 1e308, 1.0, 1.0}) {
    append(amplitude);
    append(0.0);
  }
  writeText(file(".mds"), bytes);
  const StageStatus shapes = writeShapeFiles(state->test, ui);
  EXPECT_EQ(shapes.message, "Modal summary " + file(".mds").string() +
                                ": the shape of mode 1 (10 Hz) at point 2 is not a finite number!");
  EXPECT_FALSE(fs::exists(file(".mdp")));
}

}  // namespace
}  // namespace zor
