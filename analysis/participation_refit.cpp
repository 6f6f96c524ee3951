#include "analysis/participation_refit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "analysis/modal_model.h"
#include "analysis/mode_shapes.h"
#include "numerics/dense_kernels.h"
#include "numerics/wide_vectors.h"
#include "platform/parallel.h"

namespace zor {
namespace {

using Complex = std::complex<double>;

// Rounds of the alternating rank-one fit; each lowers its misfit, and it starts from the
// denominator's vector, which is near.
constexpr int alternatingRounds = 20;

// Per fitted line the m basis values of one input's model: for mode r, x_r·(g + h) and
// y_r·j·(g − h) with g = 1/(jω − λ_r) and h = 1/(jω − conj λ_r) (Q_r = x_r + j·y_r), then
// j/K, 1, the third residual term and, per pole above the band, g + h and j·(g − h) of its pole.
std::vector<Complex> basisValues(const StageInputs& data, int n, const double* freq,
                                 const double* damp, const std::vector<int>& lines,
                                 const std::optional<ThirdResidual>& third,
                                 const std::vector<Pole>& upper, int m) {
  const double twoPi = 2 * std::numbers::pi;
  const Spectra& spectra = data.spectra;
  std::vector<Complex> basis(lines.size() * static_cast<size_t>(m));
  for (size_t s = 0; s < lines.size(); ++s) {
    const int line = lines[s];
    const double omega = twoPi * line * spectra.frequencyStep;
    Complex* g = &basis[s * m];
    for (int r = 0; r < n; ++r) {
      Complex below, above;
      Pole::windowed(freq[r], damp[r], spectra.windowDecay).quotientTerms(omega, below, above);
      g[r] = below + above;
      g[n + r] = Complex(0, 1) * (below - above);
    }
    g[2 * n] = Complex(0, 1.0 / line);
    g[2 * n + 1] = 1;
    if (third) g[2 * n + 2] = third->at(line);
    Complex* upperColumns = g + 2 * n + (third ? 3 : 2);
    for (const Pole& pole : upper) {
      Complex below, above;
      pole.terms(omega, below, above);
      *upperColumns++ = below + above;
      *upperColumns++ = Complex(0, 1) * (below - above);
    }
  }
  return basis;
}

// Rows of the right-hand sides formed together: each line's basis values are then read once
// for all of them.
constexpr int rhsRows = 4;

// rhs[t·m + u] += Re(conj g_u · h_t) = gRe[u]·hRe[t] + gIm[u]·hIm[t] for t < rhsRows: the
// real part of the complex product, in real arithmetic.
ZOR_WIDE_VECTORS void addLineProducts(double* __restrict rhs, const double* __restrict gRe,
                                      const double* __restrict gIm, const double* hRe,
                                      const double* hIm, int m) {
  for (int t = 0; t < rhsRows; ++t) {
    const double re = hRe[t], im = hIm[t];
    double* __restrict out = rhs + t * m;
    for (int u = 0; u < m; ++u) out[u] += gRe[u] * re + gIm[u] * im;
  }
}

// row[w] += Re(conj g_u · g_w) for w in [u, m).
ZOR_WIDE_VECTORS void addNormalRow(double* __restrict row, const double* __restrict gRe,
                                   const double* __restrict gIm, int u, int m) {
  const double re = gRe[u], im = gIm[u];
  for (int w = u; w < m; ++w) row[w] += re * gRe[w] + im * gIm[w];
}

// Q[row][r]: every row's modal constants of its own fit, all rows sharing one normal matrix.
bool perInputConstants(const StageInputs& data, int n, const double* freq, const double* damp,
                       std::vector<std::vector<Complex>>& constants) {
  std::vector<int> lines;
  for (const int line : data.band.selectedLines())
    if (line >= 1 && line < data.spectra.lineCount) lines.push_back(line);
  if (lines.empty()) return false;
  const std::optional<ThirdResidual> third = thirdResidualOf(data);
  const std::vector<Pole> upper = upperResidualPolesOf(data);
  const int m = 2 * n + (third ? 3 : 2) + 2 * static_cast<int>(upper.size());
  const std::vector<Complex> basis = basisValues(data, n, freq, damp, lines, third, upper, m);
  // Columns scaled to unit norm so that the inversion sees a well-scaled matrix.
  std::vector<double> scale(m, 0.0);
  for (size_t s = 0; s < lines.size(); ++s)
    for (int u = 0; u < m; ++u) scale[u] += std::norm(basis[s * m + u]);
  for (double& value : scale) {
    if (value <= 0) return false;
    value = 1 / std::sqrt(value);
  }
  // The basis values split into real and imaginary parts, line by line.
  std::vector<double> basisRe(basis.size()), basisIm(basis.size());
  for (size_t e = 0; e < basis.size(); ++e) {
    basisRe[e] = basis[e].real();
    basisIm[e] = basis[e].imag();
  }
  Matrix a = allocMatrix(m, m);
  if (!a) return false;
  // Each row of the triangle sums over the lines in order, whichever thread forms it.
  parallelFor(m, [&](int u) {
    double* row = a[u];
    for (size_t s = 0; s < lines.size(); ++s)
      addNormalRow(row, &basisRe[s * m], &basisIm[s * m], u, m);
  });
  for (int u = 0; u < m; ++u)
    for (int w = u; w < m; ++w) a[w][u] = a[u][w] *= scale[u] * scale[w];
  if (!invertMatrix(Reporter{}, a, m)) return false;

  const int rows = data.rowCount();
  constants.assign(rows, std::vector<Complex>(n));
  // The rows are independent: side by side, a few at a time, each writing only its own
  // constants; every right-hand side sums over the lines in order.
  const int groups = (rows + rhsRows - 1) / rhsRows;
  parallelFor(groups, [&](int group) {
    const int firstRow = group * rhsRows;
    const int count = std::min(rhsRows, rows - firstRow);
    std::vector<double> rhs(static_cast<size_t>(rhsRows) * m, 0.0), solution(m);
    const double* measuredRe[rhsRows];
    const double* measuredIm[rhsRows];
    for (int t = 0; t < rhsRows; ++t) {
      // A missing row of the last group repeats the group's first; its sums are dropped.
      const int row = firstRow + (t < count ? t : 0);
      measuredRe[t] = data.spectra.frfRe[row];
      measuredIm[t] = data.spectra.frfIm[row];
    }
    double hRe[rhsRows], hIm[rhsRows];
    for (size_t s = 0; s < lines.size(); ++s) {
      for (int t = 0; t < rhsRows; ++t) {
        hRe[t] = measuredRe[t][lines[s]];
        hIm[t] = measuredIm[t][lines[s]];
      }
      addLineProducts(rhs.data(), &basisRe[s * m], &basisIm[s * m], hRe, hIm, m);
    }
    for (int t = 0; t < count; ++t) {
      const double* own = &rhs[static_cast<size_t>(t) * m];
      std::vector<double> scaled(m);
      for (int u = 0; u < m; ++u) scaled[u] = own[u] * scale[u];
      for (int u = 0; u < m; ++u) {
        double sum = 0;
        for (int w = 0; w < m; ++w) sum += a[u][w] * scaled[w];
        solution[u] = sum * scale[u];
      }
      const int row = firstRow + t;
      for (int r = 0; r < n; ++r) constants[row][r] = Complex(solution[r], solution[n + r]);
    }
  });
  return true;
}

// The weighted rank-one fit Q_it ≈ L_i·ψ_t of one mode from the starting vector, alternating
// between ψ with L fixed and L with ψ fixed.
std::vector<Complex> dominantFactors(const StageInputs& data,
                                     const std::vector<std::vector<Complex>>& constants, int r,
                                     std::vector<Complex> factors) {
  const int c = data.inputCount();
  const int p = data.spectra.pointCount;
  std::vector<Complex> shape(p);
  for (int round = 0; round < alternatingRounds; ++round) {
    for (int t = 0; t < p; ++t) {
      Complex sum;
      double weight = 0;
      for (int i = 0; i < c; ++i) {
        const double w = recordWeight(data, i * p + t);
        sum += w * std::conj(factors[i]) * constants[i * p + t][r];
        weight += w * std::norm(factors[i]);
      }
      shape[t] = weight > 0 ? sum / weight : Complex();
    }
    for (int i = 0; i < c; ++i) {
      Complex sum;
      double weight = 0;
      for (int t = 0; t < p; ++t) {
        const double w = recordWeight(data, i * p + t);
        sum += w * std::conj(shape[t]) * constants[i * p + t][r];
        weight += w * std::norm(shape[t]);
      }
      if (weight <= 0) return {};
      factors[i] = sum / weight;
    }
  }
  return factors;
}

}  // namespace

bool refitParticipation(const StageInputs& data, int modeCount, const double* freq,
                        const double* damp, Matrix& partRe, Matrix& partIm) {
  const int c = data.inputCount();
  if (c < 2 || modeCount <= 0 || data.spectra.halfSpectra()) return false;
  std::vector<std::vector<Complex>> constants;
  if (!perInputConstants(data, modeCount, freq, damp, constants)) return false;
  for (int r = 0; r < modeCount; ++r) {
    std::vector<Complex> given(c);
    double givenNorm = 0;
    for (int i = 0; i < c; ++i) {
      given[i] = Complex(partRe[i][r], partIm[i][r]);
      givenNorm += std::norm(given[i]);
    }
    if (givenNorm <= 0) continue;
    const std::vector<Complex> fitted = dominantFactors(data, constants, r, given);
    if (fitted.empty()) continue;
    // Turned and scaled onto the given vector: the shapes absorb any common factor.
    Complex overlap;
    double fittedNorm = 0;
    for (int i = 0; i < c; ++i) {
      overlap += std::conj(fitted[i]) * given[i];
      fittedNorm += std::norm(fitted[i]);
    }
    if (fittedNorm <= 0) continue;
    const Complex turn = std::abs(overlap) > 0 ? overlap / std::abs(overlap) : Complex(1, 0);
    const Complex factor = turn * std::sqrt(givenNorm / fittedNorm);
    for (int i = 0; i < c; ++i) {
      const Complex value = fitted[i] * factor;
      partRe[i][r] = value.real();
      partIm[i][r] = value.imag();
    }
  }
  return true;
}

}  // namespace zor
