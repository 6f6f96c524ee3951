#include "identification/common_denominator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "identification/polylscf.h"
#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"
#include "numerics/fft.h"
#include "numerics/svd.h"
#include "platform/parallel.h"

namespace zor {
namespace {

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

// Cholesky factor of the symmetric matrix `source` (size × size) into `factor`; when a pivot
// fails, again with a ridge of a growing fraction of the diagonal, up to 1e-5 of it. Lines
// below the band leave an arc of the circle without data: polynomials of a high degree that
// live on it make the matrices numerically singular, and the ridge leaves them out without
// changing the fit on the band. false when no ridge helps.
bool ridgedCholesky(const std::vector<double>& source, int size, std::vector<double>& factor) {
  factor = source;
  if (choleskyFactor(factor.data(), size)) return true;
  for (double ridge = 1e-13; ridge < 1e-5; ridge *= 10) {
    factor = source;
    for (int i = 0; i < size; ++i) factor[static_cast<size_t>(i) * size + i] *= 1 + ridge;
    if (choleskyFactor(factor.data(), size)) return true;
  }
  return false;
}

// The records' share of a fit that one thread gathers: Σ_k S_kᵀ·R_u⁻¹·S_k (upper triangle)
// and Σ_k u_l·|X_k(l)|² per line.
struct FitShare {
  std::vector<double> product;
  std::vector<double> power;
};

// Gathers records first … last − 1 into share and their weighed sums into fit.
void gatherRecords(const StageInputs& data, const CommonDenominatorBasis& basis,
                   const double* window, const std::vector<double>& lineWeight, int first, int last,
                   CommonDenominatorFit& fit, FitShare& share) {
  const int n = fit.order, size = n + 1, blockSize = data.spectra.blockSize;
  const size_t lineTotal = basis.lines.size(), sumCount = static_cast<size_t>(2 * n + 1);
  std::vector<double> re(static_cast<size_t>(blockSize)), im(static_cast<size_t>(blockSize));
  std::vector<double> lineRe(lineTotal), lineIm(lineTotal);
  std::vector<double> s(static_cast<size_t>(size) * size);
  share.product.assign(static_cast<size_t>(size) * size, 0.0);
  share.power.assign(lineTotal, 0.0);
  for (int r = first; r < last; ++r) {
    const double* x = data.spectra.timeResponses[r];
    for (int t = 0; t < blockSize; ++t) {
      re[static_cast<size_t>(t)] = x[t] * window[t];
      im[static_cast<size_t>(t)] = 0;
    }
    fftInPlace(re.data(), im.data(), blockSize, -1);
    const double weight = std::sqrt(std::max(recordWeight(data, r), 0.0));
    bool silent = true;
    for (size_t l = 0; l < lineTotal; ++l) {
      const double xr = weight * re[static_cast<size_t>(basis.lines[l])];
      const double xi = weight * im[static_cast<size_t>(basis.lines[l])];
      share.power[l] += lineWeight[l] * (xr * xr + xi * xi);
      lineRe[l] = lineWeight[l] * xr;
      lineIm[l] = lineWeight[l] * xi;
      silent = silent && xr == 0 && xi == 0;
    }
    double* sumsRe = &fit.sumsRe[static_cast<size_t>(r) * sumCount];
    double* sumsIm = &fit.sumsIm[static_cast<size_t>(r) * sumCount];
    if (silent) continue;  // its sums stay 0
    toeplitzSums(basis, n, lineRe.data(), lineIm.data(), sumsRe, sumsIm);
    // Column j of S_k is −Re s_k[j − i] over i; stored as rows (s[j][i]) for the solve.
    for (int j = 0; j < size; ++j) {
      double* column = &s[static_cast<size_t>(j) * size];
      for (int i = 0; i < size; ++i) {
        const int shift = j - i;
        column[i] = -sumsRe[static_cast<size_t>(shift >= 0 ? shift : n - shift)];
      }
      forwardSubstitute(fit.weighedFactor.data(), size, column);
    }
    for (int i = 0; i < size; ++i) {
      const double* a = &s[static_cast<size_t>(i) * size];
      double* target = &share.product[static_cast<size_t>(i) * size];
      for (int j = i; j < size; ++j) {
        const double* b = &s[static_cast<size_t>(j) * size];
        double sum = 0;
        for (int k = 0; k < size; ++k) sum += a[k] * b[k];
        target[j] += sum;
      }
    }
  }
}

// The records' noise power per spectral line in the spectra of the fit: the noise floor
// (Σ over the records of w·floor), the scale of the time responses (blockSize²/2 of an FRF's
// power) and the mean square of the window. Empty without a noise floor.
std::vector<double> spectraNoise(const StageInputs& data, const double* window) {
  const std::vector<double>& floor = data.model.lineNoise;
  if (static_cast<int>(floor.size()) < data.spectra.lineCount) return {};
  const int blockSize = data.spectra.blockSize;
  double windowSquare = 0;
  for (int t = 0; t < blockSize; ++t) windowSquare += window[t] * window[t];
  windowSquare /= blockSize;
  const double scale = 0.5 * double(blockSize) * double(blockSize) * windowSquare;
  std::vector<double> noise(static_cast<size_t>(data.spectra.lineCount));
  for (size_t l = 0; l < noise.size(); ++l) noise[l] = scale * floor[l];
  return noise;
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
  } catch (const std::bad_alloc&) {
    basis = CommonDenominatorBasis{};
    return false;
  }
  basis.order = n;
  return true;
}

bool fitCommonDenominator(const StageInputs& data, const CommonDenominatorBasis& basis,
                          const double* window, double totalDecay, CommonDenominatorFit& fit) {
  fit = CommonDenominatorFit{};
  const int n = basis.order;
  if (n == 0) return true;
  const int size = n + 1;
  const int records = data.rowCount();
  const size_t lineTotal = basis.lines.size(), sumCount = static_cast<size_t>(2 * n + 1);
  // The records in shares of a fixed number, so that the sums do not depend on the threads.
  const int shareCount = std::clamp(records, 1, 16);
  std::vector<FitShare> shares;
  std::vector<double> lineWeight, sumsRe, sumsIm, rows;
  try {
    fit.order = n;
    fit.totalDecay = totalDecay;
    fit.sumsRe.assign(static_cast<size_t>(records) * sumCount, 0.0);
    fit.sumsIm.assign(static_cast<size_t>(records) * sumCount, 0.0);
    fit.noise = spectraNoise(data, window);
    shares.resize(static_cast<size_t>(shareCount));
    lineWeight.assign(lineTotal, 1.0);
    sumsRe.assign(sumCount, 0.0);
    sumsIm.assign(sumCount, 0.0);
    for (size_t l = 0; l < lineTotal; ++l) {
      const double scale = std::pow(static_cast<double>(basis.lines[l]), data.test.responseKind);
      lineWeight[l] = 1.0 / (scale * scale);
    }
    toeplitzSums(basis, n, lineWeight.data(), nullptr, sumsRe.data(), sumsIm.data());
    rows.assign(static_cast<size_t>(size) * size, 0.0);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        rows[static_cast<size_t>(i) * size + j] = sumsRe[static_cast<size_t>(std::abs(j - i))];
    if (!ridgedCholesky(rows, size, fit.weighedFactor)) {
      fit = CommonDenominatorFit{};
      return true;
    }
    parallelFor(shareCount, [&](int share) {
      gatherRecords(data, basis, window, lineWeight, records * share / shareCount,
                    records * (share + 1) / shareCount, fit, shares[static_cast<size_t>(share)]);
    });
  } catch (const std::bad_alloc&) {
    fit = CommonDenominatorFit{};
    return false;
  }

  // M = Σ_k T_k − Σ_k S_kᵀ·R_u⁻¹·S_k, the T_k summed into one set of sums of Σ_k u_l·|X_k|².
  std::vector<double> power(lineTotal, 0.0);
  fit.normal.assign(static_cast<size_t>(size) * size, 0.0);
  for (const FitShare& share : shares) {
    for (size_t l = 0; l < lineTotal; ++l) power[l] += share.power[l];
    for (size_t e = 0; e < fit.normal.size(); ++e) fit.normal[e] -= share.product[e];
  }
  toeplitzSums(basis, n, power.data(), nullptr, sumsRe.data(), sumsIm.data());
  for (int i = 0; i < size; ++i)
    for (int j = i; j < size; ++j) {
      double& value = fit.normal[static_cast<size_t>(i) * size + j];
      value += sumsRe[static_cast<size_t>(j - i)];
      fit.normal[static_cast<size_t>(j) * size + i] = value;
    }
  return true;
}

namespace {

// The residues r_kp = N_k(z_p)/D'(z_p) of every record k (rows) at every root z_p inside the
// circle (columns) of the denominator α of degree d; the numerators are those of the fit for
// α, R_u·β_k = −S_k·α.
std::vector<std::complex<double>> poleResidues(const StageInputs& data,
                                               const CommonDenominatorFit& fit,
                                               const std::vector<double>& alpha, int d,
                                               const std::vector<std::complex<double>>& roots) {
  using Complex = std::complex<double>;
  const int n = fit.order, size = n + 1;
  const size_t sumCount = static_cast<size_t>(2 * n + 1), poles = roots.size();
  std::vector<Complex> slope(poles), residues(static_cast<size_t>(data.rowCount()) * poles);
  for (size_t q = 0; q < poles; ++q) {
    Complex derivative = double(d) * alpha[static_cast<size_t>(d)];
    for (int j = d - 1; j >= 1; --j)
      derivative = derivative * roots[q] + double(j) * alpha[static_cast<size_t>(j)];
    slope[q] = derivative;
  }
  std::vector<double> b(static_cast<size_t>(size));
  for (int r = 0; r < data.rowCount(); ++r) {
    const double* sums = &fit.sumsRe[static_cast<size_t>(r) * sumCount];
    for (int i = 0; i < size; ++i) {
      double sum = 0;
      for (int j = 0; j <= d; ++j) {
        const int shift = j - i;
        sum += sums[static_cast<size_t>(shift >= 0 ? shift : n - shift)] *
               alpha[static_cast<size_t>(j)];
      }
      b[static_cast<size_t>(i)] = sum;
    }
    forwardSubstitute(fit.weighedFactor.data(), size, b.data());
    backSubstitute(fit.weighedFactor.data(), size, b.data());
    for (size_t q = 0; q < poles; ++q) {
      Complex numerator = b[static_cast<size_t>(n)];
      for (int i = n - 1; i >= 0; --i) numerator = numerator * roots[q] + b[static_cast<size_t>(i)];
      residues[static_cast<size_t>(r) * poles + q] = numerator / slope[q];
    }
  }
  return residues;
}

// The share of the largest singular value's square in the residues of pole q arranged as a
// points × inputs matrix (record r = input·points + point): 1 for one input. A mode's residues
// are its shape times its participation, one column times one row; a pole that models the
// leakage of a peak, the tail of modes outside the band or the noise has residues of no such
// form. Computed from the inputs' Gram matrix, whose real embedding holds each eigenvalue twice.
double rankOneShare(const StageInputs& data, const std::vector<std::complex<double>>& residues,
                    size_t poles, size_t q) {
  const int inputs = data.inputCount(), points = data.spectra.pointCount;
  if (inputs < 2) return 1;
  Matrix gram = allocMatrix(2 * inputs, 2 * inputs), vectors = allocMatrix(2 * inputs, 2 * inputs);
  std::vector<double> values(static_cast<size_t>(2 * inputs));
  if (gram.empty() || vectors.empty()) throw std::bad_alloc();
  auto residue = [&](int input, int point) {
    return residues[static_cast<size_t>(input * points + point) * poles + q];
  };
  for (int a = 0; a < inputs; ++a)
    for (int b = a; b < inputs; ++b) {
      std::complex<double> sum = 0;
      for (int point = 0; point < points; ++point)
        sum += std::conj(residue(a, point)) * residue(b, point);
      // [[Re G, −Im G], [Im G, Re G]], G Hermitian.
      gram[a][b] = gram[b][a] = gram[inputs + a][inputs + b] = gram[inputs + b][inputs + a] =
          sum.real();
      gram[inputs + a][b] = gram[b][inputs + a] = sum.imag();
      gram[a][inputs + b] = gram[inputs + b][a] = -sum.imag();
    }
  if (!singularValueDecomposition(gram, 2 * inputs, 2 * inputs, values.data(), vectors)) return 1;
  double total = 0;
  for (const double value : values) total += value;
  return total > 0 ? 2 * values[0] / total : 1.0;
}

}  // namespace

void estimateCommonDenominatorPoles(const StageInputs& data, const CommonDenominatorBasis& basis,
                                    const CommonDenominatorFit& fit, int order, double* freqOut,
                                    double* dampOut, int& countOut, int capacity,
                                    const Reporter& report) {
  countOut = 0;
  const int d = std::min(order, fit.order), size = fit.order + 1;
  if (d < 2 || capacity <= 0) return;
  std::vector<double> reduced, factor, alpha, rootRe, rootIm, frequencies, dampings, ratios;
  std::vector<std::complex<double>> inside;
  std::vector<int> byFrequency;
  try {
    // Monic denominator: M[0 … d−1][0 … d−1]·α = −M[0 … d−1][d], α_d = 1. Data that a lower
    // degree represents exactly leave M singular: the ridge then picks the smallest such
    // denominator.
    reduced.assign(static_cast<size_t>(d) * d, 0.0);
    alpha.assign(static_cast<size_t>(d) + 1, 0.0);
    for (int i = 0; i < d; ++i) {
      for (int j = 0; j < d; ++j)
        reduced[static_cast<size_t>(i) * d + j] = fit.normal[static_cast<size_t>(i) * size + j];
      alpha[static_cast<size_t>(i)] = -fit.normal[static_cast<size_t>(i) * size + d];
    }
    if (!ridgedCholesky(reduced, d, factor)) return;
    forwardSubstitute(factor.data(), d, alpha.data());
    backSubstitute(factor.data(), d, alpha.data());
    alpha[static_cast<size_t>(d)] = 1.0;
    for (const double a : alpha)
      if (!std::isfinite(a)) return;
    rootRe.assign(static_cast<size_t>(d), 0.0);
    rootIm.assign(static_cast<size_t>(d), 0.0);
    if (!polynomialRoots(d, alpha.data(), rootRe.data(), rootIm.data())) return;
    for (int k = 0; k < d; ++k) {
      const std::complex<double> z(rootRe[static_cast<size_t>(k)], rootIm[static_cast<size_t>(k)]);
      if (z.imag() > 0 && std::norm(z) < 1) inside.push_back(z);
    }
    const std::vector<std::complex<double>> residues = poleResidues(data, fit, alpha, d, inside);
    const size_t poles = inside.size();
    const int records = data.rowCount();

    // The peak of each pole over the records, Σ_k |r_kp|²/(1 − |z_p|)², over the records'
    // noise power at its line (infinite without a noise floor).
    std::vector<double> strength(poles, 0.0), peak(poles, 0.0);
    std::vector<double> ratio(poles, std::numeric_limits<double>::infinity());
    for (size_t q = 0; q < poles; ++q) {
      double sum = 0;
      for (int r = 0; r < records; ++r)
        sum += std::norm(residues[static_cast<size_t>(r) * poles + q]);
      const double gap = 1 - std::abs(inside[q]);
      strength[q] = sum;
      peak[q] = sum / (gap * gap);
      if (fit.noise.empty()) continue;
      const long line = std::lround(std::arg(inside[q]) / std::numbers::pi * basis.topLine);
      const double floor = fit.noise[static_cast<size_t>(
          std::clamp(line, 0L, static_cast<long>(fit.noise.size()) - 1))];
      if (floor > 0) ratio[q] = peak[q] / floor;
    }

    // z = e^(λ·Δt) with Δt = 1/(2·topLine·frequencyStep): the band's top at the half circle.
    const double fs = 2 * basis.topLine * data.spectra.frequencyStep;
    const double twoPi = 2 * std::numbers::pi;
    std::vector<double> poleFrequency(poles), poleDamping(poles);
    for (size_t q = 0; q < poles; ++q) {
      const double sigma = std::max(-std::log(std::abs(inside[q])) * fs - fit.totalDecay, 0.0);
      const double omegaD = std::arg(inside[q]) * fs;
      const double omegaN = std::sqrt(omegaD * omegaD + sigma * sigma);
      poleDamping[q] = omegaN > 0 ? sigma / omegaN : 0.0;
      poleFrequency[q] = omegaN / twoPi;
    }

    // Strongest first: a pole that shares its peak with a stronger one (their half-power
    // bands overlap) and has that pole's shape over the records, or stays far below it,
    // models the stronger one's peak (leakage, a bias of the estimate, its noise), not a
    // mode of its own.
    std::vector<int> byPeak(poles, 0);
    sortIndices(peak.data(), static_cast<int>(poles), byPeak.data(), true);
    std::vector<char> kept(poles, 0);
    for (size_t rank = 0; rank < poles; ++rank) {
      const size_t q = static_cast<size_t>(byPeak[rank]);
      if (!(ratio[q] >= minimumPeakToNoise)) continue;
      if (!polyLscfPoleAccepted(data, poleFrequency[q], poleDamping[q])) continue;
      if (rankOneShare(data, residues, poles, q) < minimumRankOneShare) continue;
      bool satellite = false;
      for (size_t other = 0; other < poles && !satellite; ++other) {
        if (kept[other] == 0) continue;
        const double bands =
            poleFrequency[q] * poleDamping[q] + poleFrequency[other] * poleDamping[other];
        if (std::fabs(poleFrequency[q] - poleFrequency[other]) > bands) continue;
        if (strength[q] < satelliteShare * strength[other]) {
          satellite = true;
          break;
        }
        std::complex<double> cross = 0;
        double own = 0, theirs = 0;
        for (int r = 0; r < records; ++r) {
          const std::complex<double> a = residues[static_cast<size_t>(r) * poles + q];
          const std::complex<double> b = residues[static_cast<size_t>(r) * poles + other];
          cross += a * std::conj(b);
          own += std::norm(a);
          theirs += std::norm(b);
        }
        satellite = own > 0 && theirs > 0 && std::norm(cross) / (own * theirs) > satelliteShapeMac;
      }
      if (satellite) continue;
      kept[q] = 1;
      frequencies.push_back(poleFrequency[q]);
      dampings.push_back(poleDamping[q]);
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
