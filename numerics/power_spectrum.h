#pragma once
// The power spectrum of a time record normalised to the record's mean square, as the summary
// spectra and the stabilization rows use it.

namespace zor {

// Adds to power[0 … lines − 1] (lines ≤ n/2 + 1) the power spectrum |X_k|² of x (n ≥ 4
// samples, an FFT length) under window (none when null), each line times the normalisation
// factor: the mean square of the unwindowed record over the spectral energy Σ_k |X_k|² of the
// lines. re and im (n/2 + 1 each) hold X_k for k = 0 … n/2 afterwards, at the positions
// realFftLinePositions(n) gives (numerics/fft.h). Returns the factor; a silent record adds
// nothing and gives 0; −1 (nothing added) when the transform's tables cannot be allocated.
double addNormalisedPowerSpectrum(const double* x, const double* window, int n, int lines,
                                  double* re, double* im, double* power);

// The same with the record's mean square given, as recordMeanSquare(x, n) gives it: a record
// transformed under several windows sums its squares once.
double addNormalisedPowerSpectrum(const double* x, double meanSquare, const double* window, int n,
                                  int lines, double* re, double* im, double* power);

// The mean square of x (n samples), its squares summed in order.
double recordMeanSquare(const double* x, int n);

}  // namespace zor
