#pragma once
// The spectrum of one pole as the shape fit, the pole refinement and the screening see it.
//
// An FRF is the continuous system's response: a pole λ = −σ + jω_r gives 1/(jω − λ). The OMA
// way's half spectra are transforms of sampled correlations, whose spectrum repeats every
// sampling rate fs: the pole comes with its images λ ± j·2πk·fs, and
//   Σ_k 1/(jω − λ + j·2πk·fs) = h·coth(h·(jω − λ)),  h = 1/(2·fs).
// Near the Nyquist frequency the image of the conjugate pole, at fs − f_r, lies just above the
// band, where no residual term follows it.

#include <complex>

#include "core/spectra.h"

namespace zor {

// h = 1/(2·fs) for half spectra, 0 (no images) for FRFs.
inline double poleImageHalfPeriod(const Spectra& spectra) {
  return spectra.halfSpectra() && spectra.sampleRate > 0 ? 0.5 / spectra.sampleRate : 0.0;
}

// 1/(σ + j·offset) with its images, offset = ω − ω_r (or ω + ω_r for the conjugate pole):
// h·coth(y) = h·(1 + w)/(1 − w) with y = h·(σ + j·offset) and w = e^(−2y).
inline std::complex<double> poleTerm(double sigma, double offset, double halfPeriod) {
  if (halfPeriod > 0) {
    const std::complex<double> w =
        std::polar(std::exp(-2 * halfPeriod * sigma), -2 * halfPeriod * offset);
    return halfPeriod * (1.0 + w) / (1.0 - w);
  }
  return 1.0 / std::complex<double>(sigma, offset);
}

// 1/(σ + j·offset)² with its images, minus the derivative of poleTerm by σ:
// h²/sinh²(y) = 4h²·w/(1 − w)².
inline std::complex<double> squaredPoleTerm(double sigma, double offset, double halfPeriod) {
  if (halfPeriod > 0) {
    const std::complex<double> w =
        std::polar(std::exp(-2 * halfPeriod * sigma), -2 * halfPeriod * offset);
    const std::complex<double> gap = 1.0 - w;
    return 4 * halfPeriod * halfPeriod * w / (gap * gap);
  }
  const std::complex<double> inverse = 1.0 / std::complex<double>(sigma, offset);
  return inverse * inverse;
}

}  // namespace zor
