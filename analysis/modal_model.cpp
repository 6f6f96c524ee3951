#include "analysis/modal_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/wide_vectors.h"

namespace zor {

std::vector<Pole> measuredPoles(int n, const double* frequencies, const double* dampings,
                                const Spectra& spectra) {
  std::vector<Pole> poles(static_cast<size_t>(std::max(n, 0)));
  for (int r = 0; r < n; ++r) poles[r] = Pole::measured(frequencies[r], dampings[r], spectra);
  return poles;
}

std::complex<double> ThirdResidual::at(int line) const {
  const double k = std::clamp(line, firstLine, lastLine);
  if (responseKind == 0) return {1 / (k * k), 0};
  if (responseKind == 1) return {0, k};
  return {k * k, 0};
}

std::optional<ThirdResidual> thirdResidualOf(const StageInputs& data) {
  if (data.settings.responseResidual == 0 || data.spectra.halfSpectra()) return std::nullopt;
  int first = 0, last = 0;
  for (const int line : data.band.selectedLines()) {
    if (line < 1 || line >= data.spectra.lineCount) continue;
    if (first == 0) first = line;
    last = line;
  }
  if (first == 0) return std::nullopt;
  return ThirdResidual{data.test.responseKind, first, last};
}

double fittedTopFrequency(const StageInputs& data) {
  int last = 0;
  for (const int line : data.band.selectedLines())
    if (line >= 1 && line < data.spectra.lineCount) last = line;
  return last * data.spectra.frequencyStep;
}

// The per-line variance is itself estimated from the same batches (some 30 % noise): weighing
// by it raw ties the weights to the errors they weigh and biases the damping. Its geometric
// mean over the line and three on each side keeps the spectrum's shape but not that noise.
static std::vector<double> smoothedVariance(const std::vector<double>& variance) {
  constexpr int halfWidth = 3;
  const int lines = static_cast<int>(variance.size());
  std::vector<double> smoothed(variance);
  for (int line = 1; line < lines; ++line) {
    const int first = std::max(1, line - halfWidth);
    const int last = std::min(lines - 1, line + halfWidth);
    double logSum = 0;
    for (int k = first; k <= last; ++k) logSum += std::log(std::max(variance[k], 1e-300));
    smoothed[line] = std::exp(logSum / (last - first + 1));
  }
  return smoothed;
}

std::vector<double> errorLineScale(const StageInputs& data) {
  const Spectra& spectra = data.spectra;
  if (data.settings.omaErrorWeight == 0 || !spectra.halfSpectra() ||
      spectra.errorVariance.rows() < data.rowCount() ||
      spectra.errorVariance.cols() < spectra.lineCount)
    return {};
  std::vector<double> variance(static_cast<size_t>(spectra.lineCount), 0.0);
  for (int row = 0; row < data.rowCount(); ++row)
    for (int line = 0; line < spectra.lineCount; ++line)
      variance[line] += spectra.errorVariance[row][line];
  variance = smoothedVariance(variance);
  double mean = 0;
  int count = 0;
  for (const int line : data.band.selectedLines())
    if (line >= 1 && line < spectra.lineCount) {
      mean += variance[line];
      ++count;
    }
  if (count == 0 || !(mean > 0)) return {};
  mean /= count;
  std::vector<double> scale(variance.size());
  // A line whose batches happen to agree does not outweigh the rest.
  for (size_t line = 0; line < scale.size(); ++line)
    scale[line] = 1 / std::sqrt(std::max(variance[line] / mean, 1e-3));
  return scale;
}

bool freeUpperPole(const StageInputs& data) {
  return data.settings.upperPolesFree != 0 && data.settings.upperResidualPoles > 0 &&
         data.inputCount() == 1 && data.settings.projectedStep != 0 &&
         !data.spectra.halfSpectra() && fittedTopFrequency(data) > 0;
}

namespace {

// The number of poles above the band the fit has, the free one included: none without a
// fitted line.
int upperPoleCount(const StageInputs& data) {
  const int count = std::clamp(data.settings.upperResidualPoles + (freeUpperPole(data) ? 1 : 0), 0,
                               maxUpperResidualPoles);
  return fittedTopFrequency(data) > 0 ? count : 0;
}

bool upperPolesPlaced(const StageInputs& data) {
  const int count = upperPoleCount(data);
  return count > 0 && data.upperPoles != nullptr && data.upperPoles->count == count &&
         data.upperPoles->top == fittedTopFrequency(data);
}

}  // namespace

std::vector<Pole> upperResidualPolesOf(const StageInputs& data) {
  constexpr double above[maxUpperResidualPoles] = {1.03, 1.12, 1.35};
  constexpr double damping[maxUpperResidualPoles] = {0.03, 0.06, 0.12};
  const int count = upperPoleCount(data);
  std::vector<Pole> poles;
  if (upperPolesPlaced(data)) {
    const UpperPoles& placed = *data.upperPoles;
    for (int k = 0; k < count; ++k)
      poles.push_back(Pole::measured(placed.frequency[k], placed.damping[k], data.spectra));
    return poles;
  }
  const double top = fittedTopFrequency(data);
  for (int k = 0; k < count; ++k) poles.push_back(Pole::ofMode(above[k] * top, damping[k]));
  return poles;
}

UpperPoles upperPoleValuesOf(const StageInputs& data) {
  if (upperPolesPlaced(data)) return *data.upperPoles;
  UpperPoles values;
  values.top = fittedTopFrequency(data);
  for (const Pole& pole : upperResidualPolesOf(data)) {
    values.frequency[values.count] = pole.frequency();
    values.damping[values.count] = pole.dampingRatio();
    ++values.count;
  }
  return values;
}

// The fit and the synthesis spend most of their time here.
ZOR_WIDE_VECTORS void addScaledPairs(double* const* rows, int count, const double* x,
                                     const double* y, const double* __restrict first,
                                     const double* __restrict second, int from, int to) {
  if (count == synthesisRowBlock) {
    double* __restrict r0 = rows[0];
    double* __restrict r1 = rows[1];
    double* __restrict r2 = rows[2];
    double* __restrict r3 = rows[3];
    const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
    for (int w = from; w < to; ++w) {
      const double f = first[w], g = second[w];
      r0[w] += x0 * f + y0 * g;
      r1[w] += x1 * f + y1 * g;
      r2[w] += x2 * f + y2 * g;
      r3[w] += x3 * f + y3 * g;
    }
    return;
  }
  for (int j = 0; j < count; ++j) {
    double* __restrict row = rows[j];
    const double xj = x[j], yj = y[j];
    for (int w = from; w < to; ++w) row[w] += xj * first[w] + yj * second[w];
  }
}

RecordSynthesis::RecordSynthesis(std::vector<Pole> poles, double frequencyStep,
                                 const Matrix& shapeRe, const Matrix& shapeIm,
                                 std::optional<ThirdResidual> third, std::vector<Pole> upper)
    : poles_(std::move(poles)),
      frequencyStep_(frequencyStep),
      shapeRe_(shapeRe),
      shapeIm_(shapeIm),
      third_(third),
      upper_(std::move(upper)),
      sumRe_(poles_.size() * blockLines),
      sumIm_(sumRe_.size()),
      diffRe_(sumRe_.size()),
      diffIm_(sumRe_.size()),
      upperBelow_(upper_.size() * blockLines),
      upperAbove_(upperBelow_.size()) {}

void RecordSynthesis::setLines(int first, int count) {
  first_ = first;
  count_ = count;
  const int n = modeCount();
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < count; ++k) {
      std::complex<double> below, above;
      poles_[r].terms(twoPiRadians * (first + k) * frequencyStep_, below, above);
      const size_t at = static_cast<size_t>(r) * blockLines + k;
      sumRe_[at] = below.real() + above.real();
      sumIm_[at] = below.imag() + above.imag();
      diffRe_[at] = below.real() - above.real();
      diffIm_[at] = above.imag() - below.imag();
    }
  }
  for (size_t u = 0; u < upper_.size(); ++u)
    for (int k = 0; k < count; ++k) {
      const size_t at = u * blockLines + k;
      upper_[u].terms(twoPiRadians * (first + k) * frequencyStep_, upperBelow_[at],
                      upperAbove_[at]);
    }
}

// With Q = qr + j·qi, Q·below + conj(Q)·above has the real part qr·(Re below + Re above) +
// qi·(Im above − Im below) and the imaginary part qr·(Im below + Im above) + qi·(Re below −
// Re above).
void RecordSynthesis::addModes(int row0, int rowCount, double* const* re, double* const* im) const {
  const int n = modeCount();
  for (int r = 0; r < n; ++r) {
    double qr[synthesisRowBlock], qi[synthesisRowBlock];
    for (int j = 0; j < rowCount; ++j) {
      qr[j] = shapeRe_[row0 + j][r];
      qi[j] = shapeIm_[row0 + j][r];
    }
    const size_t at = static_cast<size_t>(r) * blockLines;
    addScaledPairs(re, rowCount, qr, qi, &sumRe_[at], &diffIm_[at], 0, count_);
    addScaledPairs(im, rowCount, qr, qi, &sumIm_[at], &diffRe_[at], 0, count_);
  }
}

void RecordSynthesis::record(int row, double* re, double* im) const {
  std::fill(re, re + count_, 0.0);
  std::fill(im, im + count_, 0.0);
  addModes(row, 1, &re, &im);
  addResidualTerms(row, re, im);
}

void RecordSynthesis::addResidualTerms(int row, double* re, double* im) const {
  const int n = modeCount();
  const double b = shapeRe_[row][n], aTerm = shapeIm_[row][n];
  const double e = third_ ? shapeRe_[row][n + 1] : 0.0;
  for (int k = 0; k < count_; ++k) {
    const int line = first_ + k;
    re[k] += b;
    im[k] += aTerm / line;
    if (third_) {
      const std::complex<double> term = e * third_->at(line);
      re[k] += term.real();
      im[k] += term.imag();
    }
    for (int u = 0; u < upperCount(); ++u) {
      const int column = n + 2 + u;
      const std::complex<double> term =
          upperTerm(u, k, {shapeRe_[row][column], shapeIm_[row][column]});
      re[k] += term.real();
      im[k] += term.imag();
    }
  }
}

std::complex<double> modelValue(const StageInputs& data, int modeCount, const double* frequencies,
                                const double* dampings, const Matrix& shapeRe,
                                const Matrix& shapeIm, int row, int line) {
  const std::optional<ThirdResidual> third =
      shapeRe.cols() > modeCount + 1 ? thirdResidualOf(data) : std::nullopt;
  RecordSynthesis synthesis(
      measuredPoles(modeCount, frequencies, dampings, data.spectra), data.spectra.frequencyStep,
      shapeRe, shapeIm, third,
      shapeRe.cols() > modeCount + 2 ? upperResidualPolesOf(data) : std::vector<Pole>{});
  synthesis.setLines(line, 1);
  double re = 0, im = 0;
  synthesis.record(row, &re, &im);
  return {re, im};
}

}  // namespace zor
