/*
 * Checks readFrfSet, exponentialWindow and frfFileText, mostly through text files the tests build
 * themselves. The usual path is makeView for a fresh state, then files written under the names
 * fileName gives, then readSet, whose Load result, spectra and messages are compared with the
 * numbers that went in. A sound file holds a header of range, window decay, line-count code and an
 * unused integer, then four blocks of numbers. The results differ by moment: absent and refused
 * leave the spectra as they were, while failed comes from a later file, when rows may already be
 * filled.
 */
#include "input/frf_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::nearRelative;

// The blocks follow each other in the file, so number n (from 0) of a record with 513 lines is
// blocks[n / 513][n % 513]; the expected error texts rest on the same count.
struct FrfRecord {
  std::vector<double> blocks[4];  // real, imaginary, input power, response power
};

FrfRecord randomRecord(std::mt19937& random, int lineCount) {
  std::normal_distribution<double> normal;
  FrfRecord record;
  for (auto& block : record.blocks) {
    block.resize(lineCount);
    for (double& value : block) value = normal(random);
  }
  return record;
}

// Seventeen significant digits are enough to bring a double back unchanged, which lets the tests
// compare what was read with ASSERT_EQ rather than a tolerance.
std::string frfText(const std::string& header, const FrfRecord& record) {
  std::string text = header + "\n";
  for (const auto& block : record.blocks)
    for (double value : block) text += formatText("%.17g\n", value);
  return text;
}

// The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
// before a test reads it. Binary mode keeps the line ends just as the test wrote them.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A test with its FRF files in a scratch folder and an analysis state to read them into.
class FrfSetTest : public ::testing::Test {
 protected:
  // Has to run before readSet, fileName and writeRandomSet, which go through state, a null pointer
  // until then. The spectra start out new, so a test that wants to see them untouched sets a mark
  // in them afterwards.
  void makeView(int inputs, int points, int englishUi = 1) {
    state = std::make_unique<AnalysisState>();
    state->test.inputCount = inputs;
    state->test.englishUi = englishUi;
    state->test.testPath = dir.file("beam#");
    state->test.testPointCount = points;
  }
  Load readSet() { return readFrfSet(state->test, state->spectra, state->model, ui); }
  // The file of point and input (from 1) as the host writes it.
  std::string fileName(int point, int input, const char* suffix = ".frf") const {
    return state->test.inputCount > 1
               ? formatText("%s%d_%d%s", state->test.testPath.c_str(), point, input, suffix)
               : formatText("%s%d%s", state->test.testPath.c_str(), point, suffix);
  }
  // Writes a random record for every point and input; records[row], row = input·points +
  // point.
  void writeRandomSet(const std::string& header, int lineCount) {
    std::mt19937 random(testing::testSeed());
    for (int input = 1; input <= state->test.inputCount; ++input) {
      for (int point = 1; point <= state->test.testPointCount; ++point) {
        records.push_back(randomRecord(random, lineCount));
        // Alternate the letter case of the suffix: both must be found.
        writeText(fileName(point, input, point % 2 == 0 ? ".FRF" : ".frf"),
                  frfText(header, records.back()));
      }
    }
  }

  testing::ScratchDir dir;
  HeadlessUi ui{nullptr};
  std::unique_ptr<AnalysisState> state;
  std::vector<FrfRecord> records;
};

// Covers both shapes of the window. Without decay it falls from 1 as 0.98^(i/n); with a decay it
// rises as exp(−decay·(n − 1 − i)/fs) and reaches 1 at the last sample, so for decay 10 it starts
// at exp(−20.47).
TEST(ExponentialWindow, MatchesTheClosedForms) {
  const int n = 2048;
  const double fs = 1000;
  const std::vector<double> plain = exponentialWindow(n, 0, fs);
  ASSERT_EQ(plain.size(), size_t(n));
  for (int i = 0; i < n; i += 97)
    EXPECT_TRUE(nearRelative(plain[i], std::pow(0.98, i / 2048.0), 1e-12));
  EXPECT_EQ(plain[0], 1.0);

  const double decay = 10;
  const std::vector<double> rising = exponentialWindow(n, decay, fs);
  EXPECT_EQ(rising[n - 1], 1.0);
  EXPECT_TRUE(nearRelative(rising[0], std::exp(-decay * 2047 / fs), 1e-11));
  for (int i = 0; i < n; i += 89)
    EXPECT_TRUE(nearRelative(rising[i], std::exp(-decay * (n - 1 - i) / fs), 1e-11));
}

TEST_F(FrfSetTest, LoadsGeometrySpectraAndWeights) {
  makeView(2, 3);
  writeRandomSet("500,0,-1,0", 513);
  ASSERT_EQ(readSet(), Load::loaded);
  EXPECT_TRUE(ui.messages().empty());

  // The header fixes the sizes checked here: code −1 means 1 + 512 = 513 lines, hence blocks of
  // 2·512 = 1024 samples, a rate of twice the 500 Hz range and a line step of 500/512 Hz.
  EXPECT_EQ(state->spectra.pointCount, 3);
  EXPECT_EQ(state->spectra.lineCount, 513);
  EXPECT_EQ(state->spectra.blockSize, 1024);
  EXPECT_EQ(state->spectra.sampleRate, 1000.0);
  EXPECT_EQ(state->spectra.maxFrequency, 500.0);
  EXPECT_EQ(state->spectra.frequencyStep, 500.0 / 512);
  EXPECT_EQ(state->spectra.windowDecay, 0.0);

  // Rows are input-major: row 4 is point 2 of input 2, read from beam#2_2.FRF.
  const Matrix* targets[4] = {&state->spectra.frfRe, &state->spectra.frfIm,
                              &state->spectra.inputPower, &state->spectra.responsePower};
  for (int row = 0; row < 6; ++row) {
    for (int block = 0; block < 4; ++block)
      for (int k = 0; k < 513; ++k)
        ASSERT_EQ((*targets[block])[row][k], records[row].blocks[block][k]) << row << " " << k;
    for (int k = 0; k < 513; ++k) ASSERT_EQ(state->spectra.lineWeight[row][k], 1.0);
  }
  // The first lineCount entries of lineValues hold |H|² summed over the rows, six terms per line
  // here. The windowed power lies behind them, from index lineCount on, and is checked in the next
  // test.
  for (int k = 0; k < 513; ++k) {
    double sum = 0;
    for (const FrfRecord& record : records)
      sum += record.blocks[0][k] * record.blocks[0][k] + record.blocks[1][k] * record.blocks[1][k];
    ASSERT_TRUE(nearRelative(state->spectra.lineValues[k], sum, 1e-13)) << k;
  }

  // One text at the start and one per file make 7, so index 5 belongs to the fifth file.
  const std::vector<std::string>& progress = ui.progressTexts();
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[0], "Load FRF!");
  EXPECT_EQ(progress[5], "Load 5 FRF\n    Total 6 ");
}

// The impulse responses and the windowed power spectra against a direct transform in long
// double.
TEST_F(FrfSetTest, ImpulseResponsesAndWindowedPowerMatchADirectTransform) {
  makeView(1, 2);
  const double decay = 3;
  // A range of 256 Hz gives the 512 Hz rate used for the window below. The 7 stands in the unused
  // header place, where it must have no effect.
  writeRandomSet("256,3,-1,7", 513);
  ASSERT_EQ(readSet(), Load::loaded);
  const int lines = 513, n = 1024;
  EXPECT_EQ(state->spectra.windowDecay, decay);
  const std::vector<double> window = exponentialWindow(n, decay, 512);

  // The tables hold one full turn, so the angle 2πkt/n is looked up at k·t mod n. The largest
  // product, 512·1023 = 523776, stays well inside an int.
  std::vector<long double> cosine(n), sine(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int m = 0; m < n; ++m) {
    cosine[m] = std::cos(2 * pi * m / n);
    sine[m] = std::sin(2 * pi * m / n);
  }
  std::vector<long double> windowed(lines, 0.0L);
  for (int row = 0; row < 2; ++row) {
    const std::vector<double>& re = records[row].blocks[0];
    const std::vector<double>& im = records[row].blocks[1];
    // The real part of the inverse transform of the conjugate-symmetric completion.
    std::vector<long double> response(n);
    long double energy = 0, squares = 0;
    for (int k = 0; k < lines; ++k)
      energy += (long double)re[k] * re[k] + (long double)im[k] * im[k];
    for (int t = 0; t < n; ++t) {
      long double sum = re[0] + re[lines - 1] * ((t % 2 == 0) ? 1.0L : -1.0L);
      for (int k = 1; k < lines - 1; ++k) {
        const int m = (k * t) % n;
        sum += 2 * (re[k] * cosine[m] - im[k] * sine[m]);
      }
      response[t] = 2 * sum / n;
      squares += response[t] * response[t];
    }
    // The gain makes the mean square of the response equal to the record's energy Σ|H|². It also
    // cancels any constant factor of the transform, such as the 2/n above, so only the shape of
    // the response and the energy matter.
    const long double gain = std::sqrt(energy / (squares / n));
    double largest = 0;
    for (int t = 0; t < n; ++t) largest = std::max(largest, double(std::fabs(gain * response[t])));
    long double meanSquare = 0;
    for (int t = 0; t < n; ++t) {
      response[t] *= gain;
      ASSERT_TRUE(
          nearRelative(state->spectra.timeResponses[row][t], double(response[t]), 1e-10, largest))
          << row << " " << t;
      meanSquare += response[t] * response[t];
    }
    EXPECT_TRUE(nearRelative(meanSquare / n, energy, 1e-12));  // mean square = energy
    meanSquare /= n;

    std::vector<long double> power(lines);
    long double total = 0;
    for (int k = 0; k < lines; ++k) {
      long double yr = 0, yi = 0;
      for (int t = 0; t < n; ++t) {
        const int m = (k * t) % n;
        yr += response[t] * window[t] * cosine[m];
        yi -= response[t] * window[t] * sine[m];
      }
      power[k] = yr * yr + yi * yi;
      total += power[k];
    }
    // Each row's windowed power is scaled until its sum over the lines equals the row's mean
    // square, so the window changes the spread over frequency but not the total. The rows are then
    // added up, which is why the comparison waits until both are done.
    for (int k = 0; k < lines; ++k) windowed[k] += power[k] * meanSquare / total;
  }
  double largest = 0;
  for (long double value : windowed) largest = std::max(largest, double(value));
  for (int k = 0; k < lines; ++k)
    ASSERT_TRUE(
        nearRelative(state->spectra.lineValues[lines + k], double(windowed[k]), 1e-9, largest))
        << k;
}

// The first record has neither energy nor response, so the gain that matches the two would be 0/0.
// The row has to come out as zeros, and because lineValues sums over rows, one NaN would spoil the
// lines of the sound second row too; hence the finiteness check over the whole vector.
TEST_F(FrfSetTest, ARecordWithoutEnergyGivesZeroResponse) {
  makeView(1, 2);
  FrfRecord zero;
  for (auto& block : zero.blocks) block.assign(513, 0.0);
  std::mt19937 random(testing::testSeed());
  writeText(fileName(1, 1), frfText("500,0,-1,0", zero));
  writeText(fileName(2, 1), frfText("500,0,-1,0", randomRecord(random, 513)));
  ASSERT_EQ(readSet(), Load::loaded);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(state->spectra.timeResponses[0][i], 0.0);
  for (double value : state->spectra.lineValues) ASSERT_TRUE(std::isfinite(value));
}

TEST_F(FrfSetTest, AcceptsTheSyntaxOfFormattedReads) {
  makeView(1, 1);
  // Any white space between numbers, signs, "1." and ".5" forms, exponents, spaces after
  // the header's commas, and a header without its unused fourth integer.
  std::string text = "500, 10, -1\r\n";
  // The first three numbers of each block are 10, −0.5 and 2 in unusual spellings, the rest are 3.
  // The separators take turns by line, so a tab, a run with line breaks and a single blank all
  // occur many times.
  for (int block = 0; block < 4; ++block)
    for (int k = 0; k < 513; ++k)
      text += (k == 0   ? "+1.e1"
               : k == 1 ? "-.5"
               : k == 2 ? "2."
                        : "3") +
              std::string(k % 3 == 0   ? "\t"
                          : k % 3 == 1 ? "  \r\n\n"
                                       : " ");
  writeText(fileName(1, 1, ".FRF"), text);
  ASSERT_EQ(readSet(), Load::loaded) << (ui.messages().empty() ? "" : ui.messages()[0]);
  EXPECT_EQ(state->spectra.windowDecay, 10.0);
  EXPECT_EQ(state->spectra.frfRe[0][0], 10.0);
  EXPECT_EQ(state->spectra.frfIm[0][1], -0.5);
  EXPECT_EQ(state->spectra.responsePower[0][2], 2.0);
  EXPECT_EQ(state->spectra.responsePower[0][512], 3.0);
}

TEST_F(FrfSetTest, NoFirstFileIsNoSetAndChangesNothing) {
  makeView(2, 3);
  state->spectra.pointCount = 7;
  writeText(fileName(2, 1), "500,0,-1,0\n");  // only the first file is probed
  EXPECT_EQ(readSet(), Load::absent);
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(state->spectra.pointCount, 7);
  EXPECT_EQ(state->spectra.lineCount, 0);
  EXPECT_TRUE(state->spectra.frfRe.empty());
}

// A first file that is not a regular file (here a folder of that name) is refused by name,
// and nothing in the spectra has changed.
TEST_F(FrfSetTest, AnUnreadableFirstFileIsRefused) {
  // A folder passes a plain existence check, so this case tells a first file that is there but
  // unusable (refused) from one that is not there (absent).
  makeView(1, 2);
  std::filesystem::create_directory(fileName(1, 1));
  EXPECT_EQ(readSet(), Load::refused);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0],
            "File " + fileName(1, 1) + " is a folder, not a regular file; it is not read!");
  EXPECT_EQ(state->spectra.lineCount, 0);
  EXPECT_TRUE(state->spectra.frfRe.empty());
}

TEST_F(FrfSetTest, AMissingLaterFileFails) {
  makeView(2, 3);
  writeRandomSet("500,0,-1,0", 513);
  // Point 2 of input 2 is row 4 and was written with .FRF because its point number is even. Rows 0
  // to 3 have been read by then, which makes the result failed rather than refused.
  std::filesystem::remove(fileName(2, 2, ".FRF"));
  EXPECT_EQ(readSet(), Load::failed);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0], "Can't find file " + fileName(2, 2, ".FRF"));
  // The rows read before the missing file are in place.
  EXPECT_EQ(state->spectra.frfRe[3][10], records[3].blocks[0][10]);
}

TEST_F(FrfSetTest, ATestWithoutPointsIsRefused) {
  makeView(1, 0);
  writeText(fileName(1, 1), "500,0,-1,0\n");
  state->spectra.pointCount = 4;
  EXPECT_EQ(readSet(), Load::refused);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0], "The test has no measured points (point count 0)");
  EXPECT_EQ(state->spectra.pointCount, 4);
}

// One row of the table below: a single fault in an otherwise sound set of three files with one
// input. The label becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct BrokenFileCase {
  const char* label;
  bool firstFile;      // the fault is in the first file (else in point 2's file)
  std::string header;  // header line of the faulty file
  int dropNumbers;     // numbers left off its end
  int badNumber;       // 1-based number replaced by badText (0 = none)
  const char* badText;
  int englishUi;
  const char* message;  // the expected message, with %s for the faulty file and %s for the first
};

class BrokenFrfFile : public FrfSetTest, public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(BrokenFrfFile, IsReportedByName) {
  const BrokenFileCase& c = GetParam();
  makeView(1, 3, c.englishUi);
  std::mt19937 random(testing::testSeed());
  const int lines = 513;
  for (int point = 1; point <= 3; ++point) {
    const bool faulty = point == (c.firstFile ? 1 : 2);
    const FrfRecord record = randomRecord(random, lines);
    std::string text = (faulty ? c.header : std::string("500,0,-1,0")) + "\n";
    int number = 0;
    for (const auto& block : record.blocks) {
      for (double value : block) {
        ++number;
        if (faulty && number > 4 * lines - c.dropNumbers) break;
        text +=
            (faulty && number == c.badNumber) ? std::string(c.badText) : formatText("%.17g", value);
        text += "\n";
      }
    }
    writeText(fileName(point, 1), text);
  }
  // A fault in the first file is found before anything is taken from the set.
  EXPECT_EQ(readSet(), c.firstFile ? Load::refused : Load::failed);
  ASSERT_EQ(ui.messages().size(), 1u);
  // Texts about a later file spell its suffix .FRF even though it was written as .frf above; the
  // first file is named with .frf.
  const std::string faultyName = c.firstFile ? fileName(1, 1) : fileName(2, 1, ".FRF");
  // Both names go to every format; a text with a single %s leaves the second one unused, which
  // printf-style formatting allows.
  const std::string expected = formatText(c.message, faultyName.c_str(), fileName(1, 1).c_str());
  EXPECT_EQ(ui.messages()[0], expected);
  if (c.firstFile) {
    EXPECT_EQ(state->spectra.lineCount, 0);  // nothing was taken from an unusable first file
  }
}

// The line counts follow 1 − 512·code: 0 gives 1, 1 gives −511, −3 gives 1537, and −2147483648
// gives 2^40 + 1, which needs arithmetic wider than 32 bits. In the Comma case the text 1,5 stands
// as number 3, yet the fault is reported for number 4: the 1 is taken as a whole number and the
// rest, ",5", is what fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFrfFile,
    ::testing::Values(
        BrokenFileCase{"CodeZero", true, "500,0,0,0", 0, 0, "", 1,
                       "File %s: line-count code 0 gives 1 lines; it must give 2^k + 1 lines, 3 "
                       "to 32769"},
        BrokenFileCase{"CodePositive", true, "500,0,1,0", 0, 0, "", 1,
                       "File %s: line-count code 1 gives -511 lines; it must give 2^k + 1 lines, "
                       "3 to 32769"},
        BrokenFileCase{"CodeNotPowerOfTwo", true, "500,0,-3,0", 0, 0, "", 1,
                       "File %s: line-count code -3 gives 1537 lines; it must give 2^k + 1 "
                       "lines, 3 to 32769"},
        BrokenFileCase{"CodeTooLarge", true, "500,0,-128,0", 0, 0, "", 1,
                       "File %s: line-count code -128 gives 65537 lines; it must give 2^k + 1 "
                       "lines, 3 to 32769"},
        BrokenFileCase{"CodeHuge", true, "500,0,-2147483648,0", 0, 0, "", 1,
                       "File %s: line-count code -2147483648 gives 1099511627777 lines; it must "
                       "give 2^k + 1 lines, 3 to 32769"},
        BrokenFileCase{"RangeZero", true, "0,0,-1,0", 0, 0, "", 1,
                       "File %s: frequency range 0 Hz is not positive"},
        BrokenFileCase{"RangeNegative", true, "-500,0,-1,0", 0, 0, "", 1,
                       "File %s: frequency range -500 Hz is not positive"},
        BrokenFileCase{"HeaderNotNumbers", true, "frequency response", 0, 0, "", 1,
                       "Unreadable header line in file %s"},
        BrokenFileCase{"HeaderSemicolons", true, "500;0;-1;0", 0, 0, "", 1,
                       "Unreadable header line in file %s"},
        BrokenFileCase{"HeaderBrokenFourth", true, "500,0,-1,x", 0, 0, "", 1,
                       "Unreadable header line in file %s"},
        BrokenFileCase{"HeaderChinese", true, "500,0,-3,0", 0, 0, "", 0,
                       "文件 %s：谱线数代码 -3 对应 1537 条谱线；谱线数须为 2^k + 1，在 3 到 32769 "
                       "之间"},
        BrokenFileCase{"LaterRangeDiffers", false, "400,0,-1,0", 0, 0, "", 1,
                       "File %s: header 400,0,-1 differs from that of the first file %s, "
                       "500,0,-1"},
        BrokenFileCase{"LaterDecayDiffers", false, "500,2.5,-1,0", 0, 0, "", 1,
                       "File %s: header 500,2.5,-1 differs from that of the first file %s, "
                       "500,0,-1"},
        BrokenFileCase{"LaterCodeDiffers", false, "500,0,-2,0", 0, 0, "", 1,
                       "File %s: header 500,0,-2 differs from that of the first file %s, "
                       "500,0,-1"},
        BrokenFileCase{"ShortByOne", false, "500,0,-1,0", 1, 0, "", 1,
                       "File %s ends before number 2052 of 2052 (response auto-power, line 512)"},
        BrokenFileCase{"HeaderOnly", false, "500,0,-1,0", 2052, 0, "", 1,
                       "File %s ends before number 1 of 2052 (real part, line 0)"},
        BrokenFileCase{"ShortChinese", false, "500,0,-1,0", 600, 0, "", 0,
                       "文件 %s 在第 1453 个数（共 2052 个；输入自功率谱，第 426 条谱线）之前结束"},
        BrokenFileCase{"Letters", false, "500,0,-1,0", 0, 520, "x7", 1,
                       "File %s: number 520 of 2052 (imaginary part, line 6) is not a valid "
                       "number: \"x7\""},
        BrokenFileCase{"Comma", false, "500,0,-1,0", 0, 3, "1,5", 1,
                       "File %s: number 4 of 2052 (real part, line 3) is not a valid number: "
                       "\",5\""},
        BrokenFileCase{"NotFinite", false, "500,0,-1,0", 0, 2000, "nan", 1,
                       "File %s: number 2000 of 2052 (response auto-power, line 460) is not a "
                       "valid number: \"nan\""},
        BrokenFileCase{"Overflow", false, "500,0,-1,0", 0, 1, "1e999", 1,
                       "File %s: number 1 of 2052 (real part, line 0) is not a valid number: "
                       "\"1e999\""}),
    [](const ::testing::TestParamInfo<BrokenFileCase>& info) { return info.param.label; });

TEST_F(FrfSetTest, UnderflowingNumbersReadAsTheNearestValue) {
  makeView(1, 1);
  std::string text = "500,0,-1,0\n1e-400 4.9e-324";
  for (int i = 2; i < 4 * 513; ++i) text += " 1";
  writeText(fileName(1, 1), text);
  ASSERT_EQ(readSet(), Load::loaded);
  EXPECT_EQ(state->spectra.frfRe[0][0], 0.0);
  EXPECT_EQ(state->spectra.frfRe[0][1], 4.9e-324);
}

// Every number reads to the double nearest its decimal value, whatever its form: the short
// decimals of the common formats as well as long mantissas, large exponents and subnormals.
TEST_F(FrfSetTest, NumbersReadToTheNearestDouble) {
  makeView(1, 1);
  std::mt19937 random(testing::testSeed());
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> decade(-40, 40);
  const char* const formats[] = {"%.10e", "%.6e", "%.17g", "%.15g", "%g", "%.3f", "%.22e"};
  std::vector<std::string> tokens;
  for (int n = 0; n < 4 * 513; ++n) {
    const double value = mantissa(random) * std::pow(10.0, decade(random));
    tokens.push_back(formatText(formats[n % std::size(formats)], value));
  }
  // Replaces the first eight random tokens by hard cases, among them a negative zero, a tie
  // between two doubles, the largest finite double, a value at the edge of the subnormal range and
  // numbers with very many digits.
  tokens[0] = "-0.0000000000e+00";
  tokens[1] = "9007199254740993";  // 2^53 + 1: halfway, rounds to even
  tokens[2] = "1.7976931348623157e308";
  tokens[3] = "2.2250738585072011e-308";
  tokens[4] = "123456789012345678901234567890";
  tokens[5] = "0.000000000000000000000000000001";
  tokens[6] = "4.5e22";
  tokens[7] = "1e-22";
  std::string text = "500,0,-1,0\n";
  for (const std::string& token : tokens) text += token + "\n";
  writeText(fileName(1, 1), text);
  ASSERT_EQ(readSet(), Load::loaded);
  const double* const blocks[4] = {state->spectra.frfRe[0], state->spectra.frfIm[0],
                                   state->spectra.inputPower[0], state->spectra.responsePower[0]};
  for (size_t n = 0; n < tokens.size(); ++n) {
    // strtod is the yardstick. The bytes are compared because == would call −0.0 and 0.0 equal and
    // let a lost sign pass.
    const double expected = std::strtod(tokens[n].c_str(), nullptr);
    const double read = blocks[n / 513][n % 513];
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << tokens[n] << " read as " << read;
  }
}

TEST_F(FrfSetTest, ChineseProgressTexts) {
  makeView(2, 3, 0);
  writeRandomSet("500,0,-1,0", 513);
  ASSERT_EQ(readSet(), Load::loaded);
  const std::vector<std::string>& progress = ui.progressTexts();
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[0], "正在调入频响函数!");
  EXPECT_EQ(progress[5], "调入第 5 个FRF\n    共 6 个");
}

// An FRF file as the simulator and the importer write it reads back to its values: the
// range and window decay of the header, H in both parts, the auto-powers 1 and |H|².
TEST_F(FrfSetTest, WrittenFileReadsBackToItsValues) {
  makeView(1, 2);
  std::mt19937 random(testing::testSeed());
  std::normal_distribution<double> normal;
  std::vector<std::vector<std::complex<double>>> written(2);
  for (int point = 1; point <= 2; ++point) {
    // 1025 lines correspond to the line-count code −2, so the header text has to follow the length
    // of the spectrum handed over.
    for (int k = 0; k < 1025; ++k) written[point - 1].emplace_back(normal(random), normal(random));
    writeText(fileName(point, 1), frfFileText(400, 2.5, written[point - 1], {17, 16}));
  }
  ASSERT_EQ(readSet(), Load::loaded);
  EXPECT_EQ(state->spectra.lineCount, 1025);
  EXPECT_EQ(state->spectra.maxFrequency, 400.0);
  EXPECT_EQ(state->spectra.windowDecay, 2.5);
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 1025; ++k) {
      const std::complex<double> h = written[row][k];
      ASSERT_EQ(state->spectra.frfRe[row][k], h.real()) << row << " " << k;
      ASSERT_EQ(state->spectra.frfIm[row][k], h.imag()) << row << " " << k;
      ASSERT_EQ(state->spectra.inputPower[row][k], 1.0);
      // H comes back exactly, but the response power in the file and the one formed here are
      // separate calculations of |H|², so a difference in the last digits is allowed.
      ASSERT_TRUE(nearRelative(state->spectra.responsePower[row][k], std::norm(h), 1e-15));
    }
}

}  // namespace
}  // namespace zor
