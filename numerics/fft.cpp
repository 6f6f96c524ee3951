#include "numerics/fft.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

#include "numerics/wide_vectors.h"

namespace zor {

namespace {

constexpr int largestLog2 = 22;
static_assert(largestFftLength == 1 << largestLog2);

bool isSupportedLength(int n) { return isFftLength(n); }

int log2Of(int n) {
  int k = 0;
  while ((1 << k) < n) ++k;
  return k;
}

// cos a, sin a, cos 3a, sin 3a of every twiddle index of one stage, one array each.
struct Twiddles {
  const double* cc1;
  const double* ss1;
  const double* cc3;
  const double* ss3;
};

// The tables of one length, made on first use and kept for the life of the process. They are
// only read once published, so threads share them without locks.
struct LengthTables {
  std::atomic<const double*> stage[2]{};       // 4 · n/4 twiddles of the stage of length n, per sign
  std::atomic<const double*> split{};          // cos, sin of 2πk/n for k < n/4 (real transforms)
  std::atomic<const std::uint32_t*> swaps{};   // the index pairs the bit reversal exchanges
  std::atomic<std::size_t> swapCount{};
  // Real transforms of length n in scrambled order: where each line lies, and the rotations
  // of the split by position.
  std::atomic<const std::uint32_t*> positions{};
  std::atomic<const double*> scrambledSplit{};
};

struct TableStore {
  std::mutex lock;
  LengthTables lengths[largestLog2 + 1];
  // Owners of what the atomics point to.
  std::unique_ptr<double[]> stageOwner[largestLog2 + 1][2];
  std::unique_ptr<double[]> splitOwner[largestLog2 + 1];
  std::unique_ptr<std::uint32_t[]> swapOwner[largestLog2 + 1];
  std::unique_ptr<std::uint32_t[]> positionOwner[largestLog2 + 1];
  std::unique_ptr<double[]> scrambledSplitOwner[largestLog2 + 1];
};

TableStore& tables() {
  static TableStore store;
  return store;
}

// The table of slot: on first use `size` elements made by fill under the store's lock, kept
// by owner and published; null when its memory cannot be had.
template <typename T, typename Fill>
const T* publishedTable(std::atomic<const T*>& slot, std::unique_ptr<T[]>& owner, std::size_t size,
                        Fill fill) {
  if (const T* ready = slot.load(std::memory_order_acquire)) return ready;
  std::lock_guard<std::mutex> guard(tables().lock);
  if (const T* ready = slot.load(std::memory_order_acquire)) return ready;
  std::unique_ptr<T[]> table(new (std::nothrow) T[size]);
  if (!table) return nullptr;
  fill(table.get());
  owner = std::move(table);
  slot.store(owner.get(), std::memory_order_release);
  return owner.get();
}

// Twiddles of the stage of length n2: a = j·sign·2π/n2 for j < n2/4, each from the library
// functions (no recurrence, so the error does not grow with j). The angle step of length n2
// is exactly 2^s times that of length n2/2^s, so the twiddle j of a stage is bit for bit the
// twiddle j·2^s of a longer transform's first stage.
const double* stageTwiddles(int n2, double sign) {
  const int k = log2Of(n2);
  const int which = sign > 0 ? 0 : 1;
  const int quarter = n2 / 4;
  return publishedTable(tables().lengths[k].stage[which], tables().stageOwner[k][which],
                        4 * static_cast<std::size_t>(quarter), [&](double* cc1) {
                          double* ss1 = cc1 + quarter;
                          double* cc3 = ss1 + quarter;
                          double* ss3 = cc3 + quarter;
                          const double step = sign * 2.0 * std::numbers::pi / n2;
                          for (int j = 0; j < quarter; ++j) {
                            const double angle = j * step;
                            const double angle3 = 3.0 * angle;
                            cc1[j] = std::cos(angle);
                            ss1[j] = std::sin(angle);
                            cc3[j] = std::cos(angle3);
                            ss3[j] = std::sin(angle3);
                          }
                        });
}

// cos and sin of 2πk/n for k < n/4, the rotations that join the halves of a real transform.
const double* splitTwiddles(int n) {
  const int k = log2Of(n);
  const int quarter = n / 4;
  return publishedTable(tables().lengths[k].split, tables().splitOwner[k],
                        2 * static_cast<std::size_t>(quarter), [&](double* table) {
                          const double step = 2.0 * std::numbers::pi / n;
                          for (int j = 0; j < quarter; ++j) {
                            table[j] = std::cos(j * step);
                            table[quarter + j] = std::sin(j * step);
                          }
                        });
}

// The pairs (i, j), i < j, of indices whose bits reverse into each other.
const std::uint32_t* bitReversalPairs(int n, std::size_t& count) {
  const int k = log2Of(n);
  LengthTables& entry = tables().lengths[k];
  if (const std::uint32_t* ready = entry.swaps.load(std::memory_order_acquire)) {
    count = entry.swapCount.load(std::memory_order_relaxed);
    return ready;
  }
  std::lock_guard<std::mutex> guard(tables().lock);
  if (const std::uint32_t* ready = entry.swaps.load(std::memory_order_acquire)) {
    count = entry.swapCount.load(std::memory_order_relaxed);
    return ready;
  }
  // Fewer than n/2 pairs: every index is in at most one, and the palindromes in none.
  std::unique_ptr<std::uint32_t[]> table(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(n)]);
  if (!table) return nullptr;
  std::size_t pairs = 0;
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i + 1 < static_cast<std::uint32_t>(n); ++i) {
    if (i < j) {
      table[2 * pairs] = i;
      table[2 * pairs + 1] = j;
      ++pairs;
    }
    std::uint32_t bit = static_cast<std::uint32_t>(n) / 2;
    while (bit <= j) {
      j -= bit;
      bit /= 2;
    }
    j += bit;
  }
  const std::uint32_t* published = table.get();
  tables().swapOwner[k] = std::move(table);
  entry.swapCount.store(pairs, std::memory_order_relaxed);
  entry.swaps.store(published, std::memory_order_release);
  count = pairs;
  return published;
}

// Where realFftScrambled leaves line k of a real transform of n points, k = 0 … n/2: the
// bits of k reversed over log2(n/2) bits, and n/2 itself at n/2.
const std::uint32_t* scrambledPositions(int n) {
  const int k = log2Of(n);
  const std::uint32_t m = static_cast<std::uint32_t>(n) / 2;
  return publishedTable(tables().lengths[k].positions, tables().positionOwner[k],
                        std::size_t{m} + 1, [&](std::uint32_t* table) {
                          const int bits = k - 1;
                          for (std::uint32_t line = 0; line < m; ++line) {
                            std::uint32_t reversed = 0;
                            for (int b = 0; b < bits; ++b)
                              reversed |= ((line >> b) & 1u) << (bits - 1 - b);
                            table[line] = reversed;
                          }
                          table[m] = m;
                        });
}

// The split's rotations in scrambled order: cos and sin of 2π·k/n for the line k at every
// even position p of 2 … n/2 − 2 (entry p/2 of each half; those are the lines below n/4),
// from the same expressions as splitTwiddles, so with the same bits.
const double* scrambledSplitTwiddles(int n, const std::uint32_t* positions) {
  const int k = log2Of(n);
  const int quarter = n / 4;
  return publishedTable(tables().lengths[k].scrambledSplit, tables().scrambledSplitOwner[k],
                        2 * static_cast<std::size_t>(quarter), [&](double* table) {
                          // positions is its own inverse below n/2: the line at position p is
                          // positions[p].
                          const double step = 2.0 * std::numbers::pi / n;
                          for (int j = 0; j < quarter; ++j) {
                            const int line = static_cast<int>(positions[2 * j]);
                            table[j] = std::cos(line * step);
                            table[quarter + j] = std::sin(line * step);
                          }
                        });
}

// The L-shaped butterflies of one block of length 4·n4, given as its four quarters x0 … x3.
// The first half keeps x0 + x2, x1 + x3 (the even outputs); the third and fourth quarters
// receive ((x0 − x2) ∓ i·(x1 − x3))·e^(∓i·a) and ((x0 − x2) ± i·(x1 − x3))·e^(∓3i·a) (the
// odd outputs). sign is +1 for e^(−i…) kernels, −1 for e^(+i…). The quarters and the twiddle
// arrays never overlap; saying so lets the compiler run several j at once.
inline void lButterflies(double* __restrict re0, double* __restrict re1, double* __restrict re2,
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

// lButterflies of long runs, where wide vectors pay for the call through the version picker.
ZOR_WIDE_VECTORS void lButterflyRun(double* __restrict re0, double* __restrict re1,
                                    double* __restrict re2, double* __restrict re3,
                                    double* __restrict im0, double* __restrict im1,
                                    double* __restrict im2, double* __restrict im3, int n4,
                                    double sign, const double* __restrict cc1,
                                    const double* __restrict ss1, const double* __restrict cc3,
                                    const double* __restrict ss3) {
  lButterflies(re0, re1, re2, re3, im0, im1, im2, im3, n4, sign, cc1, ss1, cc3, ss3);
}

// lButterflyRun where x2 and x3 are known zeros (not read): the same operations with the
// additions of zero left out, which give the same bits.
ZOR_WIDE_VECTORS void lButterflyRunZeroUpper(double* __restrict re0, double* __restrict re1,
                                             double* __restrict re2, double* __restrict re3,
                                             double* __restrict im0, double* __restrict im1,
                                             double* __restrict im2, double* __restrict im3,
                                             int n4, double sign, const double* __restrict cc1,
                                             const double* __restrict ss1,
                                             const double* __restrict cc3,
                                             const double* __restrict ss3) {
  for (int j = 0; j < n4; ++j) {
    double r1 = re0[j];
    double r2 = re1[j];
    const double s1 = im0[j];
    double s2 = im1[j];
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
// stage of length n2 is sign·2π/n2. With zeroUpperHalf, the second half of the input is known
// to be zero (the first stage's only block). Returns false when a twiddle table cannot be had
// (nothing is changed then).
bool lShapedStages(double* re, double* im, int n, double sign, bool zeroUpperHalf) {
  if (n < 4) return true;
  for (int n2 = n; n2 >= 4; n2 /= 2)
    if (!stageTwiddles(n2, sign)) return false;
  for (int n2 = n; n2 >= 4; n2 /= 2) {
    const int n4 = n2 / 4;
    const double* table = stageTwiddles(n2, sign);
    const Twiddles w{table, table + n4, table + 2 * n4, table + 3 * n4};
    if (n2 == n && zeroUpperHalf) {
      lButterflyRunZeroUpper(re, re + n4, re + 2 * n4, re + 3 * n4, im, im + n4, im + 2 * n4,
                             im + 3 * n4, n4, sign, w.cc1, w.ss1, w.cc3, w.ss3);
      continue;
    }
    // Butterflies of one stage touch disjoint elements, so blocks may go in any order.
    if (n4 < 8) {
      forEachBlock(n, n2, [&](int b) {
        lButterflies(re + b, re + b + n4, re + b + 2 * n4, re + b + 3 * n4, im + b,
                     im + b + n4, im + b + 2 * n4, im + b + 3 * n4, n4, sign, w.cc1, w.ss1,
                     w.cc3, w.ss3);
      });
      continue;
    }
    forEachBlock(n, n2, [&](int b) {
      lButterflyRun(re + b, re + b + n4, re + b + 2 * n4, re + b + 3 * n4, im + b,
                    im + b + n4, im + b + 2 * n4, im + b + 3 * n4, n4, sign, w.cc1, w.ss1,
                    w.cc3, w.ss3);
    });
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

void bitReverse(double* re, double* im, const std::uint32_t* pairs, std::size_t count) {
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint32_t i = pairs[2 * p];
    const std::uint32_t j = pairs[2 * p + 1];
    std::swap(re[i], re[j]);
    std::swap(im[i], im[j]);
  }
}

// The L-shaped butterflies of lButterflies run backwards for the conjugate kernel, given the
// four quarters y0 … y3 of one block: with u2 = y2·e^(+i·a) and u3 = y3·e^(+3i·a), the block
// becomes y0 + (u2 + u3), y1 + i·(u2 − u3), y0 − (u2 + u3), y1 − i·(u2 − u3). The twiddles are
// the e^(−i…) kernel's.
inline void lButterfliesBack(double* __restrict re0, double* __restrict re1,
                             double* __restrict re2, double* __restrict re3,
                             double* __restrict im0, double* __restrict im1,
                             double* __restrict im2, double* __restrict im3, int n4,
                             const double* __restrict cc1, const double* __restrict ss1,
                             const double* __restrict cc3, const double* __restrict ss3) {
  for (int j = 0; j < n4; ++j) {
    const double u2re = re2[j] * cc1[j] - im2[j] * ss1[j];
    const double u2im = re2[j] * ss1[j] + im2[j] * cc1[j];
    const double u3re = re3[j] * cc3[j] - im3[j] * ss3[j];
    const double u3im = re3[j] * ss3[j] + im3[j] * cc3[j];
    const double sumRe = u2re + u3re;
    const double sumIm = u2im + u3im;
    const double diffRe = u2re - u3re;
    const double diffIm = u2im - u3im;
    re2[j] = re0[j] - sumRe;
    im2[j] = im0[j] - sumIm;
    re0[j] += sumRe;
    im0[j] += sumIm;
    re3[j] = re1[j] + diffIm;
    im3[j] = im1[j] - diffRe;
    re1[j] -= diffIm;
    im1[j] += diffRe;
  }
}

ZOR_WIDE_VECTORS void lButterflyRunBack(double* __restrict re0, double* __restrict re1,
                                        double* __restrict re2, double* __restrict re3,
                                        double* __restrict im0, double* __restrict im1,
                                        double* __restrict im2, double* __restrict im3, int n4,
                                        const double* __restrict cc1,
                                        const double* __restrict ss1,
                                        const double* __restrict cc3,
                                        const double* __restrict ss3) {
  lButterfliesBack(re0, re1, re2, re3, im0, im1, im2, im3, n4, cc1, ss1, cc3, ss3);
}

// The unscaled transform with the e^(+i…) kernel of lines given in the butterflies' order
// (line k at the bit reversal of k), into natural order: the stages of complexTransform's
// e^(−i…) kernel taken backwards and conjugated (decimation in time), so no reordering is
// needed. false when a twiddle table cannot be had (nothing changed then).
bool complexTransformFromScrambled(double* re, double* im, int n) {
  for (int n2 = n; n2 >= 4; n2 /= 2)
    if (!stageTwiddles(n2, 1.0)) return false;
  lengthTwoStage(re, im, n);
  for (int n2 = 4; n2 <= n; n2 *= 2) {
    const int n4 = n2 / 4;
    const double* table = stageTwiddles(n2, 1.0);
    const Twiddles w{table, table + n4, table + 2 * n4, table + 3 * n4};
    forEachBlock(n, n2, [&](int b) {
      double* r = re + b;
      double* i = im + b;
      if (n4 < 8)
        lButterfliesBack(r, r + n4, r + 2 * n4, r + 3 * n4, i, i + n4, i + 2 * n4, i + 3 * n4, n4,
                         w.cc1, w.ss1, w.cc3, w.ss3);
      else
        lButterflyRunBack(r, r + n4, r + 2 * n4, r + 3 * n4, i, i + n4, i + 2 * n4, i + 3 * n4,
                          n4, w.cc1, w.ss1, w.cc3, w.ss3);
    });
  }
  return true;
}

// The complex transform, unscaled; sign +1 for e^(−i…). With zeroUpperHalf, entries n/2 …
// n − 1 are zeros that are written but not read. In natural order, or with natural false in
// the butterflies' order: line k at the bit reversal of k.
bool complexTransform(double* re, double* im, int n, double sign, bool zeroUpperHalf,
                      bool natural = true) {
  std::size_t pairCount = 0;
  const std::uint32_t* pairs = natural ? bitReversalPairs(n, pairCount) : nullptr;
  if (natural && pairs == nullptr) return false;
  if (zeroUpperHalf && n < 4) {
    for (int t = n / 2; t < n; ++t) re[t] = im[t] = 0;
    zeroUpperHalf = false;
  }
  if (!lShapedStages(re, im, n, sign, zeroUpperHalf)) return false;
  lengthTwoStage(re, im, n);
  if (natural) bitReverse(re, im, pairs, pairCount);
  return true;
}

}  // namespace

bool fftInPlace(double* re, double* im, int n, int direction) {
  if (!isSupportedLength(n) || (direction != 1 && direction != -1)) return false;
  const double sign = direction == -1 ? 1.0 : -1.0;
  if (!complexTransform(re, im, n, sign, false)) return false;
  if (direction == 1) {
    // 2/n is a power of two, so the scaling is exact.
    const double scale = 2.0 / n;
    for (int i = 0; i < n; ++i) {
      re[i] *= scale;
      im[i] *= scale;
    }
  }
  return true;
}

// With z[j] = x[2j] + i·x[2j + 1] and Z its transform of m = n/2 points, the even and odd
// samples' transforms are E[k] = (Z[k] + conj Z[m − k])/2 and O[k] = (Z[k] − conj Z[m − k])/2i,
// and X[k] = E[k] + e^(−2πik/n)·O[k], X[m − k] = conj(E[k] − e^(−2πik/n)·O[k]).
bool realFftPacked(double* re, double* im, int n, bool zeroUpperHalf) {
  if (!isSupportedLength(n) || n < 4) return false;
  const int m = n / 2;
  const double* split = splitTwiddles(n);
  if (split == nullptr) return false;
  if (!complexTransform(re, im, m, 1.0, zeroUpperHalf)) return false;
  const int quarter = n / 4;
  const double* cosine = split;
  const double* sine = split + quarter;
  const double z0re = re[0];
  const double z0im = im[0];
  re[0] = z0re + z0im;
  im[0] = 0;
  re[m] = z0re - z0im;
  im[m] = 0;
  for (int k = 1; k < quarter; ++k) {
    const int l = m - k;
    const double evenRe = 0.5 * (re[k] + re[l]);
    const double evenIm = 0.5 * (im[k] - im[l]);
    const double oddRe = 0.5 * (im[k] + im[l]);
    const double oddIm = 0.5 * (re[l] - re[k]);
    const double c = cosine[k];
    const double s = sine[k];
    const double rotRe = c * oddRe + s * oddIm;
    const double rotIm = c * oddIm - s * oddRe;
    re[k] = evenRe + rotRe;
    im[k] = evenIm + rotIm;
    re[l] = evenRe - rotRe;
    im[l] = rotIm - evenIm;
  }
  // k = m/2 is its own partner, and e^(−iπ/2) = −i exactly.
  im[quarter] = -im[quarter];
  return true;
}

// realFftPacked's split where the half-length transform's lines are left in scrambled order.
// The line k = positions[p] at an even position p of block [b, 2b) (b = 2, 4, … n/4) lies
// below n/4, and its partner m − k at 3b − 1 − p, in the same block; line m/2 is at position
// 1 and its own partner. The pairs go through the same arithmetic as in realFftPacked.
bool realFftScrambled(double* re, double* im, int n, bool zeroUpperHalf) {
  if (!isSupportedLength(n) || n < 4) return false;
  const int m = n / 2;
  const std::uint32_t* positions = scrambledPositions(n);
  if (positions == nullptr) return false;
  const double* split = scrambledSplitTwiddles(n, positions);
  if (split == nullptr) return false;
  if (!complexTransform(re, im, m, 1.0, zeroUpperHalf, false)) return false;
  const int quarter = n / 4;
  const double* cosine = split;
  const double* sine = split + quarter;
  const double z0re = re[0];
  const double z0im = im[0];
  re[0] = z0re + z0im;
  im[0] = 0;
  re[m] = z0re - z0im;
  im[m] = 0;
  for (int b = 2; b < m; b *= 2) {
    for (int k = b; k < 2 * b; k += 2) {
      const int l = 3 * b - 1 - k;
      const double evenRe = 0.5 * (re[k] + re[l]);
      const double evenIm = 0.5 * (im[k] - im[l]);
      const double oddRe = 0.5 * (im[k] + im[l]);
      const double oddIm = 0.5 * (re[l] - re[k]);
      const double c = cosine[k / 2];
      const double s = sine[k / 2];
      const double rotRe = c * oddRe + s * oddIm;
      const double rotIm = c * oddIm - s * oddRe;
      re[k] = evenRe + rotRe;
      im[k] = evenIm + rotIm;
      re[l] = evenRe - rotRe;
      im[l] = rotIm - evenIm;
    }
  }
  if (m >= 2) im[1] = -im[1];
  return true;
}

const std::uint32_t* realFftLinePositions(int n) {
  if (!isSupportedLength(n) || n < 4) return nullptr;
  return scrambledPositions(n);
}

bool realFft(const double* x, int n, double* re, double* im) {
  if (!isSupportedLength(n) || n < 4) return false;
  for (int j = 0; j < n / 2; ++j) {
    re[j] = x[2 * j];
    im[j] = x[2 * j + 1];
  }
  return realFftPacked(re, im, n);
}

// The steps of realFftPacked backwards: E[k] = (X[k] + conj X[m − k])/2, O[k] = (X[k] −
// conj X[m − k])·e^(+2πik/n)/2, Z[k] = E[k] + i·O[k], and the inverse of Z, whose values are
// 2·(x[2j] + i·x[2j + 1]) under the +1 direction's 2/m.
bool inverseRealFft(double* re, double* im, int n, double* x) {
  if (!isSupportedLength(n) || n < 4) return false;
  const int m = n / 2;
  const double* split = splitTwiddles(n);
  if (split == nullptr) return false;
  const int quarter = n / 4;
  const double* cosine = split;
  const double* sine = split + quarter;
  const double first = re[0];
  const double last = re[m];
  re[0] = 0.5 * (first + last);
  im[0] = 0.5 * (first - last);
  for (int k = 1; k < quarter; ++k) {
    const int l = m - k;
    const double evenRe = 0.5 * (re[k] + re[l]);
    const double evenIm = 0.5 * (im[k] - im[l]);
    const double diffRe = 0.5 * (re[k] - re[l]);
    const double diffIm = 0.5 * (im[k] + im[l]);
    const double c = cosine[k];
    const double s = sine[k];
    const double oddRe = diffRe * c - diffIm * s;
    const double oddIm = diffRe * s + diffIm * c;
    re[k] = evenRe - oddIm;
    im[k] = evenIm + oddRe;
    re[l] = evenRe + oddIm;
    im[l] = oddRe - evenIm;
  }
  im[quarter] = -im[quarter];
  if (!complexTransform(re, im, m, -1.0, false)) return false;
  const double scale = 2.0 / m;
  for (int j = 0; j < m; ++j) {
    x[2 * j] = scale * re[j];
    x[2 * j + 1] = scale * im[j];
  }
  return true;
}

// inverseRealFft's steps on lines in scrambled order: the split's pairs as realFftScrambled
// finds them, then the transform from scrambled order.
bool inverseRealFftScrambled(double* re, double* im, int n, double* x) {
  if (!isSupportedLength(n) || n < 4) return false;
  const int m = n / 2;
  const std::uint32_t* positions = scrambledPositions(n);
  if (positions == nullptr) return false;
  const double* split = scrambledSplitTwiddles(n, positions);
  if (split == nullptr) return false;
  const int quarter = n / 4;
  const double* cosine = split;
  const double* sine = split + quarter;
  const double first = re[0];
  const double last = re[m];
  re[0] = 0.5 * (first + last);
  im[0] = 0.5 * (first - last);
  for (int b = 2; b < m; b *= 2) {
    for (int k = b; k < 2 * b; k += 2) {
      const int l = 3 * b - 1 - k;
      const double evenRe = 0.5 * (re[k] + re[l]);
      const double evenIm = 0.5 * (im[k] - im[l]);
      const double diffRe = 0.5 * (re[k] - re[l]);
      const double diffIm = 0.5 * (im[k] + im[l]);
      const double c = cosine[k / 2];
      const double s = sine[k / 2];
      const double oddRe = diffRe * c - diffIm * s;
      const double oddIm = diffRe * s + diffIm * c;
      re[k] = evenRe - oddIm;
      im[k] = evenIm + oddRe;
      re[l] = evenRe + oddIm;
      im[l] = oddRe - evenIm;
    }
  }
  if (m >= 2) im[1] = -im[1];
  if (!complexTransformFromScrambled(re, im, m)) return false;
  const double scale = 2.0 / m;
  for (int j = 0; j < m; ++j) {
    x[2 * j] = scale * re[j];
    x[2 * j + 1] = scale * im[j];
  }
  return true;
}

}  // namespace zor
