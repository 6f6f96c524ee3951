#include "identification/polylscf.h"

#include <algorithm>
#include <cmath>
#include <complex>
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
void cosineProductMatrix(const StageInputs& data, Weight weight, double* re, double* im,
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
bool indicatorConfirms(const StageInputs& data, int line) {
  const int first = std::max(line - 2, 0);
  const int last = std::min(line + 2, data.spectra.lineCount - 1);
  for (int input = 0; input < data.inputCount(); ++input) {
    const double* mif = data.model.mifTable[input];
    for (int l = first; l <= last; ++l)
      if (mif[l] < data.settings.mifThreshold && !data.noModeAt(l)) return true;
  }
  return false;
}

// target −= subtrahend, all size × size.
void subtractFrom(Matrix& target, const Matrix& subtrahend, int size) {
  for (int j = 0; j < size; ++j) {
    double* m = target[j];
    const double* product = subtrahend[j];
    for (int k = 0; k < size; ++k) m[k] -= product[k];
  }
}

// The model size 2n + 1 for the order asked: distinct cosine terms need 4n < N, and a
// nonsingular basis matrix needs as many selected lines as terms. 0 when no model fits.
int modelSize(const StageInputs& data, int order) {
  const int n =
      std::min({order, (data.spectra.blockSize - 1) / 4, (data.band.selectedLineCount() - 1) / 2});
  return n < 1 ? 0 : 2 * n + 1;
}

// M = T − Sᵀ·G, G = R⁻¹·S, from the shared factors of R; false when the work storage cannot
// be had. cross (S) is consumed.
bool eliminateNumerator(const PolyLscfBasis& basis, Matrix& powerSquared, Matrix& cross,
                        Matrix& work, int size) {
  if (!solveFactoredColumns(work, size, basis.pivots.data(), basis.factors, cross)) return false;
  multiplyTransposed(cross, work, size);
  subtractFrom(powerSquared, cross, size);
  return true;
}

// The same with R factored here (its storage is consumed by the solve): a zero row in R
// shows the LU message and leaves the numerator's part out (G stays 0). false when the
// storage cannot be had.
bool eliminateNumeratorUnshared(const StageInputs& data, Matrix& powerSquared, Matrix& cross,
                                Matrix& work, int size, double* re, double* im,
                                const Reporter& reporter) {
  Matrix basisMatrix = allocMatrix(size, size);
  if (!basisMatrix) return false;
  cosineProductMatrix(
      data, [](int) { return 1.0; }, re, im, basisMatrix, size);
  work.zero();
  solveColumns(work, size, reporter, basisMatrix, cross);
  multiplyTransposed(cross, work, size);
  subtractFrom(powerSquared, cross, size);
  return true;
}

// b ∝ V·W⁻¹·Vᵀ·e_2n with b_2n = 1 for M = U·W·Vᵀ (M is destroyed). A singular value that is
// exactly 0 carries no information about the direction and its term is left out. false
// when the decomposition fails or the scale is degenerate.
bool denominatorCoefficients(Matrix& m, int size, double* b) {
  if (!singularInverseColumn(m, size, size - 1, b)) return false;
  const double scale = b[size - 1];
  if (!(scale != 0) || !std::isfinite(scale)) return false;
  for (int r = 0; r < size; ++r) b[r] /= scale;
  b[size - 1] = 1.0;
  return true;
}

// The roots z of z^(2n)·Σ_r b_r·cos(rθ), z = e^(iθ), that can pass the first acceptance test
// (Im z > 0 and |z| < 1), into re and im; returns their number, −1 when the roots cannot be
// had. With y = (z + 1/z)/2 = cos θ the polynomial is the Chebyshev series Σ_r b_r·T_r(y) of
// degree 2n, and each y gives the pair z, 1/z. A real y gives a real z or |z| = 1 and so
// nothing that passes; of the conjugate pair y, ȳ only one has its inner z above the axis.
int denominatorRoots(const double* b, int size, double* re, double* im) {
  const int degree = size - 1;
  if (!chebyshevRoots(degree, b, re, im)) return -1;
  int count = 0;
  for (int k = 0; k < degree; ++k) {
    if (im[k] == 0) continue;
    const std::complex<double> y(re[k], im[k]);
    const std::complex<double> w = std::sqrt((y - 1.0) * (y + 1.0));
    // The root of z² − 2y·z + 1 away from 0 without cancellation; the inner one is its
    // reciprocal.
    const std::complex<double> outer =
        y.real() * w.real() + y.imag() * w.imag() >= 0 ? y + w : y - w;
    const std::complex<double> z = 1.0 / outer;
    if (!(z.imag() > 0) || !(std::norm(z) < 1)) continue;
    re[count] = z.real();
    im[count] = z.imag();
    ++count;
  }
  return count;
}

}  // namespace

bool polyLscfPoleAccepted(const StageInputs& data, double frequency, double damping) {
  const double lineValue = frequency / data.spectra.frequencyStep;
  if (!(lineValue >= 0) || !(lineValue < data.spectra.lineCount)) return false;
  const int line = static_cast<int>(lineValue);
  return indicatorConfirms(data, line) && data.band.lineSelected(line) &&
         damping < data.settings.maxDamping;
}

bool preparePolyLscfBasis(const StageInputs& data, int order, PolyLscfBasis& basis) {
  basis = PolyLscfBasis{};
  basis.order = order;
  const int blockSize = data.spectra.blockSize;
  if (!isFftLength(blockSize) || data.band.selectedLineCount() < 1 ||
      data.spectra.lineCount > blockSize / 2 + 1 || data.band.lineCount() < data.spectra.lineCount)
    return true;
  const int size = modelSize(data, order);
  if (size == 0) return true;
  std::vector<double> re, im;
  basis.factors = allocMatrix(size, size);
  if (!basis.factors || !allocVector(basis.pivots, size) || !allocVector(re, blockSize) ||
      !allocVector(im, blockSize)) {
    basis = PolyLscfBasis{};
    return false;
  }
  basis.size = size;
  cosineProductMatrix(
      data, [](int) { return 1.0; }, re.data(), im.data(), basis.factors, size);
  // Silent here: a row that meets a zero row in R factors it itself and shows the message.
  basis.factored = luDecompose(Reporter{}, basis.factors, size, basis.pivots.data());
  return true;
}

void estimatePolyLscfPoles(const StageInputs& data, const double* power, double* freqOut,
                           double* dampOut, int& countOut, int order, double totalDecay,
                           int capacity, const Reporter& reporter, const PolyLscfBasis* basis) {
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

  const int size = modelSize(data, order);
  if (size == 0) return;
  PolyLscfBasis ownBasis;
  if (basis == nullptr || basis->order != order || basis->size != size) {
    if (!preparePolyLscfBasis(data, order, ownBasis)) {
      reporter.show("out of memory", "out of memory");
      return;
    }
    basis = &ownBasis;
  }

  std::vector<double> re, im, denominator, rootRe, rootIm;
  Matrix powerSquared = allocMatrix(size, size);
  Matrix cross = allocMatrix(size, size);
  Matrix work = allocMatrix(size, size);
  if (!powerSquared || !cross || !work || !allocVector(re, blockSize) ||
      !allocVector(im, blockSize) || !allocVector(denominator, size) ||
      !allocVector(rootRe, size) || !allocVector(rootIm, size)) {
    reporter.show("out of memory", "out of memory");
    return;
  }

  // Normal equations of the model in the weighted cosine sums.
  cosineProductMatrix(
      data, [power](int l) { return power[l] * power[l]; }, re.data(), im.data(), powerSquared,
      size);
  cosineProductMatrix(
      data, [power](int l) { return -power[l]; }, re.data(), im.data(), cross, size);

  // Numerator eliminated: M = T − Sᵀ·R⁻¹·S; then the denominator.
  if ((!basis->factored || !eliminateNumerator(*basis, powerSquared, cross, work, size)) &&
      !eliminateNumeratorUnshared(data, powerSquared, cross, work, size, re.data(), im.data(),
                                  reporter)) {
    reporter.show("out of memory", "out of memory");
    return;
  }
  // The rows run side by side: what is done with goes before the decomposition and roots.
  work = Matrix{};
  cross = Matrix{};
  if (!denominatorCoefficients(powerSquared, size, denominator.data())) return;
  const int rootCount = denominatorRoots(denominator.data(), size, rootRe.data(), rootIm.data());
  if (rootCount < 0) return;

  const double fs = data.spectra.sampleRate;
  const double twoPi = 8.0 * std::atan(1.0);
  std::vector<double> frequencies, dampings;
  try {
    for (int k = 0; k < rootCount; ++k) {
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
    reporter.show("out of memory", "out of memory");
    return;
  }

  const int accepted = static_cast<int>(frequencies.size());
  std::vector<int> byFrequency;
  if (accepted == 0 || capacity == 0) return;
  if (!allocVector(byFrequency, accepted)) {
    reporter.show("out of memory", "out of memory");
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
