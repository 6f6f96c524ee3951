// The identification stages of the automatic analysis: one PolyLSCF row and the MIMO
// denominator model, on synthesized modal spectra.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "identification/denominator_model.h"
#include "identification/polylscf.h"
#include "tests/support/modal_synthesis.h"

namespace {

using zor::testing::SyntheticMode;
using zor::testing::SyntheticState;

std::vector<SyntheticMode> benchModes(int inputs, int points) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  std::vector<SyntheticMode> modes;
  for (double f : {12.5, 31.0, 33.2, 58.7, 90.1, 121.4, 170.0, 201.3}) {
    SyntheticMode mode{f, 0.005 + 0.002 * (modes.size() % 4), {}, {}};
    for (int i = 0; i < inputs; ++i)
      mode.participation.emplace_back(normal(random), normal(random));
    for (int t = 0; t < points; ++t) mode.shape.emplace_back(normal(random), normal(random));
    modes.push_back(mode);
  }
  return modes;
}

// One stabilization row on a 30-point, 2049-line set; the argument is the order.
void polyLscfRow(benchmark::State& bench) {
  const int order = static_cast<int>(bench.range(0));
  SyntheticState state(1, 30, 4096, 512.0);
  zor::AnalysisState& view = *state.view;
  state.fillModalFrfs(benchModes(1, 30));
  state.selectBand(1, view.spectra.lineCount - 2);
  std::vector<double> power(view.spectra.lineCount, 0.0);
  for (int t = 0; t < 30; ++t)
    for (int k = 0; k < view.spectra.lineCount; ++k)
      power[k] += view.spectra.frfRe[t][k] * view.spectra.frfRe[t][k] +
                  view.spectra.frfIm[t][k] * view.spectra.frfIm[t][k];
  std::vector<double> frequency(2 * order), damping(2 * order);
  int count = 0;
  for (auto _ : bench) {
    zor::estimatePolyLscfPoles(view.data(), power.data(), frequency.data(), damping.data(), count,
                               order, 0.0, -1, view.test.reporter(state.ui));
    benchmark::DoNotOptimize(count);
  }
  bench.counters["poles"] = count;
}
BENCHMARK(polyLscfRow)->Arg(100)->Arg(199)->Unit(benchmark::kMillisecond);

// The coefficient model on a 60-point, 1025-line set; the argument is the input count.
void denominatorModel(benchmark::State& bench) {
  const int inputs = static_cast<int>(bench.range(0));
  SyntheticState state(inputs, 60, 2048, 1024.0);
  state.fillModalFrfs(benchModes(inputs, 60));
  zor::AnalysisState& view = *state.view;
  for (auto _ : bench)
    benchmark::DoNotOptimize(zor::buildDenominatorModel(view.test, view.spectra, view.band,
                                                        view.model, view.flags, state.ui));
}
BENCHMARK(denominatorModel)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
