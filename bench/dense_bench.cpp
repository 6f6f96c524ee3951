// Dense inversion, column solving and the FFT at the sizes the analysis uses.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "numerics/dense_kernels.h"

namespace {

// A diagonally weighted random matrix: well conditioned, so every run does the same work.
zor::Matrix randomMatrix(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  zor::Matrix m = zor::allocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = value(random) + (i == j ? n : 0);
  return m;
}

void copyInto(zor::Matrix& to, const zor::Matrix& from, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) to[i][j] = from[i][j];
}

void invertMatrixBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const zor::Matrix source = randomMatrix(n, 1);
  zor::Matrix a = zor::allocMatrix(n, n);
  for (auto _ : state) {
    state.PauseTiming();
    copyInto(a, source, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(zor::invertMatrix(zor::Reporter{}, a, n));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(invertMatrixBench)->Arg(201)->Arg(402)->Arg(408)->Unit(benchmark::kMillisecond);

void solveColumnsBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const zor::Matrix source = randomMatrix(n, 2);
  const zor::Matrix rhs = randomMatrix(n, 3);
  zor::Matrix a = zor::allocMatrix(n, n);
  zor::Matrix x = zor::allocMatrix(n, n);
  for (auto _ : state) {
    state.PauseTiming();
    copyInto(a, source, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(zor::solveColumns(x, n, zor::Reporter{}, a, rhs));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(solveColumnsBench)->Arg(201)->Arg(402)->Arg(408)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
