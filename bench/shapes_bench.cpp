// estimateModeShapes on a 60-point, 2-input set of 1025 lines, the band all lines but the
// first and the last, with 20 and 200 modes: the inner step of the optimization loop.
#include <benchmark/benchmark.h>

#include <random>

#include "analysis/mode_shapes.h"
#include "tests/analysis/shape_fixture.h"

namespace {

using zor::testing::Complex;
using zor::testing::ShapeFixture;
using zor::testing::TestMode;

// The set is built once, before the loop, because only the passes of the loop over state are
// timed.
void shapeEstimation(benchmark::State& state) {
  const int modeCount = static_cast<int>(state.range(0));
  const int inputs = 2, points = 60, lines = 1025;
  const double frequencyStep = 1.0;
  ShapeFixture fixture(inputs, points, lines, frequencyStep, 1.0);
  if (!fixture.ok) {
    state.SkipWithError("allocation failed");
    return;
  }
  // The fixed seed makes each run of one build draw the same modes, so two runs time the same
  // work.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<TestMode> modes;
  // With 20 modes the spacing is 50, from about 25 up to 975; with 200 it is 5, and a shift of at
  // most 0.3 still keeps the modes ascending.
  const double spacing = 1000.0 / modeCount;
  for (int r = 0; r < modeCount; ++r) {
    TestMode mode{spacing * (r + 0.5) + 0.3 * value(random), 0.01 + 0.005 * value(random), {}, {}};
    for (int t = 0; t < points; ++t) mode.shape.emplace_back(value(random), value(random));
    for (int i = 0; i < inputs; ++i) mode.factors.emplace_back(1 + 0.3 * value(random), 0.3);
    modes.push_back(mode);
  }
  fixture.synthesize(modes);
  fixture.selectBand(1, lines - 2);
  zor::AnalysisState& analysis = *fixture.state;
  for (auto _ : state) {
    zor::estimateModeShapes(analysis.inputs(), analysis.modes.modeCount,
                            analysis.modes.modeFrequency.data(), analysis.modes.modeDamping.data(),
                            analysis.fit, zor::currentShapes(analysis.fit), fixture.ui);
    benchmark::DoNotOptimize(analysis.fit.fitErrorF);
  }
  // Reported beside the time, so that a faster estimate with a worse fit is noticed.
  state.counters["errorF"] = analysis.fit.fitErrorF;
}

BENCHMARK(shapeEstimation)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
