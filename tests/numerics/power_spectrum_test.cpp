#include "numerics/power_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "numerics/fft.h"

namespace zor {
namespace {

// |X_k|² of the windowed record by the transform's definition, in long double.
std::vector<double> directPower(const std::vector<double>& x, const std::vector<double>& window,
                                int lines) {
  const int n = static_cast<int>(x.size());
  const long double pi = std::numbers::pi_v<long double>;
  std::vector<double> power(lines);
  for (int k = 0; k < lines; ++k) {
    long double re = 0.0L, im = 0.0L;
    for (int t = 0; t < n; ++t) {
      const long double angle = -2.0L * pi * ((static_cast<long long>(k) * t) % n) / n;
      const long double value = static_cast<long double>(x[t]) * (window.empty() ? 1 : window[t]);
      re += value * std::cos(angle);
      im += value * std::sin(angle);
    }
    power[k] = static_cast<double>(re * re + im * im);
  }
  return power;
}

// Every line up to n/2 and fewer, with and without a window: the lines added, scaled by the
// record's mean square over their energy, on top of what power held; the transform left in
// re and im at the stated positions.
TEST(PowerSpectrum, AddsTheNormalisedLinesOfTheWindowedRecord) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  for (const int n : {4, 64, 1024}) {
    for (const int lines : {n / 2 + 1, n / 4}) {
      for (const bool windowed : {false, true}) {
        std::vector<double> x(n), window;
        for (double& value : x) value = normal(random);
        if (windowed)
          for (int t = 0; t < n; ++t) window.push_back(std::exp(-3.0 * t / n));
        const std::vector<double> expected = directPower(x, window, lines);
        double meanSquare = 0, energy = 0;
        for (const double value : x) meanSquare += value * value / n;
        for (const double value : expected) energy += value;

        std::vector<double> re(n, NAN), im(n, NAN), power(lines, 1.0);
        const double factor =
            addNormalisedPowerSpectrum(x.data(), windowed ? window.data() : nullptr, n, lines,
                                       re.data(), im.data(), power.data());
        SCOPED_TRACE(testing::Message()
                     << "n " << n << " lines " << lines << " window " << windowed);
        EXPECT_NEAR(factor, meanSquare / energy, 1e-12 * factor);
        const std::uint32_t* positions = realFftLinePositions(n);
        ASSERT_NE(positions, nullptr);
        for (int k = 0; k < lines; ++k) {
          EXPECT_NEAR(power[k], 1.0 + factor * expected[k], 1e-12 * (1 + factor * energy));
          const std::uint32_t at = positions[k];
          EXPECT_NEAR(re[at] * re[at] + im[at] * im[at], expected[k], 1e-11 * energy);
        }
      }
    }
  }
}

TEST(PowerSpectrum, SilentRecordAddsNothing) {
  std::vector<double> x(16, 0.0), re(16), im(16), power(9, 2.5);
  EXPECT_EQ(
      addNormalisedPowerSpectrum(x.data(), nullptr, 16, 9, re.data(), im.data(), power.data()),
      0.0);
  for (const double value : power) EXPECT_EQ(value, 2.5);
}

}  // namespace
}  // namespace zor
