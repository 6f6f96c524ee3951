// Transforms at the lengths the stabilization rows (a record of 2·(lines − 1) samples) and the
// half spectra (segments padded to four times the block) use, and up to the longest length.
// numpy's rfft of the same sizes is the reference in the note.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "numerics/fft.h"
#include "numerics/power_spectrum.h"

namespace {

std::vector<double> randomValues(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> values(static_cast<size_t>(n));
  for (double& v : values) v = value(random);
  return values;
}

void complexFftBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> re = randomValues(n, 4);
  std::vector<double> im = randomValues(n, 5);
  // Alternating directions keeps the values bounded (each pair multiplies by 2).
  int direction = -1;
  for (auto _ : state) {
    zor::fftInPlace(re.data(), im.data(), n, direction);
    direction = -direction;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(complexFftBench)->RangeMultiplier(4)->Range(1024, 1 << 22)->Unit(benchmark::kMicrosecond);

void realFftBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> x = randomValues(n, 4);
  std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
  for (auto _ : state) {
    zor::realFft(x.data(), n, re.data(), im.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(realFftBench)->RangeMultiplier(4)->Range(1024, 1 << 22)->Unit(benchmark::kMicrosecond);

// The same transform without the final reordering, as the half spectra and power spectra use it.
void scrambledRealFftBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> x = randomValues(n, 4);
  std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
  for (auto _ : state) {
    for (int j = 0; j < n / 2; ++j) {
      re[j] = x[2 * j];
      im[j] = x[2 * j + 1];
    }
    zor::realFftScrambled(re.data(), im.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(scrambledRealFftBench)->RangeMultiplier(4)->Range(1024, 1 << 22)->Unit(benchmark::kMicrosecond);

void inverseRealFftBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> spectrumRe = randomValues(n / 2 + 1, 4);
  const std::vector<double> spectrumIm = randomValues(n / 2 + 1, 5);
  std::vector<double> re, im, x(n);
  for (auto _ : state) {
    re = spectrumRe;
    im = spectrumIm;
    zor::inverseRealFft(re.data(), im.data(), n, x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(inverseRealFftBench)->RangeMultiplier(4)->Range(1024, 1 << 22)->Unit(benchmark::kMicrosecond);

// The inverse from lines in scrambled order (decimation in time, no reordering).
void scrambledInverseRealFftBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> spectrumRe = randomValues(n / 2 + 1, 4);
  const std::vector<double> spectrumIm = randomValues(n / 2 + 1, 5);
  std::vector<double> re, im, x(n);
  for (auto _ : state) {
    re = spectrumRe;
    im = spectrumIm;
    zor::inverseRealFftScrambled(re.data(), im.data(), n, x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(scrambledInverseRealFftBench)
    ->RangeMultiplier(4)
    ->Range(1024, 1 << 22)
    ->Unit(benchmark::kMicrosecond);

// One record's windowed, normalised power spectrum, as a stabilization row adds it.
void powerSpectrumBench(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int lines = n / 2 + 1;
  const std::vector<double> x = randomValues(n, 4);
  std::vector<double> window(n), re(n), im(n), power(lines, 0.0);
  for (int t = 0; t < n; ++t) window[t] = 1.0 - 0.5 * t / n;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zor::addNormalisedPowerSpectrum(x.data(), window.data(), n, lines,
                                                              re.data(), im.data(), power.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(powerSpectrumBench)->Arg(2048)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
