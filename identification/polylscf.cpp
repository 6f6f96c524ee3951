#include "identification/polylscf.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"
#include "numerics/fft.h"
#include "numerics/svd.h"

namespace zor {
namespace {

// The symmetric matrix 0.5·(X[j+k] + X[|k−j|]) = (2/N)·Σ_l w_l·cos(θ_l·j)·cos(θ_l·k) of the
// weights w_l placed at the selected lines; re and im are N-point scratch.
template <typename Weight>
void cosineProductMatrix(const DataView& data, Weight weight, double* re, double* im,
                         Matrix& target, int size) {
  const int n = data.spectra.blockSize;
  std::fill(re, re + n, 0.0);
  std::fill(im, im + n, 0.0);
  for (int s = 0; s < data.band.selectedLineCount(); ++s) {
    const int line = data.band.selectedLines()[s];
    re[line] = weight(line);
  }
  fftInPlace(re, im, n, +1);
  for (int j = 0; j < size; ++j) {
    double* row = target[j];
    for (int k = 0; k < size; ++k) row[k] = 0.5 * (re[j + k] + re[std::abs(k - j)]);
  }
}

// Whether the indicator of some input lies below the threshold within ±2 lines of line, on a
// line that can carry a mode.
bool indicatorConfirms(const DataView& data, int line) {
  const int first = std::max(line - 2, 0);
  const int last = std::min(line + 2, data.spectra.lineCount - 1);
  for (int input = 0; input < data.inputCount(); ++input) {
    const double* mif = data.model.mifTable[input];
    for (int l = first; l <= last; ++l)
      if (mif[l] < data.settings.mifThreshold && !data.noModeAt(l)) return true;
  }
  return false;
}

}  // namespace

bool polyLscfPoleAccepted(const DataView& data, double frequency, double damping) {
  const double lineValue = frequency / data.spectra.frequencyStep;
  if (!(lineValue >= 0) || !(lineValue < data.spectra.lineCount)) return false;
  const int line = static_cast<int>(lineValue);
  return indicatorConfirms(data, line) && data.band.lineSelected(line) &&
         damping < data.settings.maxDamping;
}

void estimatePolyLscfPoles(const DataView& data, const double* power, double* freqOut,
                           double* dampOut, int& countOut, int order, double totalDecay,
                           int capacity, const Reporter& report) {
  countOut = 0;
  const int blockSize = data.spectra.blockSize;
  const int selected = data.band.selectedLineCount();
  if (power == nullptr || !isFftLength(blockSize) || selected < 1 || data.spectra.lineCount < 1 ||
      data.spectra.lineCount > blockSize / 2 + 1 ||
      data.band.lineCount() < data.spectra.lineCount ||
      data.model.mifTable.rows() < data.inputCount() ||
      data.model.mifTable.cols() < data.spectra.lineCount)
    return;
  if (capacity < 0) capacity = 2 * std::max(order, 0);

  // Distinct cosine terms need 4n < N, and a nonsingular basis matrix needs as many
  // selected lines as terms.
  const int n = std::min({order, (blockSize - 1) / 4, (selected - 1) / 2});
  if (n < 1) return;
  const int size = 2 * n + 1;
  const int degree = 4 * n;

  std::vector<double> re, im, singular, coefficients, rootRe, rootIm;
  Matrix basis = allocMatrix(size, size);
  Matrix powerSquared = allocMatrix(size, size);
  Matrix cross = allocMatrix(size, size);
  Matrix eliminated = allocMatrix(size, size);
  Matrix right = allocMatrix(size, size);
  if (!basis || !powerSquared || !cross || !eliminated || !right || !allocVector(re, blockSize) ||
      !allocVector(im, blockSize) || !allocVector(singular, size) ||
      !allocVector(coefficients, degree + 1) || !allocVector(rootRe, degree) ||
      !allocVector(rootIm, degree)) {
    report.show("out of memory", "out of memory");
    return;
  }

  // Normal equations of the model in the weighted cosine sums.
  cosineProductMatrix(
      data, [](int) { return 1.0; }, re.data(), im.data(), basis, size);
  cosineProductMatrix(
      data, [power](int l) { return power[l] * power[l]; }, re.data(), im.data(), powerSquared,
      size);
  cosineProductMatrix(
      data, [power](int l) { return -power[l]; }, re.data(), im.data(), cross, size);

  // Numerator eliminated: M = T − Sᵀ·R⁻¹·S (R's storage is consumed by the solve).
  solveColumns(eliminated, size, report, basis, cross);
  multiplyTransposed(cross, eliminated, size);
  for (int j = 0; j < size; ++j) {
    double* m = powerSquared[j];
    const double* product = cross[j];
    for (int k = 0; k < size; ++k) m[k] -= product[k];
  }
  if (!singularValueDecomposition(powerSquared, size, size, singular.data(), right)) return;

  // b ∝ M⁻¹·e_2n with b_2n = 1. A singular value that is exactly 0 carries no
  // information about the direction and its term is left out.
  std::vector<double>& weightOfColumn = re;  // scratch of at least size entries
  const double* last = right[size - 1];
  double scale = 0;
  for (int c = 0; c < size; ++c) {
    weightOfColumn[c] = singular[c] > 0 ? last[c] / singular[c] : 0.0;
    scale += last[c] * weightOfColumn[c];
  }
  if (!(scale != 0) || !std::isfinite(scale)) return;
  const int middle = 2 * n;
  for (int r = 0; r < size; ++r) {
    const double* v = right[r];
    double sum = 0;
    for (int c = 0; c < size; ++c) sum += v[c] * weightOfColumn[c];
    const double b = sum / scale;
    if (r == 0) {
      coefficients[middle] = b;
    } else {
      coefficients[middle + r] = 0.5 * b;
      coefficients[middle - r] = 0.5 * b;
    }
  }
  if (!polynomialRoots(degree, coefficients.data(), rootRe.data(), rootIm.data())) return;

  const double fs = data.spectra.sampleRate;
  const double twoPi = 8.0 * std::atan(1.0);
  std::vector<double> frequencies, dampings;
  try {
    for (int k = 0; k < degree; ++k) {
      const double x = rootRe[k];
      const double y = rootIm[k];
      const double magnitudeSquared = x * x + y * y;
      if (!(y > 0) || !(magnitudeSquared < 1)) continue;
      double sigma = -0.5 * std::log(magnitudeSquared) * fs - totalDecay;
      if (sigma < 0) sigma = 0;
      const double omegaD = std::atan2(y, x) * fs;
      const double omegaN = std::sqrt(omegaD * omegaD + sigma * sigma);
      const double damping = sigma / omegaN;
      const double frequency = omegaN / twoPi;
      if (!polyLscfPoleAccepted(data, frequency, damping)) continue;
      frequencies.push_back(frequency);
      dampings.push_back(damping);
    }
  } catch (const std::bad_alloc&) {
    report.show("out of memory", "out of memory");
    return;
  }

  const int accepted = static_cast<int>(frequencies.size());
  std::vector<int> byFrequency;
  if (accepted == 0 || capacity == 0) return;
  if (!allocVector(byFrequency, accepted)) {
    report.show("out of memory", "out of memory");
    return;
  }
  sortIndices(frequencies.data(), accepted, byFrequency.data(), false);
  countOut = std::min(accepted, capacity);
  for (int i = 0; i < countOut; ++i) {
    freqOut[i] = frequencies[byFrequency[i]];
    dampOut[i] = dampings[byFrequency[i]];
  }
}

}  // namespace zor
