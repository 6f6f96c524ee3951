#include "cli/analyze.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <complex>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "simulation/simulate.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::contents;

struct ZorRun {
  int status = -1;
  std::string out, err;
};

// Runs the zor binary with arguments (shell words), keeping both output streams.
ZorRun runZor(const testing::ScratchDir& dir, const std::string& arguments) {
  const std::string outFile = dir.file("stdout.txt"), errFile = dir.file("stderr.txt");
  const std::string command =
      std::string(ZOR_EXE) + " " + arguments + " > " + outFile + " 2> " + errFile + " < /dev/null";
  ZorRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = contents(outFile);
  run.err = contents(errFile);
  return run;
}

// A small beam (8 points, 513 lines), written afresh for every test: a run leaves its
// modal summary behind, which the next run would start from.
class AnalyzeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulationOptions options;
    options.points = 8;
    options.lines = 513;
    options.maxFrequency = 200;
    std::string error;
    ASSERT_EQ(simulateTest(options, test_.path().string(), error), SimulationResult::written)
        << error;
    // The settings file of every run: the user's own is never touched.
    profile_ = logs_.file("zorhost.ini");
  }
  std::string test() const { return test_.file("beam.ini"); }
  ZorRun analyze(const std::string& arguments) {
    return runZor(logs_, "analyze " + test() + " --profile " + profile_ + " " + arguments);
  }

  testing::ScratchDir test_;
  testing::ScratchDir logs_;
  std::string profile_;
};

TEST_F(AnalyzeCommand, JsonListsTheModesInAscendingFrequency) {
  const ZorRun run = analyze("--json --band 5:190");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  EXPECT_EQ(result["way"], "classical");
  const nlohmann::json truth = nlohmann::json::parse(contents(test_.file("truth.json")));
  ASSERT_EQ(result["modes"].size(), truth["modes"].size()) << run.out;
  for (size_t m = 0; m < truth["modes"].size(); ++m) {
    EXPECT_TRUE(testing::nearRelative(result["modes"][m]["frequency"].get<double>(),
                                      truth["modes"][m]["frequency"].get<double>(), 1e-3));
    EXPECT_TRUE(testing::nearRelative(result["modes"][m]["damping"].get<double>(),
                                      truth["modes"][m]["damping"].get<double>(), 0.05));
  }
  EXPECT_LT(result["fitErrorF"].get<double>(), 0.1);
  EXPECT_GE(result["fitErrorT"].get<double>(), 0.0);
  EXPECT_FALSE(std::filesystem::exists(profile_)) << "the run wrote the settings file";
}

// The JSON carries what a user needs to check the fit elsewhere: every mode's modal
// constants (here one input, so proportional to the true shape), the participation, each
// point's errors and the stabilization rows.
TEST_F(AnalyzeCommand, JsonCarriesShapesPointErrorsAndTheStabilizationRows) {
  const ZorRun run = analyze("--json --band 5:190");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  const nlohmann::json truth = nlohmann::json::parse(contents(test_.file("truth.json")));
  ASSERT_EQ(result["modes"].size(), truth["modes"].size());
  for (size_t m = 0; m < truth["modes"].size(); ++m) {
    const nlohmann::json& mode = result["modes"][m];
    ASSERT_EQ(mode["shape"].size(), 8u);
    EXPECT_EQ(mode["participation"], nlohmann::json::parse("[[1.0, 0.0]]"));
    // |Σ conj(found)·true|² / (Σ|found|²·Σ|true|²), the modal assurance criterion.
    std::complex<double> cross;
    double found = 0, expected = 0;
    for (size_t t = 0; t < 8; ++t) {
      const std::complex<double> a(mode["shape"][t][0][0].get<double>(),
                                   mode["shape"][t][0][1].get<double>());
      const std::complex<double> b(truth["modes"][m]["shapeRe"][t].get<double>(),
                                   truth["modes"][m]["shapeIm"][t].get<double>());
      cross += std::conj(a) * b;
      found += std::norm(a);
      expected += std::norm(b);
    }
    EXPECT_GT(std::norm(cross) / (found * expected), 0.999) << "mode " << m;
  }
  ASSERT_EQ(result["points"].size(), 8u);
  EXPECT_EQ(result["points"][0]["point"], "1");
  for (const auto& point : result["points"]) EXPECT_LT(point["fitErrorF"].get<double>(), 0.1);
  ASSERT_EQ(result["stabilization"].size(), 11u);
  int candidates = 0;
  for (const auto& row : result["stabilization"])
    for (const auto& pole : row["poles"]) candidates += pole["candidate"].get<bool>() ? 1 : 0;
  EXPECT_GT(candidates, 0);
  EXPECT_TRUE(result["warnings"].empty());
}

// Without a structure there is no animation file, but the modes and the summary stand: a
// warning, not a failure.
TEST_F(AnalyzeCommand, AMissingStructureIsAWarning) {
  std::filesystem::remove(test_.file("beam#.xyz"));
  const ZorRun run = analyze("--json --band 5:190");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  EXPECT_EQ(result["warnings"], nlohmann::json::array({"Please Construct Structure First!"}));
  EXPECT_NE(run.err.find("warning: Please Construct Structure First!"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(test_.file("beam#.mds")));
}

TEST_F(AnalyzeCommand, TextOutputIsTheModeListAndTruthIsCompared) {
  const ZorRun run = analyze("--band 5:190 --truth " + test_.file("truth.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Order f(Hz)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Initial error:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("true f (Hz)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not found"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not simulated"), std::string::npos) << run.out;

  // A true mode below the selected band is said to be outside it, not missed.
  const ZorRun above = analyze("--band 15:190 --truth " + test_.file("truth.json"));
  ASSERT_EQ(above.status, 0) << above.err;
  EXPECT_NE(above.out.find("10.000  outside the band"), std::string::npos) << above.out;
  EXPECT_EQ(above.out.find("not found"), std::string::npos) << above.out;
}

// Every mode carries its assessment; the AutoMAC of the beam is near the identity; the MAC
// against a copy of the test (its summary) is so too, and a test without a summary is refused
// before the run.
TEST_F(AnalyzeCommand, TheJsonHoldsTheAssessmentAutoMacAndMacAgainstAnotherTest) {
  const ZorRun run = analyze("--json --band 5:190");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  const nlohmann::json& modes = result["modes"];
  ASSERT_EQ(modes.size(), 4u);
  for (const nlohmann::json& mode : modes) {
    ASSERT_TRUE(mode["sigmaFrequency"].is_number()) << mode.dump();
    EXPECT_GT(mode["sigmaFrequency"].get<double>(), 0);
    EXPECT_LT(mode["sigmaFrequency"].get<double>(), 1e-3 * mode["frequency"].get<double>());
    EXPECT_GT(mode["sigmaDamping"].get<double>(), 0);
    EXPECT_GT(mode["mpc"].get<double>(), 0.95);
    EXPECT_LT(mode["mpd"].get<double>(), 10);
    EXPECT_GE(mode["rowsHolding"].get<int>(), 2);
    EXPECT_TRUE(mode["margins"].contains("energy"));
    // Per point, one σ per input, as the shape.
    ASSERT_EQ(mode["sigmaShape"].size(), mode["shape"].size());
    ASSERT_EQ(mode["sigmaShape"][0].size(), mode["shape"][0].size());
  }
  const nlohmann::json& autoMac = result["autoMac"];
  ASSERT_EQ(autoMac.size(), 1u);
  ASSERT_EQ(autoMac[0].size(), 4u);
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = 0; b < 4; ++b)
      if (a == b)
        EXPECT_NEAR(autoMac[0][a][b].get<double>(), 1, 1e-12);
      else
        EXPECT_LT(autoMac[0][a][b].get<double>(), 0.05);

  const testing::ScratchDir other;
  for (const auto& entry : std::filesystem::directory_iterator(test_.path()))
    std::filesystem::copy(entry.path(), other.path() / entry.path().filename());
  const ZorRun against = analyze("--json --band 5:190 --mac-against " + other.file("beam.ini"));
  ASSERT_EQ(against.status, 0) << against.err;
  const nlohmann::json mac = nlohmann::json::parse(against.out)["macAgainst"]["mac"];
  ASSERT_EQ(mac.size(), 4u);
  for (size_t a = 0; a < 4; ++a) EXPECT_GT(mac[a][a].get<double>(), 0.999) << mac.dump();
  EXPECT_LT(mac[0][1].get<double>(), 0.05);

  const ZorRun text = analyze("--band 5:190 --mac-against " + other.file("beam.ini"));
  EXPECT_NE(text.out.find("MPC"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" ± "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("MAC against"), std::string::npos) << text.out;

  std::filesystem::remove(other.file("beam#.mds"));
  const ZorRun refused = analyze("--json --band 5:190 --mac-against " + other.file("beam.ini"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--mac-against"), std::string::npos) << refused.err;
}

TEST_F(AnalyzeCommand, OverridesHoldForOneRunAndTheProfileIsRead) {
  // A maximum damping below every mode's lets no pole into the stabilization rows, and
  // without their poles no indicator minimum becomes a mode either.
  std::ofstream(profile_) << "[settings]\nmaxdamping=0.001\n";
  const ZorRun screened = analyze("--json --band 5:190");
  EXPECT_EQ(screened.status, 1);
  EXPECT_NE(screened.err.find("No mode was found in the band."), std::string::npos)
      << screened.err;

  const ZorRun overridden = analyze("--json --band 5:190 --max-damping 0.1");
  ASSERT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_EQ(nlohmann::json::parse(overridden.out)["modes"].size(), 4u) << overridden.out;
  EXPECT_EQ(contents(profile_), "[settings]\nmaxdamping=0.001\n");
}

TEST_F(AnalyzeCommand, UnusableArgumentsExitWithStatus2) {
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--band 5-10", "--band must be LO:HI"},
      {"--band 10:5", "--band must be LO:HI"},
      {"--mif-threshold 5", "mif-threshold"},
      {"--same-position 101", "--same-position: holds \"101\""},
      {"--oma --classical", "excludes"},
  };
  for (const auto& c : cases) {
    const ZorRun run = analyze(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
  const ZorRun missing = runZor(logs_, "analyze " + logs_.file("none.ini"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("Cannot open the test description"), std::string::npos) << missing.err;
}

TEST_F(AnalyzeCommand, StoppedStagesExitWithStatus1AndSayWhy) {
  const ZorRun empty = analyze("--band 300:400");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("holds no spectral line"), std::string::npos) << empty.err;

  // The OMA way of a test without time series: grouped, but nothing to compute from.
  const ZorRun oma = analyze("--oma");
  EXPECT_EQ(oma.status, 1);
  EXPECT_NE(oma.err.find("Can't find file " + test_.file("beam#1.tsp")), std::string::npos)
      << oma.err;
}

TEST_F(AnalyzeCommand, ResultsThatCannotBeWrittenEndWithStatus1) {
  // A folder where the modal summary should go: the write fails and says so.
  std::filesystem::create_directory(test_.file("beam#.mds"));
  const ZorRun run = analyze("--band 5:190");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Order f(Hz)"), std::string::npos) << "the modes found are still shown";
  EXPECT_NE(run.err.find(test_.file("beam#.mds")), std::string::npos) << run.err;
}

TEST_F(AnalyzeCommand, OptimizeOnlyStartsFromTheWrittenSummary) {
  const std::string ini = test();
  const std::string profile = " --profile " + profile_;
  const ZorRun none = runZor(logs_, "analyze " + ini + profile + " --optimize-only");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("holds no mode to optimize"), std::string::npos) << none.err;

  ASSERT_EQ(runZor(logs_, "analyze " + ini + profile + " --band 5:190").status, 0);
  const ZorRun again = runZor(logs_, "analyze " + ini + profile + " --optimize-only --json");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_GT(nlohmann::json::parse(again.out)["modes"].size(), 0u);
  EXPECT_EQ(again.err.find("To get frequency and damping"), std::string::npos)
      << "the optimization alone must not search for modes";
}

}  // namespace
}  // namespace zor
