// Lab-style FRFs: the H1 estimate from simulated time records converges to the exact FRF of
// the structure that made the records, the MIMO estimator separates uncorrelated inputs, the
// hammer's windows give the FRF at s + β, the long transform is a DFT, the free plate is a
// physical system with the designed features, and one seed gives one test.

#include "simulation/lab_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>

#include "simulation/free_plate.h"
#include "simulation/normal_generator.h"
#include "simulation/simulate.h"
#include "simulation/structure_models.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

using Complex = std::complex<double>;
using zor::testing::ScratchDir;

// The largest |Ĥ − H|/|H| over the lines from low to high Hz of point and reference.
double worstRelativeError(const StructureModel& model, const LabEstimate& estimate, int input,
                          int point, int reference, double maxFrequency, double low, double high,
                          int kind) {
  const auto& values = estimate.frf[static_cast<size_t>(input)][static_cast<size_t>(point)];
  const double step = maxFrequency / static_cast<double>(values.size() - 1);
  double worst = 0;
  for (size_t k = 1; k < values.size(); ++k) {
    const double f = static_cast<double>(k) * step;
    if (f < low || f > high) continue;
    const Complex exact = modalFrf(model, point, reference, f, estimate.windowDecay, kind);
    worst = std::max(worst, std::abs(values[k] - exact) / std::abs(exact));
  }
  return worst;
}

TEST(LabRecords, H1OfOneModeConvergesToTheExactFrfWithAverages) {
  // One mode at 10 Hz, 5 % damped: the Hanning bias at the peak is below 1 %, what is left
  // is the random error of the averages.
  const StructureModel model = makeBeamModel(3, 0.05, 15);
  ASSERT_EQ(model.modes.size(), 1u);
  const std::vector<int> references = {0};
  LabOptions few, many;
  few.averages = 4;
  many.averages = 400;
  LabEstimate a, b;
  std::string error;
  ASSERT_TRUE(estimateLabFrfs(model, references, 2, 40, 513, few, a, error)) << error;
  ASSERT_TRUE(estimateLabFrfs(model, references, 2, 40, 513, many, b, error)) << error;
  const double worstFew = worstRelativeError(model, a, 0, 1, 0, 40, 2, 38, 2);
  const double worstMany = worstRelativeError(model, b, 0, 1, 0, 40, 2, 38, 2);
  EXPECT_LT(worstMany, 0.015);
  EXPECT_LT(worstMany, worstFew);
}

TEST(LabRecords, MimoH1RecoversTheColumnOfEveryShaker) {
  // Modes at 10, 40, 90 and 160 Hz, 5 % damped: at least ten lines in every half-power band.
  // The leakage of three inputs leaves a random error of a few per cent after 200 blocks; a
  // column of another input would be wrong by its whole size.
  const StructureModel model = makeBeamModel(12, 0.05, 200);
  const std::vector<int> references = {1, 4, 9};
  LabOptions options;
  options.averages = 200;
  LabEstimate estimate;
  std::string error;
  ASSERT_TRUE(estimateLabFrfs(model, references, 1, 200, 2049, options, estimate, error)) << error;
  ASSERT_EQ(estimate.frf.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    for (const int point : {0, 6}) {
      EXPECT_LT(worstRelativeError(model, estimate, j, point, references[static_cast<size_t>(j)],
                                   200, 8, 12, 1),
                0.05)
          << "input " << j << " point " << point;
      EXPECT_LT(worstRelativeError(model, estimate, j, point, references[static_cast<size_t>(j)],
                                   200, 85, 95, 1),
                0.05)
          << "input " << j << " point " << point;
    }
  }
}

TEST(LabRecords, HammerWithWindowsEstimatesTheFrfAtTheWindowsDecay) {
  const StructureModel model = makeBeamModel(8, 0.003, 100);
  LabOptions options;
  options.excitation = LabExcitation::hammer;
  options.averages = 3;
  options.windowDecay = 4;
  LabEstimate estimate;
  std::string error;
  ASSERT_TRUE(estimateLabFrfs(model, {2}, 2, 100, 513, options, estimate, error)) << error;
  EXPECT_EQ(estimate.windowDecay, 4);
  // Without noise and with the response windowed to nothing by the block's end, the estimate
  // is the FRF at s = jω + β (the modes' own decay, 0.19 … 1.7/s, is far below β).
  EXPECT_LT(worstRelativeError(model, estimate, 0, 5, 2, 100, 5, 95, 2), 0.02);

  const std::vector<double> force = forceWindow(64, 10, 4, 4);
  EXPECT_EQ(force[14], 1.0);
  EXPECT_GT(force[16], 0.0);
  EXPECT_LT(force[16], 1.0);
  EXPECT_EQ(force[18], 0.0);
  EXPECT_EQ(force[63], 0.0);
  const std::vector<double> decay = exponentialWindow(64, 10, 2.0, 32.0);
  EXPECT_EQ(decay[10], 1.0);
  EXPECT_NEAR(decay[42], std::exp(-2.0), 1e-15);

  // The default window brings the slowest mode (10 Hz, 0.3 %: 0.19/s) to 1 % in 2 s.
  EXPECT_NEAR(defaultHammerDecay(model, 100, 2.0), std::log(100.0) / 2 - 0.006 * std::numbers::pi * 10,
              1e-12);
}

TEST(LabRecords, LongTransformIsTheDiscreteFourierTransform) {
  for (const int n : {1024, 1 << 17}) {
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0);
    for (int t = 0; t < n; ++t) {
      re[static_cast<size_t>(t)] = std::cos(2 * std::numbers::pi * 37.0 * t / n) + (t == 5 ? 1.0 : 0.0);
    }
    const std::vector<double> original = re;
    transformAnyLength(re, im, -1);
    // X[k] = n/2 at ±37, plus e^(−2πi·5k/n) of the impulse.
    for (const int k : {0, 1, 37, n - 37, n / 3}) {
      const double angle = -2 * std::numbers::pi * 5.0 * k / n;
      const double cosine = k == 37 || k == n - 37 ? n / 2.0 : 0.0;
      EXPECT_NEAR(re[static_cast<size_t>(k)], cosine + std::cos(angle), 1e-8 * n) << n << " " << k;
      EXPECT_NEAR(im[static_cast<size_t>(k)], std::sin(angle), 1e-8 * n) << n << " " << k;
    }
    transformAnyLength(re, im, +1);
    for (int t = 0; t < n; t += 997) EXPECT_NEAR(re[static_cast<size_t>(t)], original[static_cast<size_t>(t)], 1e-12);
  }
}

TEST(LabRecords, AmbientResponseHasTheVarianceOfItsSpectrum) {
  // Unit white force (one-sided PSD 2/fs up to fs/2) through a 5 %-damped mode: the response's
  // variance is ∫ |H|²·2/fs df over 0 … fs/2.
  const StructureModel model = makeBeamModel(3, 0.05, 15);
  const double fs = 200;
  NormalGenerator random(3);
  const int samples = 1 << 18;
  const std::vector<std::vector<double>> series =
      ambientResponses(model, {0}, {1, 2}, 0, fs, samples, random);
  ASSERT_EQ(series.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    double variance = 0;
    for (const double value : series[static_cast<size_t>(i)]) variance += value * value;
    variance /= samples;
    double expected = 0;
    const int steps = 20000;
    for (int k = 1; k < steps; ++k) {
      const double f = 0.5 * fs * k / steps;
      expected += std::norm(modalFrf(model, i + 1, 0, f, 0, 0)) * 2 / fs * (0.5 * fs / steps);
    }
    EXPECT_NEAR(variance / expected, 1.0, 0.05) << i;
  }
}

TEST(FreePlate, IsAPhysicalStructureWithTheDesignedFeatures) {
  for (const std::uint64_t seed : {1u, 2u, 7u}) {
    FreePlateDesign design;
    design.seed = seed;
    StructureModel model;
    std::string error;
    ASSERT_TRUE(makeFreePlateModel(design, model, error)) << error;
    std::vector<const StructureMode*> band;
    for (const StructureMode& mode : model.modes) {
      if (mode.frequency < design.maxFrequency && mode.m + mode.n >= 2) band.push_back(&mode);
    }
    EXPECT_EQ(band.size(), 30u) << seed;
    double tightest = 1, lowDamping = 1, highDamping = 0;
    bool heavyBesideSharp = false;
    for (size_t r = 0; r < band.size(); ++r) {
      lowDamping = std::min(lowDamping, band[r]->damping);
      highDamping = std::max(highDamping, band[r]->damping);
      if (r == 0) continue;
      const double gap = band[r]->frequency / band[r - 1]->frequency - 1;
      tightest = std::min(tightest, gap);
      const double a = band[r - 1]->damping, b = band[r]->damping;
      if (gap < 0.04 && std::max(a, b) >= 0.04 && std::min(a, b) <= 0.009) heavyBesideSharp = true;
    }
    EXPECT_NEAR(tightest, 0.003, 0.0005) << seed;
    EXPECT_LT(lowDamping, 0.0031) << seed;
    EXPECT_GT(highDamping, 0.04) << seed;
    EXPECT_TRUE(heavyBesideSharp) << seed;

    // A second-order system with identity mass: its receptance falls as 1/s², so the
    // residues of every point pair sum to 0, and the acceleration's constant is Φᵀ·Φ > 0 at
    // a driving point.
    for (const auto& [p, q] : {std::pair{0, 0}, std::pair{5, 30}}) {
      double residues = 0, scale = 0, mass = 0;
      for (const StructureMode& mode : model.modes) {
        const Complex pole = modePole(mode);
        const Complex residue =
            complexShape(mode, p) * complexShape(mode, q) / Complex(0, 2 * pole.imag());
        residues += 2 * residue.real();
        scale += std::abs(residue);
        mass += 2 * (residue * pole).real();
      }
      EXPECT_LT(std::fabs(residues), 1e-9 * scale) << seed << " " << p << "," << q;
      if (p == q) {
        EXPECT_GT(mass, 0) << seed;
      }
    }
    // Complex modes: some shape's phases spread beyond a few degrees.
    double spread = 0;
    for (const StructureMode* mode : band) {
      for (size_t p = 0; p < mode->phase.size(); ++p) {
        if (mode->shape[p] < 0.2 * mode->peakAmplitude) continue;
        const double phase = std::remainder(mode->phase[p], std::numbers::pi);
        spread = std::max(spread, std::fabs(phase));
      }
    }
    EXPECT_GT(spread, 0.05) << seed;
  }
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LabRecords, OneSeedGivesOneTestAndTheTruthRatesEveryMode) {
  ScratchDir dir;
  SimulationOptions options;
  options.structure = SimulatedStructure::freeplate;
  options.estimate = FrfEstimate::h1;
  options.points = 12;
  options.lines = 1025;
  options.averages = 4;
  options.noise = 0.05;
  options.forceNoise = 0.01;
  options.bandModes = 12;
  std::string error;
  for (const char* run : {"a", "b"}) {
    ASSERT_EQ(simulateTest(options, (dir.path() / run).string(), error), SimulationResult::written)
        << error;
  }
  options.seed = 2;
  ASSERT_EQ(simulateTest(options, (dir.path() / "c").string(), error), SimulationResult::written)
      << error;
  for (const char* file : {"freeplate#1.frf", "freeplate#7.frf", "truth.json"}) {
    EXPECT_EQ(fileBytes(dir.path() / "a" / file), fileBytes(dir.path() / "b" / file)) << file;
    EXPECT_NE(fileBytes(dir.path() / "a" / file), fileBytes(dir.path() / "c" / file)) << file;
  }
  const nlohmann::json truth = nlohmann::json::parse(fileBytes(dir.path() / "a" / "truth.json"));
  EXPECT_EQ(truth.at("estimate").at("averages"), 4);
  for (const auto& mode : truth.at("modes")) {
    const double visibility = mode.at("visibility").get<double>();
    EXPECT_EQ(mode.at("aboveNoise").get<bool>(), visibility >= kAboveNoiseRatio);
    const auto& ratios = mode.at("peakToNoise");
    EXPECT_EQ(ratios.size(), truth.at("records").size());
    double best = 0;
    for (const auto& ratio : ratios) best = std::max(best, ratio.get<double>());
    EXPECT_EQ(best, visibility);
  }
}

TEST(LabRecords, SimulateRefusesOptionsThatDoNotApply) {
  ScratchDir dir;
  struct Case {
    SimulationOptions options;
    const char* needle;
  };
  SimulationOptions exactWithAverages;
  exactWithAverages.averages = 10;
  SimulationOptions shakerWithWindow;
  shakerWithWindow.estimate = FrfEstimate::h1;
  shakerWithWindow.windowDecay = 2;
  SimulationOptions badOverlap;
  badOverlap.estimate = FrfEstimate::h1;
  badOverlap.overlap = 1;
  SimulationOptions omaEstimate;
  omaEstimate.estimate = FrfEstimate::h1;
  omaEstimate.oma = true;
  SimulationOptions spreadPlate;
  spreadPlate.structure = SimulatedStructure::freeplate;
  spreadPlate.dampingSpread = 0.5;
  for (const Case& c : {Case{exactWithAverages, "--estimate h1"}, Case{shakerWithWindow, "--window"},
                        Case{badOverlap, "--overlap"}, Case{omaEstimate, "FRF tests only"},
                        Case{spreadPlate, "--damping-spread"}}) {
    std::string error;
    EXPECT_EQ(simulateTest(c.options, dir.path().string(), error),
              SimulationResult::unusableArguments);
    EXPECT_NE(error.find(c.needle), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zor
