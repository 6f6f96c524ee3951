/*
 * Runs startView and openTest on small files written into a scratch folder, then compares the
 * analysis state and the messages they leave. A HostContext describing the test goes in, an
 * AnalysisState comes out filled, and a HeadlessUi collects what the user would be told. The modal
 * summary is built byte by byte, so that its count, its pairs and its length can be made to
 * disagree. The files must exist before the call, because the summary and the FRF file are looked
 * for inside it.
 */
#include "session/view_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "analysis/mode_list.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "platform/parallel.h"
#include "session/commands.h"
#include "support/test_support.h"

namespace zor {
namespace {

struct Mode {
  double frequency, damping;
};

// Shifts the wanted byte down and masks it, lowest byte first, so the result does not depend on
// the byte order of the machine: 5 in four bytes becomes 05 00 00 00. The size may be at most 8,
// since a larger shift is undefined for a 64-bit value.
void appendLittleEndian(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
}

// Layout: 4 bytes of count, 4 of kind code, then 16 bytes per mode. The count is written as given
// and not taken from the list, so a caller can make a file that promises more than it holds. cutTo
// is the length in bytes that is kept; npos keeps the whole file.
void writeSummary(const std::string& path, std::int32_t count, const std::vector<Mode>& modes,
                  size_t cutTo = std::string::npos) {
  std::string bytes;
  // A negative count goes out in two's complement: -5 is stored as FB FF FF FF.
  appendLittleEndian(bytes, static_cast<std::uint32_t>(count), 4);
  appendLittleEndian(bytes, 2, 4);  // kind code
  for (const Mode& mode : modes) {
    // Copies the bit pattern instead of converting the number, so NaN and infinity reach the file
    // intact and the tests can compare doubles for exact equality.
    std::uint64_t bits;
    std::memcpy(&bits, &mode.frequency, 8);
    appendLittleEndian(bytes, bits, 8);
    std::memcpy(&bits, &mode.damping, 8);
    appendLittleEndian(bytes, bits, 8);
  }
  // Shape data and the rest of a real summary follow; start-up ignores them.
  bytes += std::string(64, '\x7f');
  // The temporary stream closes at the end of this statement, so the file is complete before
  // startView reads it. An existing file is truncated, which lets the loops below rewrite the same
  // path.
  std::ofstream(path, std::ios::binary) << bytes.substr(0, cutTo);
}

// The values differ from mode to mode, so a shifted or swapped entry shows up. They stay in the
// valid range for the counts used here: mode 250 has 3125 Hz and a damping ratio of 0.259.
std::vector<Mode> someModes(int count) {
  std::vector<Mode> modes;
  for (int i = 0; i < count; ++i) modes.push_back({12.5 * (i + 1), 0.01 + 0.001 * i});
  return modes;
}

class ViewStart : public ::testing::Test {
 protected:
  // The scratch folder is declared before the host and therefore already exists when its path is
  // taken here.
  ViewStart() : ui(nullptr) {
    host.dataDirectory = dir.path().string();
    host.testPrefix = "p_";
    host.testName = "beam";
    host.pointCountText = "30 points";
    host.inputCount = 1;
    host.referencePoints = {7};
    for (int i = 0; i < 9; ++i) host.colors[i] = 0x010101u * static_cast<unsigned>(i + 1);
  }
  std::string testFile(const std::string& suffix) const { return dir.file("p_beam#" + suffix); }

  testing::ScratchDir dir;
  HostContext host;
  HeadlessUi ui;
};

TEST_F(ViewStart, TakesTheTestIdentityAndSetsTheRunFlags) {
  // With one input the probe looks for "1.frf"; this file is why the classical way is expected
  // below.
  std::ofstream(testFile("1.frf")) << "x";
  host.responseKind = 1;
  AnalysisState state;
  // Errors of an earlier test must not show; the settings stay as the caller loaded them.
  state.fit.initialErrorsShown = state.fit.currentErrorsShown = true;
  state.fit.fitErrorF = state.fit.bestErrorF = 0.25;
  state.settings.maxDamping = 0.3;
  ASSERT_TRUE(startView(host, state, ui).ok());

  EXPECT_EQ(state.test.testPath, dir.path().string() + "/p_beam#");
  EXPECT_EQ(state.test.testLabel, "p_beam#");
  EXPECT_EQ(state.test.dataDirectory, host.dataDirectory);
  EXPECT_EQ(state.test.testPointCount, 30);
  EXPECT_EQ(state.test.inputCount, 1);  // no MIMO label
  EXPECT_EQ(state.test.referencePoints, host.referencePoints);
  EXPECT_EQ(state.test.responseKind, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(state.test.colors[i], host.colors[i]);
  EXPECT_EQ(state.fit.participationRe.rows(), 1);
  EXPECT_EQ(state.fit.participationIm.cols(), maxModes);
  EXPECT_TRUE(state.model.denominatorMatrices.empty());
  EXPECT_EQ(state.settings.maxDamping, 0.3);

  EXPECT_EQ(state.spectra.omaWay, 0);
  EXPECT_EQ(state.flags.classicalAvailable, 1);
  EXPECT_EQ(state.flags.permitInteraction, 1);
  // Asks for the texts that would be displayed, not for the flags, so the stale errors set above
  // must not reach the user by any of the four.
  const ErrorTexts errors = errorTexts(state.test, state.fit);
  for (const std::string* text :
       {&errors.initialF, &errors.initialT, &errors.currentF, &errors.currentT})
    EXPECT_EQ(*text, "");
  // A missing summary is a normal case: optimization stays off and no message appears. A summary
  // that is present but unusable behaves differently, as a later test shows.
  EXPECT_EQ(state.flags.optimizationEnabled, 0);  // no summary
  EXPECT_EQ(state.modes.modeCount, 0);
  EXPECT_TRUE(ui.messages().empty());
}

// The profile's thread count is taken when a test is opened; 0 (or none) leaves the one the
// front end set.
TEST_F(ViewStart, OpeningTheTestTakesTheProfilesThreads) {
  std::ofstream(testFile("1.frf")) << "x";
  setWorkerThreads(5);
  // The order of the cases matters, because the thread count outlives each pass. "3" replaces the
  // 5, "0" and the missing entry must then leave that 3 alone, and "2000" is held to 1024.
  for (const auto& [text, expected] :
       {std::pair<const char*, int>{"3", 3}, {"0", 3}, {"", 3}, {"2000", 1024}, {"2", 2}}) {
    MemoryProfile profile;
    if (*text != '\0') profile.writeText("settings", "threads", text);
    AnalysisState state;
    ASSERT_TRUE(openTest(host, profile, state, ui).ok());
    EXPECT_EQ(workerThreads(), expected) << "threads=" << text;
  }
  // The count belongs to the process and not to the fixture, so the last case's 2 must not carry
  // over into other tests.
  setWorkerThreads(0);
}

TEST_F(ViewStart, SummaryCountsTakeTheirMagnitude) {
  // -5 with five pairs must read as five modes. Zero gives an empty list without a message, yet
  // optimization is enabled because the summary exists.
  for (const int count : {5, -5, 0}) {
    SCOPED_TRACE(count);
    const std::vector<Mode> modes = someModes(std::abs(count));
    writeSummary(testFile(".mds"), count, modes);
    HeadlessUi panel(nullptr);
    AnalysisState state;
    ASSERT_TRUE(startView(host, state, panel).ok());
    ASSERT_EQ(state.modes.modeCount, std::abs(count));
    for (size_t i = 0; i < modes.size(); ++i) {
      EXPECT_EQ(state.modes.modeFrequency[i], modes[i].frequency);
      EXPECT_EQ(state.modes.modeDamping[i], modes[i].damping);
    }
    EXPECT_EQ(state.flags.optimizationEnabled, 1);
    EXPECT_TRUE(panel.messages().empty());
  }
}

TEST_F(ViewStart, SummaryFoundWithoutRegardToLetterCase) {
  writeSummary(testFile(".MDS"), 2, someModes(2));
  AnalysisState state;
  ASSERT_TRUE(startView(host, state, ui).ok());
  EXPECT_EQ(state.modes.modeCount, 2);
  EXPECT_EQ(state.flags.optimizationEnabled, 1);
}

// A folder or a pipe in the summary's place holds no summary: it is named as what it is, and
// a pipe does not block the start.
TEST_F(ViewStart, SummaryThatIsNotARegularFileIsNamed) {
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "folder");
    // mkfifo fails if the path exists, so the folder of the first pass has to go before the pipe
    // is made.
    std::filesystem::remove_all(testFile(".mds"));
    if (pipe)
      ASSERT_EQ(mkfifo(testFile(".mds").c_str(), 0600), 0);
    else
      std::filesystem::create_directory(testFile(".mds"));
    HeadlessUi panel(nullptr);
    AnalysisState state;
    ASSERT_TRUE(startView(host, state, panel).ok());
    EXPECT_EQ(state.modes.modeCount, 0);
    ASSERT_EQ(panel.messages().size(), 1u);
    EXPECT_EQ(panel.messages()[0], "The modal summary " + testFile(".mds") +
                                       " is not a regular file or cannot be read; the earlier "
                                       "mode list is not used.");
  }
}

TEST_F(ViewStart, MoreThanTwoHundredModesAreLimited) {
  const std::vector<Mode> modes = someModes(250);
  writeSummary(testFile(".mds"), 250, modes);
  AnalysisState state;
  ASSERT_TRUE(startView(host, state, ui).ok());
  EXPECT_EQ(state.modes.modeCount, maxModes);
  // The kept entries are the first ones of the file, and the cut is made without a message.
  EXPECT_EQ(state.modes.modeFrequency[maxModes - 1], modes[maxModes - 1].frequency);
  // The list holds no more: its arrays end at the limit.
  EXPECT_EQ(state.modes.modeFrequency.size(), static_cast<size_t>(maxModes));
  EXPECT_TRUE(ui.messages().empty());
}

TEST_F(ViewStart, UnusableSummaryLeavesTheListEmptyWithAMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::int32_t count;
    std::vector<Mode> modes;
    // The cut also removes the 64 filler bytes, which would otherwise be read as four more pairs.
    // Five modes need 8 + 5 * 16 = 88 bytes; the three pairs end at 56, but with the filler the
    // file would have 120 and pass.
    size_t cutTo;
    // The count is reported by its magnitude. For the lowest 32-bit value that is 2147483648,
    // which no longer fits the signed type it was read from.
    std::string message;
  } cases[] = {
      {"fewer pairs", 5, someModes(3), 8 + 3 * 16,
       "is shorter than its mode count 5 says; the earlier mode list is not used."},
      {"half a pair", -2, someModes(2), 8 + 16 + 8,
       "is shorter than its mode count 2 says; the earlier mode list is not used."},
      {"no header", 1, someModes(1), 6,
       "is too short to hold its mode count; the earlier mode list is not used."},
      {"empty file",
       1,
       {},
       0,
       "is too short to hold its mode count; the earlier mode list is not used."},
      {"huge count", 1 << 30, someModes(3), 8 + 3 * 16,
       "is shorter than its mode count 1073741824 says; the earlier mode list is not used."},
      {"lowest count", std::numeric_limits<std::int32_t>::min(), someModes(3), 8 + 3 * 16,
       "is shorter than its mode count 2147483648 says; the earlier mode list is not used."},
      {"nan damping",
       3,
       {{10, 0.01}, {20, nan}, {30, 0.01}},
       std::string::npos,
       "holds an invalid frequency or damping ratio for mode 2; the earlier mode list is not "
       "used."},
      {"infinite frequency",
       1,
       {{infinity, 0.01}},
       std::string::npos,
       "holds an invalid frequency or damping ratio for mode 1; the earlier mode list is not "
       "used."},
  };
  // A frequency must lie above 0 Hz, a damping ratio in 0 ≤ ζ < 1: else the shapes and the
  // band have nothing to work on, and a valid test would end finding no mode in the band.
  const Mode unusable[] = {{0, 0.01}, {-12.5, 0.01}, {12.5, -0.001}, {12.5, 1}, {12.5, 7.5}};
  for (const Mode& mode : unusable) {
    SCOPED_TRACE(::testing::Message() << mode.frequency << " Hz, " << mode.damping);
    // The first mode is valid, so the message must name mode 2, counted from 1, and one bad pair
    // must empty the whole list.
    writeSummary(testFile(".mds"), 2, {{10, 0.01}, mode});
    HeadlessUi panel(nullptr);
    AnalysisState state;
    ASSERT_TRUE(startView(host, state, panel).ok());
    EXPECT_EQ(state.modes.modeCount, 0);
    ASSERT_EQ(panel.messages().size(), 1u);
    EXPECT_EQ(panel.messages()[0], "The modal summary " + testFile(".mds") +
                                       " holds an invalid frequency or damping ratio for mode 2; "
                                       "the earlier mode list is not used.");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeSummary(testFile(".mds"), c.count, c.modes, c.cutTo);
    HeadlessUi panel(nullptr);
    AnalysisState state;
    ASSERT_TRUE(startView(host, state, panel).ok());
    EXPECT_EQ(state.modes.modeCount, 0);
    ASSERT_EQ(panel.messages().size(), 1u);
    EXPECT_EQ(panel.messages()[0], "The modal summary " + testFile(".mds") + " " + c.message);
    // The presence of the file enables optimization, even though no mode could be taken from it.
    EXPECT_EQ(state.flags.optimizationEnabled, 1);
  }

  host.englishUi = 0;
  // Four modes need 72 bytes and the file ends at 24, so this is the same refusal as above in the
  // other language.
  writeSummary(testFile(".mds"), 4, someModes(1), 8 + 16);
  HeadlessUi panel(nullptr);
  AnalysisState state;
  ASSERT_TRUE(startView(host, state, panel).ok());
  ASSERT_EQ(panel.messages().size(), 1u);
  EXPECT_EQ(panel.messages()[0],
            "模态汇总文件" + testFile(".mds") + "比其模态数4所示的短，未使用原有的模态列表。");
}

// One name is probed, chosen by the number of inputs: "1.frf" for one, "1_1.frf" for several. A
// file with the other form of name counts as missing, so one input with "1_1.frf" gives the OMA
// way.
TEST_F(ViewStart, FrfProbeChoosesTheWay) {
  const struct {
    int inputs;
    const char* existing;  // "" = none
    int omaWay;
  } cases[] = {
      {1, "1.frf", 0},   {1, "1.FRF", 0},   {1, "", 1},      {1, "1_1.frf", 1},
      {2, "1_1.frf", 0}, {2, "1_1.Frf", 0}, {2, "1.frf", 1}, {3, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " inputs, file " + c.existing);
    // A new folder for each pass keeps the files of earlier cases from being found.
    testing::ScratchDir folder;
    host.dataDirectory = folder.path().string();
    host.inputCount = c.inputs;
    host.referencePoints.assign(c.inputs, 1);
    // The file is created empty: its existence decides, not its content.
    if (*c.existing != '\0') std::ofstream(folder.file(std::string("p_beam#") + c.existing));
    HeadlessUi panel(nullptr);
    AnalysisState state;
    ASSERT_TRUE(startView(host, state, panel).ok());
    // The probe name is spelled in lower case whether the file on disk is "1.frf", "1.FRF" or
    // absent.
    EXPECT_EQ(frfProbeName(state.test),
              folder.file(c.inputs == 1 ? "p_beam#1.frf" : "p_beam#1_1.frf"));
    EXPECT_EQ(state.spectra.omaWay, c.omaWay);
    EXPECT_EQ(state.flags.classicalAvailable, c.omaWay == 0 ? 1 : 0);
  }
}

TEST_F(ViewStart, SeveralInputsShowTheMimoLabelAndGetTheCoefficientMatrices) {
  host.inputCount = 2;
  host.referencePoints = {7, 9};
  AnalysisState state;
  ASSERT_TRUE(startView(host, state, ui).ok());
  EXPECT_EQ(state.test.inputCount, 2);  // the window shows the MIMO label
  EXPECT_EQ(state.test.referencePoints, host.referencePoints);
  EXPECT_EQ(state.fit.participationRe.rows(), 2);
  EXPECT_EQ(state.fit.participationRe.cols(), maxModes);
  // One input leaves this list empty; with more, it is filled to its limit with square matrices of
  // one row and column per input. No FRF file is written here, so they are made on the OMA way
  // too.
  ASSERT_EQ(state.model.denominatorMatrices.size(), static_cast<size_t>(maxDenominatorMatrices));
  for (const Matrix& matrix : state.model.denominatorMatrices) {
    EXPECT_EQ(matrix.rows(), 2);
    EXPECT_EQ(matrix.cols(), 2);
  }
}

}  // namespace
}  // namespace zor
