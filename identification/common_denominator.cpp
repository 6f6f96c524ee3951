#include "identification/common_denominator.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "identification/polylscf.h"
#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"
#include "numerics/fft.h"

namespace zor {
namespace {

// In-place Cholesky factor (lower triangle, row-major, size × size) of a symmetric positive
// definite matrix; false when a pivot is not positive.
bool choleskyFactor(std::vector<double>& a, int size) {
  for (int j = 0; j < size; ++j) {
    double* row = &a[static_cast<size_t>(j) * size];
    double diagonal = row[j];
    for (int k = 0; k < j; ++k) diagonal -= row[k] * row[k];
    if (!(diagonal > 0) || !std::isfinite(diagonal)) return false;
    const double pivot = std::sqrt(diagonal);
    row[j] = pivot;
    for (int i = j + 1; i < size; ++i) {
      double* other = &a[static_cast<size_t>(i) * size];
      double sum = other[j];
      for (int k = 0; k < j; ++k) sum -= other[k] * row[k];
      other[j] = sum / pivot;
    }
  }
  return true;
}

// x ← L⁻¹·x for the factor of choleskyFactor and a vector x of size values.
void forwardSubstitute(const std::vector<double>& factor, int size, double* x) {
  for (int i = 0; i < size; ++i) {
    const double* row = &factor[static_cast<size_t>(i) * size];
    double sum = x[i];
    for (int k = 0; k < i; ++k) sum -= row[k] * x[k];
    x[i] = sum / row[i];
  }
}

// x ← L⁻ᵀ·x.
void backSubstitute(const std::vector<double>& factor, int size, double* x) {
  for (int i = size - 1; i >= 0; --i) {
    double sum = x[i];
    for (int k = i + 1; k < size; ++k) sum -= factor[static_cast<size_t>(k) * size + i] * x[k];
    x[i] = sum / factor[static_cast<size_t>(i) * size + i];
  }
}

// Σ over the band's lines of v_l·e^(i·m·θ_l) for m = −order … order: positive m at m,
// negative m at order − m (sumsRe/Im hold 2·order + 1 values). valueIm may be null (0).
void toeplitzSums(const CommonDenominatorBasis& basis, int n, const double* valueRe,
                  const double* valueIm, double* sumsRe, double* sumsIm) {
  std::fill(sumsRe, sumsRe + 2 * n + 1, 0.0);
  std::fill(sumsIm, sumsIm + 2 * n + 1, 0.0);
  for (size_t l = 0; l < basis.lines.size(); ++l) {
    const double vr = valueRe[l], vi = valueIm == nullptr ? 0.0 : valueIm[l];
    if (vr == 0 && vi == 0) continue;
    const double cr = basis.rotationRe[l], ci = basis.rotationIm[l];
    double pr = 1, pi = 0;  // e^(i·m·θ)
    for (int m = 0; m <= n; ++m) {
      sumsRe[m] += vr * pr - vi * pi;
      sumsIm[m] += vr * pi + vi * pr;
      if (m > 0) {
        sumsRe[n + m] += vr * pr + vi * pi;
        sumsIm[n + m] += vi * pr - vr * pi;
      }
      const double next = pr * cr - pi * ci;
      pi = pr * ci + pi * cr;
      pr = next;
    }
  }
}

}  // namespace

int commonDenominatorOrder(const StageInputs& data, int requested) {
  int lines = 0;
  for (int s = 0; s < data.band.selectedLineCount(); ++s) {
    const int line = data.band.selectedLines()[s];
    if (line >= 1 && line < data.spectra.lineCount) ++lines;
  }
  // Distinct terms need 2·order < blockSize; the numerators and the denominator together
  // need fewer unknowns than the real and imaginary parts of the lines give.
  const int order = std::min({requested, data.spectra.blockSize / 2 - 1, lines - 1});
  return order < 2 ? 0 : order;
}

bool prepareCommonDenominatorBasis(const StageInputs& data, int order, CommonDenominatorBasis& basis) {
  basis = CommonDenominatorBasis{};
  const int blockSize = data.spectra.blockSize;
  if (!isFftLength(blockSize) || data.spectra.lineCount > blockSize / 2 + 1 ||
      data.band.lineCount() < data.spectra.lineCount)
    return true;
  const int n = commonDenominatorOrder(data, order);
  if (n == 0) return true;
  const int size = n + 1;
  std::vector<double> sumsRe, sumsIm, ones;
  try {
    for (int s = 0; s < data.band.selectedLineCount(); ++s) {
      const int line = data.band.selectedLines()[s];
      if (line >= 1 && line < data.spectra.lineCount) basis.lines.push_back(line);
    }
    if (basis.lines.empty()) return true;
    // The band's top just below the half circle, so that the basis spans the band alone.
    const int top = *std::max_element(basis.lines.begin(), basis.lines.end());
    basis.topLine = top + std::max(2.0, 0.02 * top);
    for (const int line : basis.lines) {
      const double theta = std::numbers::pi * line / basis.topLine;
      basis.rotationRe.push_back(std::cos(theta));
      basis.rotationIm.push_back(std::sin(theta));
    }
    basis.factor.assign(static_cast<size_t>(size) * size, 0.0);
    sumsRe.assign(2 * n + 1, 0.0);
    sumsIm.assign(2 * n + 1, 0.0);
    ones.assign(basis.lines.size(), 1.0);
  } catch (const std::bad_alloc&) {
    basis = CommonDenominatorBasis{};
    return false;
  }
  basis.order = n;
  toeplitzSums(basis, n, ones.data(), nullptr, sumsRe.data(), sumsIm.data());
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j)
      basis.factor[static_cast<size_t>(i) * size + j] = sumsRe[static_cast<size_t>(std::abs(j - i))];
  if (!choleskyFactor(basis.factor, size)) basis = CommonDenominatorBasis{};
  return true;
}

void estimateCommonDenominatorPoles(const StageInputs& data, const CommonDenominatorBasis& basis,
                                    const double* window, int order, double totalDecay,
                                    double* freqOut, double* dampOut, int& countOut, int capacity,
                                    const Reporter& report) {
  countOut = 0;
  const int n = std::min(order, basis.order);
  if (n == 0 || capacity <= 0) return;
  const int size = n + 1;
  const int blockSize = data.spectra.blockSize;
  const int records = data.rowCount();
  const size_t lineTotal = basis.lines.size();
  std::vector<double> re, im, lineRe, lineIm, power, m, s, roots, rootIm, alpha, sumsRe, sumsIm;
  try {
    sumsRe.assign(2 * n + 1, 0.0);
    sumsIm.assign(2 * n + 1, 0.0);
    re.assign(blockSize, 0.0);
    im.assign(blockSize, 0.0);
    lineRe.assign(lineTotal, 0.0);
    lineIm.assign(lineTotal, 0.0);
    power.assign(lineTotal, 0.0);
    m.assign(static_cast<size_t>(size) * size, 0.0);
    s.assign(static_cast<size_t>(size) * size, 0.0);
    roots.assign(size, 0.0);
    rootIm.assign(size, 0.0);
    alpha.assign(size, 0.0);
  } catch (const std::bad_alloc&) {
    report.show("out of memory", "out of memory");
    return;
  }

  // The records' spectra at the band's lines.
  std::vector<double> spectraRe, spectraIm, lineWeight, rFactor;
  try {
    spectraRe.assign(static_cast<size_t>(records) * lineTotal, 0.0);
    spectraIm.assign(static_cast<size_t>(records) * lineTotal, 0.0);
    lineWeight.assign(lineTotal, 1.0);
    rFactor.assign(static_cast<size_t>(size) * size, 0.0);
  } catch (const std::bad_alloc&) {
    report.show("out of memory", "out of memory");
    return;
  }
  for (int r = 0; r < records; ++r) {
    const double* x = data.spectra.timeResponses[r];
    for (int t = 0; t < blockSize; ++t) {
      re[static_cast<size_t>(t)] = x[t] * window[t];
      im[static_cast<size_t>(t)] = 0;
    }
    fftInPlace(re.data(), im.data(), blockSize, -1);
    const double weight = std::sqrt(std::max(recordWeight(data, r), 0.0));
    for (size_t l = 0; l < lineTotal; ++l) {
      spectraRe[r * lineTotal + l] = weight * re[static_cast<size_t>(basis.lines[l])];
      spectraIm[r * lineTotal + l] = weight * im[static_cast<size_t>(basis.lines[l])];
      power[l] += spectraRe[r * lineTotal + l] * spectraRe[r * lineTotal + l] +
                  spectraIm[r * lineTotal + l] * spectraIm[r * lineTotal + l];
    }
  }
  // The equation error N − X·D weighed by 1/ω^k for the response kind k, so that the growth
  // of velocity and acceleration with frequency does not leave the low modes unfitted.
  for (size_t l = 0; l < lineTotal; ++l) {
    const double scale = std::pow(static_cast<double>(basis.lines[l]), data.test.responseKind);
    lineWeight[l] = 1.0 / (scale * scale);
  }
  {
    toeplitzSums(basis, n, lineWeight.data(), nullptr, sumsRe.data(), sumsIm.data());
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        rFactor[static_cast<size_t>(i) * size + j] = sumsRe[static_cast<size_t>(std::abs(j - i))];
    if (!choleskyFactor(rFactor, size)) return;
  }

  // M = Σ_k (T_k − S_kᵀ·R⁻¹·S_k), with S_k[i][j] = −Re s_k[j − i] and the T_k summed
  // into one set of sums of Σ_k u_l·|X_k|².
  for (int r = 0; r < records; ++r) {
    bool silent = true;
    for (size_t l = 0; l < lineTotal; ++l) {
      lineRe[l] = lineWeight[l] * spectraRe[r * lineTotal + l];
      lineIm[l] = lineWeight[l] * spectraIm[r * lineTotal + l];
      silent = silent && lineRe[l] == 0 && lineIm[l] == 0;
    }
    if (silent) continue;
    toeplitzSums(basis, n, lineRe.data(), lineIm.data(), sumsRe.data(), sumsIm.data());
    // Column j of S_k is −Re s_k[j − i] over i; stored as rows (s[j][i]) for the solve.
    for (int j = 0; j < size; ++j) {
      double* column = &s[static_cast<size_t>(j) * size];
      for (int i = 0; i < size; ++i) {
        const int shift = j - i;
        column[i] = -sumsRe[static_cast<size_t>(shift >= 0 ? shift : n - shift)];
      }
      forwardSubstitute(rFactor, size, column);
    }
    for (int i = 0; i < size; ++i) {
      const double* a = &s[static_cast<size_t>(i) * size];
      double* target = &m[static_cast<size_t>(i) * size];
      for (int j = i; j < size; ++j) {
        const double* b = &s[static_cast<size_t>(j) * size];
        double sum = 0;
        for (int k = 0; k < size; ++k) sum += a[k] * b[k];
        target[j] -= sum;
      }
    }
  }
  for (size_t l = 0; l < lineTotal; ++l) power[l] *= lineWeight[l];
  toeplitzSums(basis, n, power.data(), nullptr, sumsRe.data(), sumsIm.data());
  for (int i = 0; i < size; ++i)
    for (int j = i; j < size; ++j) {
      double& value = m[static_cast<size_t>(i) * size + j];
      value += sumsRe[static_cast<size_t>(j - i)];
      m[static_cast<size_t>(j) * size + i] = value;
    }

  // Monic denominator: M[0 … n−1][0 … n−1]·α = −M[0 … n−1][n], α_n = 1.
  std::vector<double> reduced;
  try {
    reduced.assign(static_cast<size_t>(n) * n, 0.0);
  } catch (const std::bad_alloc&) {
    report.show("out of memory", "out of memory");
    return;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      reduced[static_cast<size_t>(i) * n + j] = m[static_cast<size_t>(i) * size + j];
    alpha[static_cast<size_t>(i)] = -m[static_cast<size_t>(i) * size + n];
  }
  // Data that a lower order represents exactly leave M singular: a ridge of a small fraction
  // of its mean diagonal picks the smallest such denominator.
  if (!choleskyFactor(reduced, n)) {
    double diagonal = 0;
    for (int i = 0; i < n; ++i) diagonal += m[static_cast<size_t>(i) * size + i];
    diagonal /= n;
    bool factored = false;
    for (double ridge = 1e-12; !factored && ridge < 1e-5; ridge *= 100) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          reduced[static_cast<size_t>(i) * n + j] =
              m[static_cast<size_t>(i) * size + j] + (i == j ? ridge * diagonal : 0.0);
      factored = choleskyFactor(reduced, n);
    }
    if (!factored) return;
  }
  forwardSubstitute(reduced, n, alpha.data());
  backSubstitute(reduced, n, alpha.data());
  alpha[static_cast<size_t>(n)] = 1.0;
  for (const double a : alpha)
    if (!std::isfinite(a)) return;
  if (!polynomialRoots(n, alpha.data(), roots.data(), rootIm.data())) return;

  // z = e^(λ·Δt) with Δt = 1/(2·topLine·frequencyStep): the band's top at the half circle.
  const double fs = 2 * basis.topLine * data.spectra.frequencyStep;
  const double twoPi = 2 * std::numbers::pi;
  std::vector<double> frequencies, dampings;
  std::vector<int> byFrequency;
  try {
    for (int k = 0; k < n; ++k) {
      const double zr = roots[static_cast<size_t>(k)], zi = rootIm[static_cast<size_t>(k)];
      const double magnitudeSquared = zr * zr + zi * zi;
      if (!(zi > 0) || !(magnitudeSquared < 1)) continue;
      const double sigma = std::max(-0.5 * std::log(magnitudeSquared) * fs - totalDecay, 0.0);
      const double omegaD = std::atan2(zi, zr) * fs;
      const double omegaN = std::sqrt(omegaD * omegaD + sigma * sigma);
      const double damping = sigma / omegaN;
      const double frequency = omegaN / twoPi;
      if (!polyLscfPoleAccepted(data, frequency, damping)) continue;
      frequencies.push_back(frequency);
      dampings.push_back(damping);
    }
    byFrequency.assign(frequencies.size(), 0);
  } catch (const std::bad_alloc&) {
    report.show("out of memory", "out of memory");
    return;
  }
  const int accepted = static_cast<int>(frequencies.size());
  if (accepted == 0) return;
  sortIndices(frequencies.data(), accepted, byFrequency.data(), false);
  countOut = std::min(accepted, capacity);
  for (int i = 0; i < countOut; ++i) {
    freqOut[i] = frequencies[static_cast<size_t>(byFrequency[static_cast<size_t>(i)])];
    dampOut[i] = dampings[static_cast<size_t>(byFrequency[static_cast<size_t>(i)])];
  }
}

}  // namespace zor
