#include "numerics/fft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <numbers>
#include <utility>

namespace zor {

namespace {

constexpr int smallestLength = 2;
constexpr int largestLength = 65536;

bool isSupportedLength(int n) {
  return n >= smallestLength && n <= largestLength && (n & (n - 1)) == 0;
}

// cos a, sin a, cos 3a, sin 3a of every twiddle index of one stage, one array each.
struct Twiddles {
  double* cc1;
  double* ss1;
  double* cc3;
  double* ss3;
};

// Twiddles for a = j·step, j = 0 … count−1, each from the library functions (no recurrence,
// so the error does not grow with j).
void fillTwiddles(const Twiddles& w, int count, double step) {
  for (int j = 0; j < count; ++j) {
    const double angle = j * step;
    const double angle3 = 3.0 * angle;
    w.cc1[j] = std::cos(angle);
    w.ss1[j] = std::sin(angle);
    w.cc3[j] = std::cos(angle3);
    w.ss3[j] = std::sin(angle3);
  }
}

// Keeps every second entry: the next stage's angle step is exactly twice this one (lengths
// are powers of two), so its twiddle j is bit for bit this stage's twiddle 2j.
void halveTwiddles(const Twiddles& w, int count) {
  for (int j = 0; j < count; ++j) {
    w.cc1[j] = w.cc1[2 * j];
    w.ss1[j] = w.ss1[2 * j];
    w.cc3[j] = w.cc3[2 * j];
    w.ss3[j] = w.ss3[2 * j];
  }
}

// The L-shaped butterflies of one block of length 4·n4, given as its four quarters x0 … x3.
// The first half keeps x0 + x2, x1 + x3 (the even outputs); the third and fourth quarters
// receive ((x0 − x2) ∓ i·(x1 − x3))·e^(∓i·a) and ((x0 − x2) ± i·(x1 − x3))·e^(∓3i·a) (the
// odd outputs). sign is +1 for e^(−i…) kernels, −1 for e^(+i…). The quarters and the twiddle
// arrays never overlap; saying so lets the compiler run several j at once.
void lButterflyRun(double* __restrict re0, double* __restrict re1, double* __restrict re2,
                   double* __restrict re3, double* __restrict im0, double* __restrict im1,
                   double* __restrict im2, double* __restrict im3, int n4, double sign,
                   const double* __restrict cc1, const double* __restrict ss1,
                   const double* __restrict cc3, const double* __restrict ss3) {
  for (int j = 0; j < n4; ++j) {
    double r1 = re0[j] - re2[j];
    re0[j] += re2[j];
    double r2 = re1[j] - re3[j];
    re1[j] += re3[j];
    double s1 = im0[j] - im2[j];
    im0[j] += im2[j];
    double s2 = im1[j] - im3[j];
    im1[j] += im3[j];
    r2 *= sign;
    s2 *= sign;
    const double s3 = r1 - s2;
    r1 += s2;
    s2 = r2 - s1;
    r2 += s1;
    re2[j] = r1 * cc1[j] - s2 * ss1[j];
    im2[j] = -s2 * cc1[j] - r1 * ss1[j];
    re3[j] = s3 * cc3[j] + r2 * ss3[j];
    im3[j] = r2 * cc3[j] - s3 * ss3[j];
  }
}

void lButterflies(double* re, double* im, int n4, double sign, const Twiddles& w) {
  lButterflyRun(re, re + n4, re + 2 * n4, re + 3 * n4, im, im + n4, im + 2 * n4, im + 3 * n4, n4,
                sign, w.cc1, w.ss1, w.cc3, w.ss3);
}

// The starts of the blocks of length n2 that the split-radix recursion leaves for the
// L-shaped stage of that length: 0, 2·n2, 4·n2, … then 3·n2 + multiples of 8·n2, and so on.
template <typename Visit>
void forEachBlock(int n, int n2, Visit visit) {
  int start = 0;
  int stride = 2 * n2;
  while (start < n) {
    for (int b = start; b < n; b += stride) visit(b);
    start = 2 * stride - n2;
    stride *= 4;
  }
}

// Split-radix decimation in frequency, stages of length n, n/2, … 4; the angle step of the
// stage of length n2 is sign·2π/n2. Returns false when the twiddle table cannot be had
// (nothing is changed then).
// The first stage's twiddles of the last length this thread transformed in each direction:
// the stabilization rows transform thousands of records of one length, and the library's
// sine and cosine cost more than the butterflies. A copy of the table is the same bits as a
// fresh fill.
// The longest record of a stabilization row. Longer transforms (the zero-padded segments of
// the half spectra) fill their own: a kept table of their size for every thread and direction
// would cost more memory than their sines and cosines cost time beside their many stages.
constexpr int largestCachedLength = 16384;

struct TwiddleCache {
  int n = 0;
  std::unique_ptr<double[]> table;
};

const double* cachedTwiddles(int n, double sign) {
  thread_local TwiddleCache caches[2];
  TwiddleCache& cache = caches[sign > 0 ? 1 : 0];
  if (cache.n != n || !cache.table) {
    const int quarter = n / 4;
    cache.n = 0;
    cache.table.reset(new (std::nothrow) double[4 * static_cast<size_t>(quarter)]);
    if (!cache.table) return nullptr;
    double* base = cache.table.get();
    fillTwiddles(Twiddles{base, base + quarter, base + 2 * quarter, base + 3 * quarter}, quarter,
                 sign * 2.0 * std::numbers::pi / n);
    cache.n = n;
  }
  return cache.table.get();
}

bool lShapedStages(double* re, double* im, int n, double sign) {
  if (n < 4) return true;
  const int quarter = n / 4;
  std::unique_ptr<double[]> storage(new (std::nothrow) double[4 * static_cast<size_t>(quarter)]);
  if (!storage) return false;
  const Twiddles w{storage.get(), storage.get() + quarter, storage.get() + 2 * quarter,
                   storage.get() + 3 * quarter};
  if (n <= largestCachedLength) {
    const double* first = cachedTwiddles(n, sign);
    if (!first) return false;
    std::copy(first, first + 4 * static_cast<size_t>(quarter), storage.get());
  } else {
    fillTwiddles(w, quarter, sign * 2.0 * std::numbers::pi / n);
  }

  for (int n2 = n; n2 >= 4; n2 /= 2) {
    const int n4 = n2 / 4;
    if (n2 != n) halveTwiddles(w, n4);
    // Butterflies of one stage touch disjoint elements, so blocks may go in any order.
    forEachBlock(n, n2, [&](int block) { lButterflies(re + block, im + block, n4, sign, w); });
  }
  return true;
}

void lengthTwoStage(double* re, double* im, int n) {
  int start = 0;
  int stride = 4;
  while (start < n) {
    for (int i0 = start; i0 < n; i0 += stride) {
      const int i1 = i0 + 1;
      const double r = re[i0];
      re[i0] = r + re[i1];
      re[i1] = r - re[i1];
      const double s = im[i0];
      im[i0] = s + im[i1];
      im[i1] = s - im[i1];
    }
    start = 2 * stride - 2;
    stride *= 4;
  }
}

void bitReverse(double* re, double* im, int n) {
  int j = 0;
  for (int i = 0; i < n - 1; ++i) {
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
}

}  // namespace

void fftInPlace(double* re, double* im, int n, int direction) {
  if (!isSupportedLength(n) || (direction != 1 && direction != -1)) return;
  const double sign = direction == -1 ? 1.0 : -1.0;
  if (!lShapedStages(re, im, n, sign)) return;
  lengthTwoStage(re, im, n);
  bitReverse(re, im, n);
  if (direction == 1) {
    // 2/n is a power of two, so the scaling is exact.
    const double scale = 2.0 / n;
    for (int i = 0; i < n; ++i) {
      re[i] *= scale;
      im[i] *= scale;
    }
  }
}

}  // namespace zor
