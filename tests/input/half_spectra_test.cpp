/*
 * Exercises computeHalfSpectra and readHalfSpectra on recordings made up in a scratch folder.
 * writePoint puts down a text header (.tsp) and raw samples (.sts) for a point; compute turns them
 * into spectra in state and writes one .hsp file per point and input; read fills the same spectra
 * from those files. The tests hold the two paths to the same numbers and check that a set of files
 * is whole or counts as absent. The fixture's state and message list carry over between calls
 * within a test, so their order matters.
 */
#include "input/half_spectra.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "platform/atomic_file.h"
#include "platform/headless_ui.h"
#include "support/test_support.h"

namespace zor {
namespace {

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// One group of points 1 … 3 (point 1 the reference), float samples of two decaying-free
// sinusoids in noise.
class HalfSpectraTest : public ::testing::Test {
 public:
  // The reference is given twice, as point number 1 in referencePoints and as a flag at index 0 of
  // the group. A group without the flag cannot be computed, as the "no reference" case below
  // shows.
  HalfSpectraTest() : ui(nullptr) {
    state.test.dataDirectory = dir.path().string();
    state.test.testName = "oma";
    state.test.inputCount = 1;
    state.test.referencePoints = {1};
    state.test.testPath = makeTestPath(state.test.dataDirectory, "", "oma");
    state.test.testLabel = "oma#";
    state.test.testPointCount = 3;
    state.groups.groupCount = 1;
    state.groups.groupedPointCount = 3;
    state.spectra.pointCount = 3;
    state.groups.pointNumbers = {"1", "2", "3"};
    state.groups.pointsInGroup[0] = 3;
    state.groups.pointIsReference[0] = 1;
  }

  Load compute() {
    return computeHalfSpectra(state.test, state.groups, state.spectra, state.model, ui);
  }
  Load read() { return readHalfSpectra(state.test, state.groups, state.spectra, state.model, ui); }

  // The header's second field is the sample type, 3 for the floats written here, and the third the
  // count of 512-sample blocks. A storedSamples of 0 or more sets how many samples are really
  // written, whatever the header says; −1 writes them all. The noise is seeded by the point
  // number, so rewriting a point with the same arguments gives the same samples.
  void writePoint(const std::string& point, int blocks, double phase, int storedSamples = -1) {
    std::ofstream(state.test.testPath + point + ".tsp")
        << "512.0,3," << blocks << ",0,0,2.0,0,4.0,\"sensor " << point << "\n";
    std::mt19937 random(static_cast<unsigned>(std::stoi(point)));
    std::normal_distribution<float> noise(0.0f, 0.1f);
    const int count = storedSamples >= 0 ? storedSamples : 512 * blocks;
    std::ofstream data(state.test.testPath + point + ".sts", std::ios::binary);
    for (int t = 0; t < count; ++t) {
      const float value = static_cast<float>(8 * std::sin(2 * M_PI * 40 * t / 512.0 + phase) +
                                             4 * std::sin(2 * M_PI * 97 * t / 512.0)) +
                          noise(random);
      data.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }

  testing::ScratchDir dir;
  HeadlessUi ui;
  AnalysisState state;
};

TEST_F(HalfSpectraTest, ComputedSetIsWrittenAndReadsBackTheSame) {
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 20, point == "2" ? 1.0 : 0.0);
  ASSERT_EQ(compute(), Load::loaded) << ::testing::PrintToString(ui.messages());
  EXPECT_EQ(state.spectra.blockSize, 1024);
  EXPECT_EQ(state.spectra.lineCount, 513);
  EXPECT_DOUBLE_EQ(state.spectra.maxFrequency, 256.0);
  EXPECT_DOUBLE_EQ(state.spectra.frequencyStep, 0.5);
  // The correlation window ends at 0.05 after 2N − 1 samples.
  const double decay = -std::log(0.05) * 512 / 2047;
  EXPECT_DOUBLE_EQ(state.spectra.windowDecay, decay);

  const auto file = lines(state.test.testPath + "2.hsp");
  ASSERT_EQ(file.size(), 1026u);
  EXPECT_EQ(file[0], "1");
  EXPECT_EQ(file[1], "512.000000,1024,0.050000");

  // The 40 Hz component dominates the half spectrum at line 80.
  int peak = 1;
  for (int k = 1; k < state.spectra.lineCount; ++k)
    if (std::hypot(state.spectra.frfRe[1][k], state.spectra.frfIm[1][k]) >
        std::hypot(state.spectra.frfRe[1][peak], state.spectra.frfIm[1][peak]))
      peak = k;
  EXPECT_EQ(peak, 80);

  std::vector<double> computedRe(state.spectra.frfRe[1],
                                 state.spectra.frfRe[1] + state.spectra.lineCount);
  std::vector<double> computedIm(state.spectra.frfIm[1],
                                 state.spectra.frfIm[1] + state.spectra.lineCount);
  std::vector<double> computedValues = state.spectra.lineValues;
  state.spectra.windowDecay = 3;
  ASSERT_EQ(read(), Load::loaded);
  EXPECT_DOUBLE_EQ(state.spectra.windowDecay, decay);
  // The files keep every digit: reading them back gives the very spectra that were computed.
  for (int k = 0; k < state.spectra.lineCount; ++k) {
    EXPECT_EQ(state.spectra.frfRe[1][k], computedRe[k]) << k;
    EXPECT_EQ(state.spectra.frfIm[1][k], computedIm[k]) << k;
  }
  EXPECT_EQ(state.spectra.lineValues, computedValues);
}

// Half-spectrum files that cannot be written (a folder in the place of one, a full disk for
// the others) are reported once, naming the first with the system's reason; the set is loaded,
// and no file of it is left, so that the next load computes them again.
TEST_F(HalfSpectraTest, UnwritableFilesAreReportedAndTheSetStaysLoaded) {
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 6, 0.5);
  // An older file in the one place that can be written. It must go as well, or a later load could
  // take it for a part of the new set.
  std::ofstream(state.test.testPath + "2.hsp") << "an earlier file\n";
  std::filesystem::create_directory(state.test.testPath + "1.hsp");
  // The hook's return value is the errno its step fails with; 0 lets the step go ahead. Point 1 is
  // blocked by the folder and point 3 by this ENOSPC, the two files the message counts. The file
  // of point 2 has to go because the set is incomplete.
  setFileStepHook([](FileStep step, const char* path) {
    return step == FileStep::write && std::string(path).find("3.hsp") != std::string::npos ? ENOSPC
                                                                                           : 0;
  });
  const Load load = compute();
  // Taken off before the first assertion: ASSERT_EQ returns from the test, and a hook left behind
  // would fail writes in later tests.
  setFileStepHook(nullptr);
  ASSERT_EQ(load, Load::loaded);
  EXPECT_GT(std::fabs(state.spectra.frfRe[2][12]), 0);
  EXPECT_FALSE(std::filesystem::exists(state.test.testPath + "2.hsp"));
  EXPECT_FALSE(std::filesystem::exists(state.test.testPath + "3.hsp"));
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0], "Can't write " + state.test.testPath +
                                  "1.hsp! Is a directory\n2 half-spectrum files could not be "
                                  "written.\nThe half spectra are loaded; they are computed "
                                  "again at the next load.");
}

TEST_F(HalfSpectraTest, TwoInputsNameTheFilesWithTheInputNumber) {
  state.test.inputCount = 2;
  // The second reference is point 3, index 2 in the group. The first line of a file names the
  // reference of its input, so the files ending in _2 start with 3.
  state.test.referencePoints = {1, 3};
  state.groups.pointIsReference[2] = 1;
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 6, 0.5);
  ASSERT_EQ(compute(), Load::loaded);
  for (const std::string point : {"1", "2", "3"})
    for (int input : {1, 2}) {
      const auto file = lines(state.test.testPath + point + "_" + std::to_string(input) + ".hsp");
      ASSERT_EQ(file.size(), 1026u);
      EXPECT_EQ(file[0], input == 1 ? "1" : "3");
    }
}

TEST_F(HalfSpectraTest, FaultsOfTheSeriesAreReported) {
  // Each row spoils one thing in a set of three 8-block points and gives the message that must
  // follow. The shortest usable record is 3·1024 = 3072 samples, so 5 blocks of 512, or 2560
  // samples, fall short while 6 would do.
  const struct {
    const char* name;
    std::function<void(HalfSpectraTest&)> prepare;
    std::string message;
  } cases[] = {
      {"missing header",
       [](HalfSpectraTest& t) { std::filesystem::remove(t.state.test.testPath + "3.tsp"); },
       "Can't find file " + state.test.testPath + "3.tsp"},
      {"record under three blocks", [](HalfSpectraTest& t) { t.writePoint("1", 5, 0); },
       "Total sampling points is less than 3072 !"},
      {"response shorter than reference", [](HalfSpectraTest& t) { t.writePoint("2", 7, 0); },
       "The sampling points is less than those of reference points!"},
      {"data shorter than its header", [](HalfSpectraTest& t) { t.writePoint("3", 8, 0, 100); },
       "Data file " + state.test.testPath + "3.sts is missing or shorter than its header says!"},
      {"unknown sample type",
       [](HalfSpectraTest& t) {
         std::ofstream(t.state.test.testPath + "2.tsp") << "512.0,9,8,0,0,1,0,1,\"x\n";
       },
       "Time-series header " + state.test.testPath + "2.tsp names an unknown sample type!"},
      {"no reference", [](HalfSpectraTest& t) { t.state.groups.pointIsReference[0] = 0; },
       "Group 1 has no reference point for input 1!"},
  };
  for (const auto& c : cases) {
    // Starts each case from sound files and flags, since the one before has damaged them and a
    // failed compute has set pointCount to 0. Messages pile up over the cases, so the last one is
    // compared.
    for (const std::string point : {"1", "2", "3"}) writePoint(point, 8, 0);
    state.groups.pointIsReference[0] = 1;
    state.spectra.pointCount = 3;
    c.prepare(*this);
    EXPECT_EQ(compute(), Load::failed) << c.name;
    ASSERT_FALSE(ui.messages().empty()) << c.name;
    EXPECT_EQ(ui.messages().back(), c.message) << c.name;
    EXPECT_EQ(state.spectra.pointCount, 0) << c.name;
  }
}

// Point 2 is the reference's white noise again at lag N/2, and once more 3N/2 + 16 samples
// ahead: lag −(3N/2 + 16), which the circular correlation of 2N-sample segments would fold
// onto lag N/2 − 16. Each lag's correlation is its mean product under the window, so lag N/2
// keeps the height of lag 0 (no taper 1 − t/2N) and lag N/2 − 16 holds nothing.
TEST_F(HalfSpectraTest, CorrelationLagsNeitherTaperNorWrap) {
  // Here delay is 512 and ahead 1552, and −1552 + 2048 = 496 = delay − 16. The distance of 16 lags
  // keeps a folded copy apart from the true peak at 512. The extra ahead + delay samples of x keep
  // x[t − delay] and x[t + ahead] inside the array for the whole record.
  const int n = 1024, blocks = 64, count = 512 * blocks, delay = n / 2, ahead = 3 * n / 2 + 16;
  std::mt19937 random(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> x(count + ahead + delay);
  for (float& value : x) value = normal(random);
  auto write = [&](const std::string& point, auto sample) {
    std::ofstream(state.test.testPath + point + ".tsp")
        << "512.0,3," << blocks << ",0,0,1.0,0,1.0,\"sensor " << point << "\n";
    std::ofstream data(state.test.testPath + point + ".sts", std::ios::binary);
    for (int t = 0; t < count; ++t) {
      const float value = sample(t + delay);
      data.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
  };
  write("1", [&](int t) { return x[t]; });
  write("2", [&](int t) { return x[t] + x[t - delay] + x[t + ahead]; });
  write("3", [&](int t) { return x[t]; });
  ASSERT_EQ(compute(), Load::loaded) << ::testing::PrintToString(ui.messages());

  const double* c = state.spectra.timeResponses[1];
  // The window is 0.05^(512/2047) ≈ 0.473 at this lag. A triangular taper would multiply that by 1
  // − 512/2048 = 0.75, giving about 0.354, far outside the 5 % allowed.
  const double window = std::pow(0.05, delay / (2.0 * n - 1));
  EXPECT_NEAR(c[delay] / c[0], window, 0.05 * window);
  EXPECT_NEAR(c[delay - 16] / c[0], 0.0, 0.05 * window);
}

// The half spectra's spread over batches of the record is their scatter over independent
// records, at a resonance (which passes the excitation's randomness to them) and away from it;
// a set read back from its files has none.
TEST_F(HalfSpectraTest, SpreadOverBatchesIsTheScatterOverRecords) {
  const int blocks = 128, count = 512 * blocks, records = 16, lines = 513;
  const double theta = 2 * M_PI * 60 / 512.0, radius = std::exp(-0.02 * theta);
  std::vector<std::complex<double>> sum(lines);
  std::vector<double> squares(lines), predicted(lines);
  auto write = [&](const std::string& point, const std::vector<float>& samples) {
    std::ofstream(state.test.testPath + point + ".tsp")
        << "512.0,3," << blocks << ",0,0,1.0,0,1.0,\"sensor " << point << "\n";
    std::ofstream(state.test.testPath + point + ".sts", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
  };
  for (int record = 0; record < records; ++record) {
    std::mt19937 random(testing::testSeed() + record);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> x(count), y(count), z(count);
    double last = 0, before = 0;  // a 60 Hz resonator of 2 % damping driven by x
    for (int t = 0; t < count; ++t) {
      x[t] = normal(random);
      const double value = 2 * radius * std::cos(theta) * last - radius * radius * before + x[t];
      before = last;
      last = value;
      y[t] = static_cast<float>(0.2 * value) + 0.3f * normal(random);
      z[t] = normal(random);
    }
    write("1", x);
    write("2", y);
    write("3", z);
    ASSERT_EQ(compute(), Load::loaded) << ::testing::PrintToString(ui.messages());
    // 62 segments of the record, in batches of at least five.
    ASSERT_EQ(state.spectra.spreadRe.size(), 12u);
    for (int k = 0; k < lines; ++k) {
      const std::complex<double> h(state.spectra.frfRe[1][k], state.spectra.frfIm[1][k]);
      sum[k] += h;
      squares[k] += std::norm(h);
      // The squared magnitudes of the batch spreads, summed over the batches, forecast the
      // variance of the whole record's value; dividing by the 16 records averages that forecast.
      for (size_t b = 0; b < state.spectra.spreadRe.size(); ++b)
        predicted[k] += std::norm(std::complex<double>(state.spectra.spreadRe[b][1][k],
                                                       state.spectra.spreadIm[b][1][k])) /
                        records;
    }
  }
  for (const auto& [first, last] : {std::pair{100, 140}, std::pair{250, 450}}) {
    double observed = 0, expected = 0;
    for (int k = first; k <= last; ++k) {
      // The unbiased variance of complex values: (Σ|h|² − |Σh|²/16)/15.
      observed += (squares[k] - std::norm(sum[k]) / records) / (records - 1);
      expected += predicted[k];
    }
    EXPECT_NEAR(expected / observed, 1.0, 0.3) << "lines " << first << " … " << last;
  }
  ASSERT_EQ(read(), Load::loaded);
  EXPECT_TRUE(state.spectra.spreadRe.empty());
  // A record of too few segments for four batches has no spread.
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 20, 0.0);
  std::filesystem::remove(state.test.testPath + "1.hsp");
  ASSERT_EQ(compute(), Load::loaded);
  EXPECT_TRUE(state.spectra.spreadRe.empty());
}

TEST_F(HalfSpectraTest, ReadingReportsAbsentMissingAndDamagedFiles) {
  EXPECT_EQ(read(), Load::absent);
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 6, 0);
  ASSERT_EQ(compute(), Load::loaded);
  state.spectra.pointCount = 3;

  // A set without one of its files is no cache: it is computed again.
  std::filesystem::remove(state.test.testPath + "3.hsp");
  // A missing file is no fault to report, so the message count must stay as it is; the damaged
  // files below give failed and a message.
  const size_t shown = ui.messages().size();
  EXPECT_EQ(read(), Load::absent);
  EXPECT_EQ(ui.messages().size(), shown);
  ASSERT_EQ(compute(), Load::loaded);

  std::ofstream(state.test.testPath + "3.hsp") << "1\n512.0,1024,0.05\n1.0\n2.0\n";
  EXPECT_EQ(read(), Load::failed);
  EXPECT_EQ(ui.messages().back(), "Half-spectrum file " + state.test.testPath +
                                      "3.hsp: value 3 is missing or not a number!");

  std::ofstream(state.test.testPath + "3.hsp") << "1\n512.0,512,1.0\n";
  EXPECT_EQ(read(), Load::failed);
  EXPECT_EQ(ui.messages().back(), "Half-spectrum file " + state.test.testPath +
                                      "3.hsp disagrees with " + state.test.testPath +
                                      "1.hsp in fs, N or e!");

  // An unusable first header is found before anything in the spectra changes.
  std::ofstream(state.test.testPath + "1.hsp") << "1\n300.0,1000,1.0\n";
  state.spectra.frfRe[0][5] = 42;
  EXPECT_EQ(read(), Load::refused);
  EXPECT_EQ(ui.messages().back(),
            "Half-spectrum file " + state.test.testPath + "1.hsp has no usable \"fs,N,e\" header!");
  EXPECT_EQ(state.spectra.sampleRate, 512.0);
  EXPECT_EQ(state.spectra.blockSize, 1024);
  EXPECT_EQ(state.spectra.frfRe[0][5], 42.0);
}

// A writer killed at any step of writing the set, or a step that fails, leaves the whole
// earlier set or the whole new one, or none; never a part that a later load would trust. The
// next load then reads a whole set or computes it again, and leaves no temporary file.
int stepsSeen = 0;
int faultAt = 0;
bool killAtFault = false;
// Counts file steps from 1 and strikes at step faultAt alone. SIGKILL cannot be caught, so the
// writer gets no chance to clean up and leaves the folder as it stood at that moment; ENOSPC lets
// it go on, and its later steps, clean-up included, meet no further fault.
int countingHook(FileStep, const char*) {
  if (++stepsSeen != faultAt) return 0;
  if (killAtFault) raise(SIGKILL);
  return ENOSPC;
}

TEST_F(HalfSpectraTest, KilledOrFailedWritersLeaveAWholeSetOrNone) {
  namespace fs = std::filesystem;
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 6, 0.5);
  ASSERT_EQ(compute(), Load::loaded);
  // Lists the finished files and the temporary ones, known by zor-hsp in their names. The sort is
  // needed because a directory is read in no fixed order.
  auto files = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().find(".hsp") != std::string::npos ||
          entry.path().filename().string().find("zor-hsp") != std::string::npos)
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> whole = {"oma#1.hsp", "oma#2.hsp", "oma#3.hsp"};
  ASSERT_EQ(files(), whole);
  int partialSeen = 0;
  // Moves the fault one step further each round until a round ends without meeting it, so no step
  // has to be listed by hand. Each round starts from a whole set, since the one before computes
  // again whatever it lost.
  for (bool kill : {true, false})
    for (faultAt = 1;; ++faultAt) {
      SCOPED_TRACE(faultAt);
      std::ofstream(state.test.testPath + "2.tsp")
          << "512.0,3," << 6 << ",0,0,2.0,0," << (3.0 + faultAt) << ",\"sensor 2\n";
      stepsSeen = 0;
      killAtFault = kill;
      setFileStepHook(countingHook);
      bool ranToItsEnd = false;
      if (kill) {
        // The child has its own copy of the counters, so the parent's stepsSeen stays 0 and the
        // exit status has to tell whether the fault struck. _exit keeps the child from running the
        // test program's exit handlers.
        const pid_t child = fork();
        if (child == 0) {
          compute();
          _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ranToItsEnd = !WIFSIGNALED(status);
      } else {
        compute();
        ranToItsEnd = stepsSeen < faultAt;
      }
      // Must come before read and compute below: with killAtFault set, the parent's own count
      // could otherwise reach faultAt and end the test program.
      setFileStepHook(nullptr);
      if (ranToItsEnd) break;
      const Load load = read();
      ASSERT_TRUE(load == Load::loaded || load == Load::absent)
          << ::testing::PrintToString(ui.messages());
      partialSeen += load == Load::absent ? 1 : 0;
      if (load == Load::absent) {
        ASSERT_EQ(compute(), Load::loaded);
      }
      EXPECT_EQ(files(), whole);
    }
  // faultAt is now the first round without a fault, so a value above 10 means that at least ten
  // steps were struck. partialSeen shows that some interrupted sets really came back as absent, so
  // the way through a fresh compute has been taken too.
  EXPECT_GT(faultAt, 10);
  EXPECT_GT(partialSeen, 0);
}

// Samples whose products overflow are refused by the data file's name, and no half-spectrum
// file is written.
TEST_F(HalfSpectraTest, SamplesTooLargeForTheSpectraAreRefused) {
  for (const std::string point : {"1", "2", "3"}) writePoint(point, 6, 0.5);
  // Type 4 goes with the doubles written below. The value 1e308 is itself finite, but its square
  // is not, so a limit on the samples has to catch it. Point 1 is sound, yet its file must not
  // appear either: a set that fails this way leaves none.
  std::ofstream(state.test.testPath + "2.tsp") << "512.0,4,6,0,0,1.0,0,1.0,\"sensor 2\n";
  std::vector<double> samples(512 * 6, 1e308);
  std::ofstream(state.test.testPath + "2.sts", std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(double)));
  EXPECT_EQ(compute(), Load::failed);
  EXPECT_EQ(ui.messages().back(), "Data file " + state.test.testPath +
                                      "2.sts: sample 1 is 1e+308, beyond the 1e+50 the half "
                                      "spectra can take!");
  EXPECT_FALSE(std::filesystem::exists(state.test.testPath + "1.hsp"));
}

TEST_F(HalfSpectraTest, NoGroupsIsRefusedSilently) {
  state.groups.groupCount = 0;
  EXPECT_EQ(compute(), Load::refused);
  EXPECT_TRUE(ui.messages().empty());
}

TEST_F(HalfSpectraTest, WindowEndValueGivesTheDecayRate) {
  // The files are written by hand with an end value of 0.5 instead of the 0.05 that compute uses,
  // so the decay must come from the header: 0.6931·512/2047 ≈ 0.173.
  for (const std::string point : {"1", "2", "3"}) {
    std::ofstream file(state.test.testPath + point + ".hsp");
    file << "1\n512.0,1024,0.5\n";
    for (int t = 0; t < 1024; ++t) file << std::exp(-0.01 * t) * std::cos(0.3 * t) << "\n";
  }
  ASSERT_EQ(read(), Load::loaded);
  EXPECT_DOUBLE_EQ(state.spectra.windowDecay, -std::log(0.5) * 512.0 / 2047.0);
}

}  // namespace
}  // namespace zor
