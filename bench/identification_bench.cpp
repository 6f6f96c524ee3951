// The identification stages of the automatic analysis: one PolyLSCF row, the common-denominator
// fit of the complex rows and one of their rows, and the MIMO denominator model, on synthesized
// modal spectra.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "identification/common_denominator.h"
#include "identification/denominator_model.h"
#include "identification/polylscf.h"
#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"
#include "numerics/fft.h"
#include "numerics/svd.h"
#include "platform/parallel.h"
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
  zor::AnalysisState& analysis = *state.state;
  state.fillModalFrfs(benchModes(1, 30));
  state.selectBand(1, analysis.spectra.lineCount - 2);
  std::vector<double> power(analysis.spectra.lineCount, 0.0);
  for (int t = 0; t < 30; ++t)
    for (int k = 0; k < analysis.spectra.lineCount; ++k)
      power[k] += analysis.spectra.frfRe[t][k] * analysis.spectra.frfRe[t][k] +
                  analysis.spectra.frfIm[t][k] * analysis.spectra.frfIm[t][k];
  std::vector<double> frequency(2 * order), damping(2 * order);
  int count = 0;
  for (auto _ : bench) {
    zor::estimatePolyLscfPoles(analysis.inputs(), power.data(), frequency.data(), damping.data(),
                               count, order, 0.0, -1, analysis.test.reporter(state.ui));
    benchmark::DoNotOptimize(count);
  }
  bench.counters["poles"] = count;
}
BENCHMARK(polyLscfRow)->Arg(100)->Arg(199)->Unit(benchmark::kMillisecond);

// The complex rows on 42 records of 30 modes, 4096 samples, a band of lines 40 … 2000: the
// fit of the records (shared by the eleven rows), then one row of the fit's degree. The
// argument is the degree.
class ComplexRows {
 public:
  explicit ComplexRows(int order) : state_(1, 42, 4096, 2048.0) {
    zor::AnalysisState& analysis = *state_.state;
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    const double twoPi = 2 * std::acos(-1.0);
    for (int t = 0; t < 42; ++t) std::fill_n(analysis.spectra.timeResponses[t], 4096, 0.0);
    for (int m = 0; m < 30; ++m) {
      const double f = 25 + 31.5 * m, zeta = 0.003 + 0.001 * (m % 5);
      const std::complex<double> z =
          std::exp(std::complex<double>(-twoPi * f * zeta, twoPi * f) / 2048.0);
      for (int t = 0; t < 42; ++t) {
        const std::complex<double> residue(normal(random), normal(random));
        std::complex<double> power = 1;
        for (int n = 0; n < 4096; ++n, power *= z)
          analysis.spectra.timeResponses[t][n] += 2 * (residue * power).real();
      }
    }
    state_.selectBand(40, 2000);
    ok_ = zor::prepareCommonDenominatorBasis(analysis.inputs(), order, basis_);
    window_.assign(4096, 1.0);
  }
  bool fit() {
    return zor::fitCommonDenominator(state_.state->inputs(), basis_, window_.data(), 0.0, fit_);
  }
  int row() {
    int count = 0;
    frequency_.assign(2 * basis_.order, 0.0);
    damping_.assign(2 * basis_.order, 0.0);
    zor::estimateCommonDenominatorPoles(state_.state->inputs(), basis_, fit_, basis_.order,
                                        frequency_.data(), damping_.data(), count, 2 * basis_.order,
                                        state_.state->test.reporter(state_.ui));
    return count;
  }
  bool ok() const { return ok_ && state_.ok; }

 private:
  SyntheticState state_;
  zor::CommonDenominatorBasis basis_;
  zor::CommonDenominatorFit fit_;
  std::vector<double> window_, frequency_, damping_;
  bool ok_ = false;
};

void complexRowsFit(benchmark::State& bench) {
  ComplexRows rows(static_cast<int>(bench.range(0)));
  if (!rows.ok()) bench.SkipWithError("no state");
  for (auto _ : bench) benchmark::DoNotOptimize(rows.fit());
}
BENCHMARK(complexRowsFit)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void complexRow(benchmark::State& bench) {
  ComplexRows rows(static_cast<int>(bench.range(0)));
  if (!rows.ok() || !rows.fit()) bench.SkipWithError("no fit");
  int count = 0;
  for (auto _ : bench) {
    count = rows.row();
    benchmark::DoNotOptimize(count);
  }
  bench.counters["poles"] = count;
}
BENCHMARK(complexRow)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The steps of one stabilization row on a 24-point, 1025-line set whose band leaves out the
// lowest 7 % of the lines (as a band from half the first mode does), each timed on its own:
//   sums        the three weighted cosine sums (transforms) and their matrices,
//   eliminate   M = T − Sᵀ·R⁻¹·S,
//   denominator b ∝ V·W⁻¹·Vᵀ·e_2n,
//   roots       the roots of the denominator.
// Arguments: the order, and the method: 0 as the row was first built (R factored in every
// row, the full SVD, the 4n roots of the palindromic polynomial from its companion matrix),
// 1 as it is now (R factored once per diagram, outside the timing; the SVD applied to one
// vector; the 2n roots of the Chebyshev series from its colleague matrix). The counters give
// each step's milliseconds and share of the row.
class RowSteps {
 public:
  explicit RowSteps(int order) : state_(1, 24, 2048, 360.0), order_(order) {
    zor::AnalysisState& analysis = *state_.state;
    state_.fillModalFrfs(benchModes(1, 24));
    state_.selectBand(71, analysis.spectra.lineCount - 2);
    power_.assign(analysis.spectra.lineCount, 0.0);
    for (int t = 0; t < 24; ++t)
      for (int k = 0; k < analysis.spectra.lineCount; ++k)
        power_[k] += analysis.spectra.frfRe[t][k] * analysis.spectra.frfRe[t][k] +
                     analysis.spectra.frfIm[t][k] * analysis.spectra.frfIm[t][k];
    size_ = 2 * order + 1;
    zor::preparePolyLscfBasis(analysis.inputs(), order, basis_);
  }

  int size() const { return size_; }
  const zor::PolyLscfBasis& basis() const { return basis_; }

  // 0.5·(X[j+k] + X[|k−j|]) of the weights at the selected lines.
  template <typename Weight>
  void cosineMatrix(Weight weight, zor::Matrix& target) {
    const zor::AnalysisState& analysis = *state_.state;
    const int n = analysis.spectra.blockSize;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (int s = 0; s < analysis.band.selectedLineCount(); ++s) {
      const int line = analysis.band.selectedLines()[s];
      re[line] = weight(line);
    }
    zor::fftInPlace(re.data(), im.data(), n, +1);
    for (int j = 0; j < size_; ++j)
      for (int k = 0; k < size_; ++k) target[j][k] = 0.5 * (re[j + k] + re[std::abs(k - j)]);
  }

  const double* power() const { return power_.data(); }

 private:
  zor::testing::SyntheticState state_;
  int order_;
  int size_ = 0;
  std::vector<double> power_;
  zor::PolyLscfBasis basis_;
};

void polyLscfRowSteps(benchmark::State& bench) {
  const int order = static_cast<int>(bench.range(0));
  const bool present = bench.range(1) == 1;
  RowSteps row(order);
  const int size = row.size();
  const double* power = row.power();
  using Clock = std::chrono::steady_clock;
  double seconds[4] = {0, 0, 0, 0};
  auto add = [&](int step, Clock::time_point& mark) {
    const Clock::time_point now = Clock::now();
    seconds[step] += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  zor::Matrix basis = zor::allocMatrix(size, size), t = zor::allocMatrix(size, size),
              s = zor::allocMatrix(size, size), g = zor::allocMatrix(size, size),
              v = zor::allocMatrix(size, size);
  std::vector<double> b(size), w(size), re(4 * size), im(4 * size);
  for (auto _ : bench) {
    Clock::time_point mark = Clock::now();
    if (!present) row.cosineMatrix([](int) { return 1.0; }, basis);
    row.cosineMatrix([power](int l) { return power[l] * power[l]; }, t);
    row.cosineMatrix([power](int l) { return -power[l]; }, s);
    add(0, mark);
    if (present) {
      zor::solveFactoredColumns(g, size, row.basis().pivots.data(), row.basis().factors, s);
    } else {
      zor::solveColumns(g, size, zor::Reporter{}, basis, s);
    }
    zor::multiplyTransposed(s, g, size);
    for (int j = 0; j < size; ++j)
      for (int k = 0; k < size; ++k) t[j][k] -= s[j][k];
    add(1, mark);
    if (present) {
      zor::singularInverseColumn(t, size, size - 1, b.data());
    } else {
      zor::singularValueDecomposition(t, size, size, w.data(), v);
      for (int r = 0; r < size; ++r) {
        double sum = 0;
        for (int c = 0; c < size; ++c) sum += v[r][c] * v[size - 1][c] / w[c];
        b[r] = sum;
      }
    }
    for (int r = 0; r < size; ++r) b[r] /= b[size - 1];
    add(2, mark);
    if (present) {
      zor::chebyshevRoots(size - 1, b.data(), re.data(), im.data());
    } else {
      const int middle = size - 1;
      std::vector<double> c(2 * middle + 1);
      c[middle] = b[0];
      for (int r = 1; r <= middle; ++r) c[middle + r] = c[middle - r] = 0.5 * b[r];
      zor::polynomialRoots(2 * middle, c.data(), re.data(), im.data());
    }
    add(3, mark);
    benchmark::DoNotOptimize(re.data());
  }
  const char* names[4] = {"sums", "eliminate", "denominator", "roots"};
  const double total = seconds[0] + seconds[1] + seconds[2] + seconds[3];
  for (int step = 0; step < 4; ++step) {
    bench.counters[std::string(names[step]) + "_ms"] =
        1e3 * seconds[step] / static_cast<double>(bench.iterations());
    bench.counters[std::string(names[step]) + "_%"] = 100 * seconds[step] / total;
  }
}
BENCHMARK(polyLscfRowSteps)
    ->ArgsProduct({{100, 199}, {0, 1}})
    ->ArgNames({"order", "present"})
    ->Unit(benchmark::kMillisecond);

// The coefficient model on a 60-point, 1025-line set, by input count and threads.
void denominatorModel(benchmark::State& bench) {
  const int inputs = static_cast<int>(bench.range(0));
  zor::setWorkerThreads(static_cast<int>(bench.range(1)));
  SyntheticState state(inputs, 60, 2048, 1024.0);
  state.fillModalFrfs(benchModes(inputs, 60));
  zor::AnalysisState& analysis = *state.state;
  for (auto _ : bench)
    benchmark::DoNotOptimize(zor::buildDenominatorModel(
        analysis.test, analysis.spectra, analysis.band, analysis.model, analysis.flags, state.ui));
  zor::setWorkerThreads(0);
}
BENCHMARK(denominatorModel)
    ->ArgsProduct({{2, 4}, {1, 4}})
    ->ArgNames({"inputs", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
