#include "numerics/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace zor {
namespace {

struct Spectrum {
  std::vector<double> re;
  std::vector<double> im;
};

// The transform by its definition, in long double, with the roots of unity tabulated once.
Spectrum directDft(const std::vector<double>& re, const std::vector<double>& im, int direction) {
  const int n = static_cast<int>(re.size());
  const long double pi = std::numbers::pi_v<long double>;
  std::vector<long double> rootRe(n);
  std::vector<long double> rootIm(n);
  for (int m = 0; m < n; ++m) {
    const long double angle = direction * 2.0L * pi * m / n;
    rootRe[m] = std::cos(angle);
    rootIm[m] = std::sin(angle);
  }
  const long double scale = direction == -1 ? 1.0L : 2.0L / n;
  Spectrum out{std::vector<double>(n), std::vector<double>(n)};
  for (int k = 0; k < n; ++k) {
    long double sumRe = 0.0L;
    long double sumIm = 0.0L;
    for (int t = 0; t < n; ++t) {
      const int m = static_cast<int>((static_cast<long long>(k) * t) % n);
      sumRe += re[t] * rootRe[m] - im[t] * rootIm[m];
      sumIm += re[t] * rootIm[m] + im[t] * rootRe[m];
    }
    out.re[k] = static_cast<double>(scale * sumRe);
    out.im[k] = static_cast<double>(scale * sumIm);
  }
  return out;
}

TEST(FftInPlace, UnitImpulseOfLengthEight) {
  for (const int direction : {-1, 1}) {
    std::vector<double> re(8, 0.0);
    std::vector<double> im(8, 0.0);
    re[0] = 1.0;
    fftInPlace(re.data(), im.data(), 8, direction);
    const double expected = direction == -1 ? 1.0 : 0.25;
    for (int k = 0; k < 8; ++k) {
      EXPECT_DOUBLE_EQ(re[k], expected) << "direction " << direction << " line " << k;
      EXPECT_DOUBLE_EQ(im[k], 0.0) << "direction " << direction << " line " << k;
    }
  }
}

TEST(FftInPlace, UnsupportedLengthsAndDirectionsChangeNothing) {
  struct Case {
    int n;
    int direction;
  };
  for (const Case c : {Case{12, -1}, Case{12, 1}, Case{1, -1}, Case{1, 1}, Case{0, -1},
                       Case{-8, -1}, Case{(1 << 22) + 2, -1}, Case{3, 1}, Case{8, 0},
                       Case{8, 2}}) {
    const int size = std::max(c.n, 8);
    std::vector<double> re(size);
    std::vector<double> im(size);
    for (int i = 0; i < size; ++i) {
      re[i] = 1.0 + i;
      im[i] = -0.5 * i;
    }
    const std::vector<double> re0 = re;
    const std::vector<double> im0 = im;
    EXPECT_FALSE(fftInPlace(re.data(), im.data(), c.n, c.direction));
    EXPECT_EQ(re, re0) << "n " << c.n << " direction " << c.direction;
    EXPECT_EQ(im, im0) << "n " << c.n << " direction " << c.direction;
  }
}

TEST(FftInPlace, MatchesDirectTransformInBothDirections) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int n = 2; n <= 4096; n *= 2) {
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (int i = 0; i < n; ++i) {
      re[i] = value(random);
      im[i] = value(random);
    }
    for (const int direction : {-1, 1}) {
      const Spectrum expected = directDft(re, im, direction);
      std::vector<double> outRe = re;
      std::vector<double> outIm = im;
      fftInPlace(outRe.data(), outIm.data(), n, direction);
      // Error of a well-behaved FFT grows like log n; bound it against the spectrum's size.
      double peak = 0.0;
      for (int k = 0; k < n; ++k)
        peak = std::max({peak, std::fabs(expected.re[k]), std::fabs(expected.im[k])});
      const double bound = 1e-15 * std::log2(2.0 * n) * 4.0 * peak;
      double worst = 0.0;
      for (int k = 0; k < n; ++k) {
        worst = std::max(
            {worst, std::fabs(outRe[k] - expected.re[k]), std::fabs(outIm[k] - expected.im[k])});
      }
      EXPECT_LE(worst, bound) << "n " << n << " direction " << direction << " seed " << seed;
    }
  }
}

TEST(FftInPlace, ForwardThenBackwardGivesTwiceTheInputAtFullLength) {
  const unsigned seed = testing::testSeed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const int n = 65536;
  std::vector<double> re(n);
  std::vector<double> im(n);
  for (int i = 0; i < n; ++i) {
    re[i] = value(random);
    im[i] = value(random);
  }
  std::vector<double> outRe = re;
  std::vector<double> outIm = im;
  fftInPlace(outRe.data(), outIm.data(), n, -1);
  // Parseval: Σ|X|² = n·Σ|x|².
  long double energyIn = 0.0L;
  long double energyOut = 0.0L;
  for (int i = 0; i < n; ++i) {
    energyIn += static_cast<long double>(re[i]) * re[i] + static_cast<long double>(im[i]) * im[i];
    energyOut += static_cast<long double>(outRe[i]) * outRe[i] +
                 static_cast<long double>(outIm[i]) * outIm[i];
  }
  EXPECT_TRUE(testing::nearRelative(static_cast<double>(energyOut),
                                    static_cast<double>(n * energyIn), 1e-12));
  // The +1 direction carries 2/n, so the round trip gives 2·x.
  fftInPlace(outRe.data(), outIm.data(), n, 1);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    worst = std::max({worst, std::fabs(outRe[i] - 2.0 * re[i]), std::fabs(outIm[i] - 2.0 * im[i])});
  }
  EXPECT_LE(worst, 1e-13) << "seed " << seed;
}

// Threads that transform records of different lengths and directions side by side (as the
// stabilization rows do) get the same bits as one thread alone.
TEST(FftInPlace, ThreadsOfOtherLengthsGiveTheSameBits) {
  struct Case {
    int n;
    int direction;
  };
  const Case cases[] = {{256, -1}, {1024, 1}, {256, 1}, {2048, -1}};
  std::mt19937 rng(testing::testSeed());
  std::normal_distribution<double> normal;
  std::vector<Spectrum> input, expected;
  for (const Case& c : cases) {
    Spectrum x{std::vector<double>(c.n), std::vector<double>(c.n)};
    for (int k = 0; k < c.n; ++k) {
      x.re[k] = normal(rng);
      x.im[k] = normal(rng);
    }
    Spectrum y = x;
    fftInPlace(y.re.data(), y.im.data(), c.n, c.direction);
    input.push_back(x);
    expected.push_back(y);
  }
  std::vector<int> mismatches(std::size(cases), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::size(cases); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Each thread also changes length now and then.
        const size_t which = round % 3 == 2 ? (t + 1) % std::size(cases) : t;
        Spectrum y = input[which];
        fftInPlace(y.re.data(), y.im.data(), cases[which].n, cases[which].direction);
        if (which == t && (y.re != expected[t].re || y.im != expected[t].im)) ++mismatches[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < std::size(cases); ++t)
    EXPECT_EQ(mismatches[t], 0) << "n " << cases[t].n << " direction " << cases[t].direction;
}

// The real transforms against the complex one of the same samples: lines 0 … n/2 forward,
// and back to the samples (times two, the +1 direction's scaling) from those lines alone.
TEST(RealFft, AgreesWithTheComplexTransformBothWays) {
  std::mt19937 random(testing::testSeed());
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {4, 8, 16, 1024, 1 << 15}) {
    std::vector<double> x(n);
    for (double& v : x) v = value(random);
    std::vector<double> re = x;
    std::vector<double> im(n, 0.0);
    ASSERT_TRUE(fftInPlace(re.data(), im.data(), n, -1));
    std::vector<double> halfRe(n / 2 + 1), halfIm(n / 2 + 1);
    ASSERT_TRUE(realFft(x.data(), n, halfRe.data(), halfIm.data()));
    double peak = 0.0, worst = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
      peak = std::max({peak, std::fabs(re[k]), std::fabs(im[k])});
      worst = std::max({worst, std::fabs(halfRe[k] - re[k]), std::fabs(halfIm[k] - im[k])});
    }
    EXPECT_LE(worst, 1e-15 * std::log2(2.0 * n) * 4.0 * peak) << "n " << n;
    EXPECT_EQ(halfIm[0], 0.0);
    EXPECT_EQ(halfIm[n / 2], 0.0);

    // Imaginary parts at lines 0 and n/2 are not part of a real signal's spectrum: ignored.
    halfIm[0] = 3.0;
    halfIm[n / 2] = -2.0;
    std::vector<double> back(n);
    ASSERT_TRUE(inverseRealFft(halfRe.data(), halfIm.data(), n, back.data()));
    for (int t = 0; t < n; ++t) EXPECT_NEAR(back[t], 2.0 * x[t], 1e-13) << "n " << n << " t " << t;
  }
}

// A record whose second half is zero (a padded segment) gives the bits of the full transform
// of those zeros, without the zeros being read.
TEST(RealFft, KnownZeroUpperHalfGivesTheSameBits) {
  std::mt19937 random(testing::testSeed());
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {4, 8, 64, 4096}) {
    std::vector<double> x(n, 0.0);
    for (int t = 0; t < n / 2; ++t) x[t] = value(random);
    std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
    ASSERT_TRUE(realFft(x.data(), n, re.data(), im.data()));
    std::vector<double> packedRe(n / 2 + 1, 0.0), packedIm(n / 2 + 1, 0.0);
    for (int j = 0; j < n / 4; ++j) {
      packedRe[j] = x[2 * j];
      packedIm[j] = x[2 * j + 1];
    }
    // What the transform must not read.
    for (int j = n / 4; j < n / 2; ++j) packedRe[j] = packedIm[j] = std::nan("");
    ASSERT_TRUE(realFftPacked(packedRe.data(), packedIm.data(), n, true));
    EXPECT_EQ(packedRe, re) << "n " << n;
    EXPECT_EQ(packedIm, im) << "n " << n;
  }
}

// The scrambled transform leaves every line, with the bits of the ordered one, at the position
// stated for it; the positions are a permutation of 0 … n/2.
TEST(RealFft, ScrambledOrderHoldsTheSameLinesAtTheirPositions) {
  std::mt19937 random(testing::testSeed());
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {4, 8, 16, 64, 4096}) {
    for (const bool zeroUpperHalf : {false, true}) {
      std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
      const int filled = zeroUpperHalf ? n / 4 : n / 2;
      for (int j = 0; j < filled; ++j) {
        re[j] = value(random);
        im[j] = value(random);
      }
      std::vector<double> scrambledRe = re, scrambledIm = im;
      ASSERT_TRUE(realFftPacked(re.data(), im.data(), n, zeroUpperHalf));
      ASSERT_TRUE(realFftScrambled(scrambledRe.data(), scrambledIm.data(), n, zeroUpperHalf));
      const std::uint32_t* positions = realFftLinePositions(n);
      ASSERT_NE(positions, nullptr);
      std::vector<bool> taken(n / 2 + 1, false);
      for (int k = 0; k <= n / 2; ++k) {
        const std::uint32_t at = positions[k];
        ASSERT_LE(at, static_cast<std::uint32_t>(n / 2));
        EXPECT_FALSE(taken[at]) << "n " << n << " line " << k;
        taken[at] = true;
        EXPECT_EQ(scrambledRe[at], re[k]) << "n " << n << " line " << k;
        EXPECT_EQ(scrambledIm[at], im[k]) << "n " << n << " line " << k;
      }
    }
  }
  EXPECT_EQ(realFftLinePositions(2), nullptr);
  EXPECT_EQ(realFftLinePositions(12), nullptr);
}

// The inverse from scrambled lines gives the samples the ordered inverse gives, to rounding.
TEST(RealFft, InverseFromScrambledLinesAgreesWithTheOrderedInverse) {
  std::mt19937 random(testing::testSeed());
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {4, 8, 16, 64, 4096, 1 << 15}) {
    std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
      re[k] = value(random);
      im[k] = value(random);
    }
    const std::uint32_t* positions = realFftLinePositions(n);
    ASSERT_NE(positions, nullptr);
    std::vector<double> scrambledRe(n / 2 + 1), scrambledIm(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
      scrambledRe[positions[k]] = re[k];
      scrambledIm[positions[k]] = im[k];
    }
    std::vector<double> ordered(n), fromScrambled(n);
    ASSERT_TRUE(inverseRealFft(re.data(), im.data(), n, ordered.data()));
    ASSERT_TRUE(
        inverseRealFftScrambled(scrambledRe.data(), scrambledIm.data(), n, fromScrambled.data()));
    double peak = 0, worst = 0;
    for (int t = 0; t < n; ++t) {
      peak = std::max(peak, std::fabs(ordered[t]));
      worst = std::max(worst, std::fabs(fromScrambled[t] - ordered[t]));
    }
    EXPECT_LE(worst, 1e-15 * std::log2(2.0 * n) * 4.0 * peak) << "n " << n;
  }
  std::vector<double> small = {1, 2};
  EXPECT_FALSE(inverseRealFftScrambled(small.data(), small.data(), 12, small.data()));
}

// The longest length is transformed (a tone lands on its line), the next is refused with the
// arrays untouched, and real transforms refuse what they cannot split.
TEST(RealFft, LongestLengthAndRefusals) {
  const int n = largestFftLength;
  std::vector<double> x(n);
  const int line = 12345;
  for (int t = 0; t < n; ++t)
    x[t] = std::cos(2.0 * std::numbers::pi * static_cast<double>(line) * t / n);
  std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
  ASSERT_TRUE(realFft(x.data(), n, re.data(), im.data()));
  EXPECT_NEAR(re[line], n / 2.0, 1e-6 * n);
  EXPECT_NEAR(re[line + 1], 0.0, 1e-6 * n);
  EXPECT_NEAR(im[line], 0.0, 1e-6 * n);

  std::vector<double> small = {1, 2};
  std::vector<double> outRe = {7, 7}, outIm = {7, 7};
  EXPECT_FALSE(realFft(small.data(), 2, outRe.data(), outIm.data()));
  EXPECT_FALSE(realFft(x.data(), 12, outRe.data(), outIm.data()));
  EXPECT_FALSE(inverseRealFft(outRe.data(), outIm.data(), 6, small.data()));
  EXPECT_EQ(outRe, (std::vector<double>{7, 7}));
  EXPECT_EQ(small, (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace zor
