// Reading an FRF set of 60 points × 2 inputs × 2049 lines, and its mode indicator.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "identification/mode_indicator.h"
#include "input/frf_file.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"

namespace {

constexpr int pointCount = 60;
constexpr int inputCount = 2;
constexpr int lineCount = 2049;  // line-count code −4
constexpr double maxFrequency = 1000;

// A test folder with the set, written once per program run and removed at its end.
class FrfSetFixture {
 public:
  FrfSetFixture() {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() / ("zor-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
    host_.inputCount = inputCount;
    host_.responseKind = 2;
    view_ = std::make_unique<zor::AnalysisState>();
    view_->test = zor::testIdentityOf(host_);
    view_->test.testPath = (folder_ / "bench#").string();
    view_->test.testPointCount = pointCount;
    writeFiles();
  }
  ~FrfSetFixture() {
    view_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  zor::AnalysisState& analysis() { return *view_; }
  zor::HeadlessUi& ui() { return ui_; }

 private:
  // Accelerances of eight lightly damped modes with smooth shapes, written as the host
  // writes them: the lower-case suffix, one number per line in exponent form.
  void writeFiles() {
    const double step = maxFrequency / (lineCount - 1);
    const double modeHz[] = {31, 87, 142, 260, 333, 471, 612, 805};
    for (int input = 0; input < inputCount; ++input) {
      for (int point = 0; point < pointCount; ++point) {
        std::string text = zor::formatText("%g,0,-4,0\n", maxFrequency);
        std::string blocks[4];
        for (int k = 0; k < lineCount; ++k) {
          const double omega = 2 * M_PI * k * step;
          std::complex<double> h = 0;
          for (int m = 0; m < 8; ++m) {
            const double wm = 2 * M_PI * modeHz[m];
            const double shape = std::sin((m + 1) * M_PI * (point + 0.5) / pointCount);
            const double participation = std::cos((m + 1) * (input + 1) * 0.7);
            h += -omega * omega * shape * participation /
                 std::complex<double>(wm * wm - omega * omega, 2 * 0.01 * wm * omega);
          }
          blocks[0] += zor::formatText("%.6e\n", h.real());
          blocks[1] += zor::formatText("%.6e\n", h.imag());
          blocks[2] += zor::formatText("%.6e\n", 1.0 + 0.1 * std::cos(k * 0.01));
          blocks[3] += zor::formatText("%.6e\n", std::norm(h));
        }
        for (const std::string& block : blocks) text += block;
        const std::string name =
            zor::formatText("%s%d_%d.frf", view_->test.testPath.c_str(), point + 1, input + 1);
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (file == nullptr) continue;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
      }
    }
  }

  std::filesystem::path folder_;
  zor::HostContext host_;
  zor::HeadlessUi ui_{nullptr};
  std::unique_ptr<zor::AnalysisState> view_;
};

FrfSetFixture& fixture() {
  static FrfSetFixture instance;
  return instance;
}

void BM_ReadFrfSet(benchmark::State& state) {
  zor::AnalysisState& analysis = fixture().analysis();
  zor::setWorkerThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const zor::Load outcome =
        zor::readFrfSet(analysis.test, analysis.spectra, analysis.model, fixture().ui());
    if (outcome != zor::Load::loaded) state.SkipWithError("the set did not load");
    benchmark::DoNotOptimize(analysis.spectra.lineValues.data());
  }
  zor::setWorkerThreads(0);
  state.SetItemsProcessed(state.iterations() * pointCount * inputCount * lineCount * 4);
}
BENCHMARK(BM_ReadFrfSet)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void BM_MultivariateMif(benchmark::State& state) {
  zor::AnalysisState& analysis = fixture().analysis();
  if (zor::readFrfSet(analysis.test, analysis.spectra, analysis.model, fixture().ui()) !=
      zor::Load::loaded) {
    state.SkipWithError("the set did not load");
    return;
  }
  for (auto _ : state) {
    zor::computeMultivariateMif(analysis.test, analysis.spectra, analysis.spectra.omaWay,
                                analysis.model.mifTable, fixture().ui());
    benchmark::DoNotOptimize(analysis.model.mifTable[0]);
  }
  state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(BM_MultivariateMif)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
