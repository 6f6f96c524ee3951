#pragma once
// Split-radix FFTs of lengths n = 2^k with k = 1 … 22.
//   direction −1: X[k] = Σ_t x[t]·e^(−2πi·k·t/n)            (unscaled)
//   direction +1: X[k] = (2/n)·Σ_t x[t]·e^(+2πi·k·t/n)
// Every function returns false, and leaves its outputs unchanged, for any other length or
// direction and when the tables of a new length cannot be allocated; true when it transformed.
// The tables (twiddles, index permutation) are made once per length and shared by all threads,
// so a transform gives the same bits on every thread and whatever was transformed before.

#include <cstdint>

namespace zor {

constexpr int largestFftLength = 1 << 22;

// True for the lengths the transforms take: 2^k with k = 1 … 22.
constexpr bool isFftLength(long long n) {
  return n >= 2 && n <= largestFftLength && (n & (n - 1)) == 0;
}

// In place, complex re + i·im of n points.
bool fftInPlace(double* re, double* im, int n, int direction);

// Transform of n real samples (n ≥ 4), direction −1, through one complex transform of n/2 points.
// On entry re[j] = x[2j] and im[j] = x[2j + 1] for j < n/2; on return re[k] + i·im[k] is X[k]
// for k = 0 … n/2 (the rest of the spectrum is its mirror, X[n − k] = conj X[k]). re and im
// hold n/2 + 1 values each. When zeroUpperHalf is true, x[t] = 0 for t ≥ n/2 is taken as
// known (entries n/4 … n/2 − 1 of re and im are not read) and its arithmetic is skipped, with
// the same bits as a transform of those zeros.
bool realFftPacked(double* re, double* im, int n, bool zeroUpperHalf = false);

// realFftPacked without its final reordering, for work that treats every line alike (products
// and sums per line) before the lines are needed in order: line k of 0 … n/2 is left at
// position realFftLinePositions(n)[k] of re and im, with the same bits as realFftPacked gives
// it.
bool realFftScrambled(double* re, double* im, int n, bool zeroUpperHalf = false);

// Where realFftScrambled leaves line k, k = 0 … n/2 (0 at 0, n/2 at n/2, and below n/2 the
// bits of k reversed over log2(n/2) bits); null for a length it does not take or when the
// table cannot be allocated.
const std::uint32_t* realFftLinePositions(int n);

// inverseRealFft of lines given in scrambled order (line k at realFftLinePositions(n)[k]), as
// the products and sums per line of scrambled transforms leave them; x in natural order. No
// reordering is done on the way (the stages run as decimation in time), so the values agree
// with inverseRealFft's to rounding, not to the bit.
bool inverseRealFftScrambled(double* re, double* im, int n, double* x);

// realFftPacked of x (n real samples).
bool realFft(const double* x, int n, double* re, double* im);

// The inverse of a conjugate-symmetric spectrum, direction +1: re[k] + i·im[k] for k = 0 … n/2
// stand for the n lines with X[n − k] = conj X[k] (im[0] and im[n/2] are taken as 0), and x
// (n values) receives the real x[t] = (2/n)·Σ_k X[k]·e^(+2πi·k·t/n). re and im (n/2 + 1 each)
// are overwritten as scratch; x must not overlap them.
bool inverseRealFft(double* re, double* im, int n, double* x);

}  // namespace zor
