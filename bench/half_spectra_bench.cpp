// The OMA half spectra of 384 points in three groups of two references (388 series of
// 131072 float samples, 776 rows), computed and written on one thread: the stage that
// bench/oma_cross_spectra.py times numpy's averaged cross spectra against.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "input/half_spectra.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"

namespace {

constexpr int pointCount = 384;
constexpr int groupCount = 3;
constexpr int blocks = 256;  // of 512 samples
constexpr double sampleRate = 360;

// A test folder with the series, written once per program run and removed at its end. Points
// 1 … 384 are split over the groups; group 1 holds the references 78 and 82 at their own
// points, the later groups sensors 1001 … 1004 at the same places.
class OmaFixture {
 public:
  OmaFixture() {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() / ("zor-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
    zor::TestIdentity& test = state_.test;
    test.dataDirectory = folder_.string();
    test.testName = "oma";
    test.inputCount = 2;
    test.referencePoints = {78, 82};
    test.testPath = zor::makeTestPath(test.dataDirectory, "", "oma");
    test.testLabel = "oma#";
    test.testPointCount = pointCount;
    group();
    for (const std::string& name : state_.groups.pointNumbers) writeSeries(name);
  }
  ~OmaFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  zor::AnalysisState& state() { return state_; }
  zor::HeadlessUi& ui() { return ui_; }

 private:
  void add(const std::string& name, int group, bool reference, int samePosition) {
    zor::MeasurementGroups& groups = state_.groups;
    const int at = static_cast<int>(groups.pointNumbers.size());
    groups.pointNumbers.push_back(name);
    groups.pointGroup[at] = group;
    groups.pointIsReference[at] = reference ? 1 : 0;
    groups.samePositionPoint[at] = samePosition;
    ++groups.pointsInGroup[group];
  }

  void group() {
    int next = 1;
    for (int g = 0; g < groupCount; ++g) {
      if (g == 0) {
        add("78", g, true, 0);
        add("82", g, true, 0);
      } else {
        add(std::to_string(1001 + 2 * (g - 1)), g, true, 78);
        add(std::to_string(1002 + 2 * (g - 1)), g, true, 82);
      }
      const int last = pointCount * (g + 1) / groupCount;
      for (; next <= last; ++next)
        if (next != 78 && next != 82) add(std::to_string(next), g, false, 0);
    }
    state_.groups.groupCount = groupCount;
    state_.groups.groupedPointCount = static_cast<int>(state_.groups.pointNumbers.size());
    state_.spectra.pointCount = state_.groups.groupedPointCount;
  }

  // Two sinusoids in noise, as 32-bit floats.
  void writeSeries(const std::string& name) {
    const std::string path = state_.test.testPath + name;
    std::ofstream(path + ".tsp") << sampleRate << ",3," << blocks << ",0,0,1,0,1,\"" << name
                                 << "\"\n";
    std::mt19937 random(static_cast<unsigned>(std::stoi(name)));
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> values(512 * blocks);
    for (size_t t = 0; t < values.size(); ++t)
      values[t] = static_cast<float>(8 * std::sin(2 * M_PI * 40 * t / sampleRate) +
                                     4 * std::sin(2 * M_PI * 97 * t / sampleRate)) +
                  noise(random);
    std::ofstream(path + ".sts", std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(float)));
  }

  std::filesystem::path folder_;
  zor::AnalysisState state_;
  zor::HeadlessUi ui_{nullptr};
};

void BM_ComputeHalfSpectra(benchmark::State& state) {
  static OmaFixture fixture;
  zor::setWorkerThreads(1);
  zor::AnalysisState& analysis = fixture.state();
  for (auto _ : state) {
    const zor::Load outcome = zor::computeHalfSpectra(analysis.test, analysis.groups,
                                                      analysis.spectra, analysis.model,
                                                      fixture.ui());
    if (outcome != zor::Load::loaded) state.SkipWithError("the half spectra were not computed");
    benchmark::DoNotOptimize(analysis.spectra.lineValues.data());
  }
}
BENCHMARK(BM_ComputeHalfSpectra)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
