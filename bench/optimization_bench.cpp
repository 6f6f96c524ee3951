// One pole refinement (the Gauss-Newton step of the optimization loop) on a 30-point,
// one-input set of 2049 lines with 20 and 90 modes, the band all lines but the ends: the
// step that dominates a run whose noisy data leave many modes in the list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "analysis/mode_shapes.h"
#include "analysis/optimization.h"
#include "tests/analysis/shape_fixture.h"

namespace {

using zor::testing::ShapeFixture;
using zor::testing::TestMode;

void poleRefinement(benchmark::State& state) {
  const int modeCount = static_cast<int>(state.range(0));
  const int points = 30, lines = 2049;
  ShapeFixture fixture(1, points, lines, 0.25);
  if (!fixture.ok) {
    state.SkipWithError("allocation failed");
    return;
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<TestMode> modes;
  const double spacing = 500.0 / modeCount;
  for (int r = 0; r < modeCount; ++r) {
    TestMode mode{spacing * (r + 0.5) + 0.2 * value(random), 0.015 + 0.005 * value(random), {}, {}};
    for (int t = 0; t < points; ++t) mode.shape.emplace_back(value(random), value(random));
    modes.push_back(mode);
  }
  fixture.synthesize(modes);
  fixture.selectBand(1, lines - 2);
  zor::AnalysisState& analysis = *fixture.state;
  // Start a little off the true poles, with the shapes and residuals of that start.
  for (int r = 0; r < modeCount; ++r) {
    analysis.modes.modeFrequency[r] *= 1.002;
    analysis.modes.modeDamping[r] *= 1.1;
  }
  zor::estimateModeShapes(analysis.inputs(), modeCount, analysis.modes.modeFrequency.data(),
                          analysis.modes.modeDamping.data(), analysis.fit,
                          zor::currentShapes(analysis.fit), fixture.ui);
  std::vector<double> frequencies(modeCount), dampings(modeCount);
  for (auto _ : state) {
    std::copy_n(analysis.modes.modeFrequency.begin(), modeCount, frequencies.begin());
    std::copy_n(analysis.modes.modeDamping.begin(), modeCount, dampings.begin());
    benchmark::DoNotOptimize(zor::refinePoles(analysis.inputs(), analysis.fit, modeCount, "",
                                              frequencies.data(), dampings.data(), fixture.ui));
  }
}

BENCHMARK(poleRefinement)->Arg(20)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
