#include "numerics/power_spectrum.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/fft.h"
#include "numerics/wide_vectors.h"

namespace zor {

namespace {

// squares[p] = re[p]² + im[p]² for p < count.
ZOR_WIDE_VECTORS void scrambledSquares(const double* __restrict re, const double* __restrict im,
                                       int count, double* __restrict squares) {
  for (int p = 0; p < count; ++p) squares[p] = re[p] * re[p] + im[p] * im[p];
}

}  // namespace

double recordMeanSquare(const double* x, int n) {
  double meanSquare = 0;
  for (int t = 0; t < n; ++t) meanSquare += x[t] * x[t];
  return meanSquare / n;
}

double addNormalisedPowerSpectrum(const double* x, const double* window, int n, int lines,
                                  double* re, double* im, double* power) {
  return addNormalisedPowerSpectrum(x, recordMeanSquare(x, n), window, n, lines, re, im, power);
}

double addNormalisedPowerSpectrum(const double* x, double meanSquare, const double* window, int n,
                                  int lines, double* re, double* im, double* power) {
  // The real record through the half-length transform: even samples in re, odd ones in im.
  for (int j = 0; j < n / 2; ++j) {
    re[j] = window != nullptr ? x[2 * j] * window[2 * j] : x[2 * j];
    im[j] = window != nullptr ? x[2 * j + 1] * window[2 * j + 1] : x[2 * j + 1];
  }
  // The lines are taken where the transform leaves them, which spares it the reordering: their
  // powers are formed in that order, then read once in line order.
  const std::uint32_t* positions = realFftLinePositions(n);
  if (positions == nullptr || !realFftScrambled(re, im, n)) return -1;
  thread_local std::vector<double> squares, lineSquares;
  squares.resize(static_cast<std::size_t>(n) / 2 + 1);
  lineSquares.resize(static_cast<std::size_t>(lines));
  scrambledSquares(re, im, n / 2 + 1, squares.data());
  double energy = 0;
  for (int k = 0; k < lines; ++k) {
    const double square = squares[positions[k]];
    lineSquares[k] = square;
    energy += square;
  }
  // A silent record has nothing to add (and would divide 0 by 0).
  if (!(energy > 0)) return 0;
  const double factor = meanSquare / energy;
  for (int k = 0; k < lines; ++k) power[k] += factor * lineSquares[k];
  return factor;
}

}  // namespace zor
