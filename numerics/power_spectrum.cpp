#include "numerics/power_spectrum.h"

#include <cstdint>

#include "numerics/fft.h"

namespace zor {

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
  // The lines are taken where the transform leaves them, which spares it the reordering.
  const std::uint32_t* positions = realFftLinePositions(n);
  if (positions == nullptr || !realFftScrambled(re, im, n)) return -1;
  double energy = 0;
  for (int k = 0; k < lines; ++k) {
    const std::uint32_t at = positions[k];
    energy += re[at] * re[at] + im[at] * im[at];
  }
  // A silent record has nothing to add (and would divide 0 by 0).
  if (!(energy > 0)) return 0;
  const double factor = meanSquare / energy;
  for (int k = 0; k < lines; ++k) {
    const std::uint32_t at = positions[k];
    power[k] += factor * (re[at] * re[at] + im[at] * im[at]);
  }
  return factor;
}

}  // namespace zor
