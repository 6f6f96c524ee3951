/*
 * Builds lists of vibration modes for three ideal structures and does the modal arithmetic on
 * them. A make function fills a StructureModel with the measured positions and, for the modes up
 * to a frequency limit, the shape sampled at those positions. applyDampingSpread may then give the
 * modes phases; an empty phase vector is what marks a mode as real in complexShape, modeResponse
 * and modalFrf. chooseExcitationPoints reads the finished model and relies on its modes standing
 * in ascending frequency. Nothing is kept between calls.
 */
#include "simulation/structure_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zor {

namespace {

constexpr double kPi = std::numbers::pi;

constexpr double kBeamLength = 1.0;  // m
constexpr double kBeamMass = 1.0;    // kg

constexpr double kCantileverLength = 1.0;  // m
constexpr double kCantileverMass = 1.0;    // kg

constexpr double kPlateSideA = 1.0;   // m, along x
// The slightly shorter side separates modes (2, 1) and (1, 2): plateFrequency gives 61.36 Hz and
// 63.64 Hz, where equal sides would give both the same value.
constexpr double kPlateSideB = 0.97;  // m, along y
constexpr double kPlateMass = 1.0;    // kg

// Two modes count as close when their frequencies differ by at most this fraction.
constexpr double kCloseModeFraction = 0.10;
// Scores closer than this are ties, decided by the lower point, so that rounding in the
// shape values cannot decide the choice.
constexpr double kScoreTie = 1e-9;

// Dividing by the (1, 1) term puts that mode at kPlateFirstFrequency whatever the sides are. The
// result grows with m and with n, which the loops of makePlateModel need in order to end.
double plateFrequency(int m, int n) {
  const double unit = (1.0 / (kPlateSideA * kPlateSideA) + 1.0 / (kPlateSideB * kPlateSideB));
  const double wave = (m * m) / (kPlateSideA * kPlateSideA) + (n * n) / (kPlateSideB * kPlateSideB);
  return kPlateFirstFrequency * wave / unit;
}

// The normalised amplitude |φ_r(point)|/peak.
double relativeAmplitude(const StructureMode& mode, int point) {
  return std::fabs(mode.shape[static_cast<size_t>(point)]) / mode.peakAmplitude;
}

// |sin| of the angle between the excitation vectors of two modes over the chosen points.
double separation(const StructureMode& a, const StructureMode& b, const std::vector<int>& points) {
  // A single point makes any two vectors parallel and gives 0, so the measure tells something only
  // from two points on. Amplitudes (1, 1) and (1, −1) give ab = 0 and a result of 1.
  double aa = 0, bb = 0, ab = 0;
  for (const int p : points) {
    const double x = a.shape[static_cast<size_t>(p)] / a.peakAmplitude;
    const double y = b.shape[static_cast<size_t>(p)] / b.peakAmplitude;
    aa += x * x;
    bb += y * y;
    ab += x * y;
  }
  // A mode without amplitude at these points has no direction; 0 ranks the pair as inseparable and
  // avoids a division by zero.
  if (aa <= 0 || bb <= 0) return 0;
  // Rounding can push the quotient just above 1 for parallel vectors; the clamp keeps the square
  // root from returning NaN.
  return std::sqrt(std::max(0.0, 1.0 - ab * ab / (aa * bb)));
}

// The largest |φ| of a cantilever mode over its length: sampled finely enough that every
// interior extremum is close to a sample, and including the free end, where it lies.
double cantileverPeak(double rootBetaL) {
  // At least 64 steps per unit of βx: the first root, 1.8751, is rounded up to 2 and gives 129
  // samples. The extra sample makes the last k / (samples − 1) exactly 1, the free end.
  const int samples = 64 * static_cast<int>(std::ceil(rootBetaL)) + 1;
  double peak = 0;
  for (int k = 0; k < samples; ++k) {
    peak = std::max(peak, std::fabs(cantileverShape(rootBetaL, k / (samples - 1.0))));
  }
  return peak;
}

// Position along the structure, 0 … 1, on which the phase field of applyDampingSpread runs.
double spanFraction(const StructureModel& model, const std::array<double, 3>& position) {
  if (model.name == "plate") return (position[0] / kPlateSideA + position[1] / kPlateSideB) / 2;
  return position[0] / (model.name == "cantilever" ? kCantileverLength : kBeamLength);
}

}  // namespace

std::complex<double> complexShape(const StructureMode& mode, int point) {
  const double amplitude = mode.shape[static_cast<size_t>(point)];
  if (mode.phase.empty()) return amplitude;
  return std::polar(amplitude, mode.phase[static_cast<size_t>(point)]);
}

std::complex<double> modePole(const StructureMode& mode) {
  const double omega = 2 * kPi * mode.frequency;
  // Only the pole with the positive imaginary part is returned; modeResponse adds its conjugate.
  // Damping must stay below 1: at 1 the imaginary part is zero, and modeResponse divides by it.
  return {-mode.damping * omega, omega * std::sqrt(1 - mode.damping * mode.damping)};
}

StructureModel makeBeamModel(int points, double damping, double highestFrequency) {
  StructureModel model;
  model.name = "beam";
  model.pointCount = points;
  model.gridColumns = points;
  model.gridRows = 1;
  for (int i = 1; i <= points; ++i) {
    // Dividing by points + 1 leaves out both supports, where every sine is zero: three points lie
    // at 0.25, 0.5 and 0.75 m.
    model.positions.push_back({i * kBeamLength / (points + 1), 0.0, 0.0});
  }
  const double peak = std::sqrt(2.0 / kBeamMass);
  // Frequencies rise with n, so the first one above the limit ends the list: a limit of 100 Hz
  // keeps 10, 40 and 90 Hz and stops at 160 Hz.
  for (int n = 1; kBeamFirstFrequency * n * n <= highestFrequency; ++n) {
    StructureMode mode;
    mode.frequency = kBeamFirstFrequency * n * n;
    mode.damping = damping;
    mode.m = n;
    mode.peakAmplitude = peak;
    for (const auto& position : model.positions) {
      mode.shape.push_back(peak * std::sin(n * kPi * position[0] / kBeamLength));
    }
    model.modes.push_back(std::move(mode));
  }
  return model;
}

// Bisection on the characteristic equation divided by cosh b, which keeps the values of the size
// of cos b however large the root is.
double cantileverRoot(int n) {
  // cos b + 1/cosh b changes sign exactly once between (n − 1)π and nπ.
  const auto characteristic = [](double b) { return std::cos(b) + 1 / std::cosh(b); };
  double low = (n - 1) * kPi, high = n * kPi;
  // The sign at the lower end tells which half to keep. For n = 1 the value at 0 is 2 and at π/2
  // about 0.40, both positive, so low moves up to π/2, towards the root at 1.8751.
  const bool risingAtLow = characteristic(low) < 0;
  for (;;) {
    const double middle = 0.5 * (low + high);
    // No tolerance is needed: once no double lies between low and high, the midpoint rounds to one
    // of them and the loop ends.
    if (middle <= low || middle >= high) return middle;
    ((characteristic(middle) < 0) == risingAtLow ? low : high) = middle;
  }
}

double cantileverShape(double rootBetaL, double x) {
  // cosh t − σ·sinh t = ½e^t·(1 − σ) + ½e^{−t}·(1 + σ) with t = βx, and 1 − σ written without
  // the cancellation of two large hyperbolic terms; every exponential below is at most 1.
  const double b = rootBetaL, t = rootBetaL * x;
  // Numerator and denominator of σ are both multiplied by 2e^{−b}, which turns the growing cosh
  // and sinh into decaying terms.
  const double decay = std::exp(-b);
  const double denominator = 1 - decay * decay + 2 * decay * std::sin(b);
  const double sigma = (1 + decay * decay + 2 * decay * std::cos(b)) / denominator;
  // This is ½e^t·(1 − σ). Computed from sigma directly, the difference would lose its digits as
  // sigma nears 1, and e^t would magnify the error.
  const double growing = std::exp(t - b) * (std::sin(b) - std::cos(b) - decay) / denominator;
  // At x = 0 the terms add up to ½(1 − σ) + ½(1 + σ) − 1 + 0 = 0, the clamped end.
  const double shape =
      growing + 0.5 * std::exp(-t) * (1 + sigma) - std::cos(t) + sigma * std::sin(t);
  return shape / std::sqrt(kCantileverMass);
}

StructureModel makeCantileverModel(int points, double damping, double highestFrequency) {
  StructureModel model;
  model.name = "cantilever";
  model.pointCount = points;
  model.gridColumns = points;
  model.gridRows = 1;
  for (int i = 1; i <= points; ++i) {
    model.positions.push_back({i * kCantileverLength / points, 0.0, 0.0});
  }
  const double firstRoot = cantileverRoot(1);
  for (int n = 1;; ++n) {
    const double root = cantileverRoot(n);
    // The second root against the first is 4.6941/1.8751 = 2.503, squared 6.267, which gives 25.1
    // Hz.
    const double frequency = kCantileverFirstFrequency * (root / firstRoot) * (root / firstRoot);
    if (frequency > highestFrequency) break;
    StructureMode mode;
    mode.frequency = frequency;
    mode.damping = damping;
    mode.m = n;
    // The peak is taken from the whole length, not from the measured points, so relative
    // amplitudes do not depend on where the points happen to lie.
    mode.peakAmplitude = cantileverPeak(root);
    for (const auto& position : model.positions) {
      mode.shape.push_back(cantileverShape(root, position[0] / kCantileverLength));
    }
    model.modes.push_back(std::move(mode));
  }
  return model;
}

bool plateGrid(int points, int& columns, int& rows) {
  // Searching downwards meets the largest divisor first. The start is one above the truncated
  // root, and the test on the square rejects it where it is too large: 12 points try 4 (16 > 12),
  // then 3, giving 3 rows and 4 columns.
  for (int divisor = static_cast<int>(std::sqrt(static_cast<double>(points))) + 1; divisor >= 2;
       --divisor) {
    if (divisor * divisor <= points && points % divisor == 0) {
      rows = divisor;
      columns = points / divisor;
      return true;
    }
  }
  // columns and rows keep the caller's values here, as for 7 points, where 3 and 2 both fail.
  return false;
}

StructureModel makePlateModel(int points, double damping, double highestFrequency) {
  StructureModel model;
  model.name = "plate";
  model.pointCount = points;
  plateGrid(points, model.gridColumns, model.gridRows);
  for (int r = 0; r < model.gridRows; ++r) {
    for (int c = 0; c < model.gridColumns; ++c) {
      model.positions.push_back({(c + 1) * kPlateSideA / (model.gridColumns + 1),
                                 (r + 1) * kPlateSideB / (model.gridRows + 1), 0.0});
    }
  }
  const double peak = 2.0 / std::sqrt(kPlateMass);
  // For a given m the mode with n = 1 is the lowest, so once it exceeds the limit no larger m can
  // contribute.
  for (int m = 1; plateFrequency(m, 1) <= highestFrequency; ++m) {
    for (int n = 1; plateFrequency(m, n) <= highestFrequency; ++n) {
      StructureMode mode;
      mode.frequency = plateFrequency(m, n);
      mode.damping = damping;
      mode.m = m;
      mode.n = n;
      mode.peakAmplitude = peak;
      for (const auto& position : model.positions) {
        mode.shape.push_back(peak * std::sin(m * kPi * position[0] / kPlateSideA) *
                             std::sin(n * kPi * position[1] / kPlateSideB));
      }
      model.modes.push_back(std::move(mode));
    }
  }
  // The loops deliver (1, 2) at 63.64 Hz before (2, 1) at 61.36 Hz. chooseExcitationPoints
  // subtracts the earlier frequency from the later one, and applyDampingSpread alternates its sign
  // along this order, so both depend on the sort.
  std::stable_sort(
      model.modes.begin(), model.modes.end(),
      [](const StructureMode& a, const StructureMode& b) { return a.frequency < b.frequency; });
  return model;
}

void applyDampingSpread(StructureModel& model, double spread) {
  // Phases left empty, rather than filled with zeros, keep the modes on the real branch of
  // modeResponse.
  if (spread == 0) return;
  for (size_t r = 0; r < model.modes.size(); ++r) {
    StructureMode& mode = model.modes[r];
    const double sign = r % 2 == 0 ? 1.0 : -1.0;
    // A spread of 0.4 turns a damping of 0.01 into 0.0122 for the first mode and 0.0082 for the
    // second. The factor acts on the present value, so a second call compounds it, while the
    // phases are rebuilt from scratch.
    mode.damping *= std::exp(sign * spread / 2);
    mode.phase.clear();
    for (const auto& position : model.positions) {
      mode.phase.push_back(sign * spread * (spanFraction(model, position) - 0.5));
    }
  }
}

std::complex<double> modeResponse(const StructureMode& mode, int responsePoint, int excitationPoint,
                                  std::complex<double> s, int responseKind) {
  if (mode.phase.empty()) {
    const double omega = 2 * kPi * mode.frequency;
    const double residue = mode.shape[static_cast<size_t>(responsePoint)] *
                           mode.shape[static_cast<size_t>(excitationPoint)];
    std::complex<double> response =
        residue / (s * s + 2 * mode.damping * omega * s + omega * omega);
    for (int k = 0; k < responseKind; ++k) response *= s;
    return response;
  }
  const std::complex<double> pole = modePole(mode);
  // The divisor 2j·Im λ comes from splitting the receptance into partial fractions; with zero
  // phases the two pole terms recombine into the real branch's result.
  std::complex<double> residue = complexShape(mode, responsePoint) *
                                 complexShape(mode, excitationPoint) /
                                 std::complex<double>(0, 2 * pole.imag());
  std::complex<double> constant = 0;
  // At k = 1 residue already holds R·λ, so the constant becomes 2·Re(R·λ) before the last
  // multiplication completes R·λ². For velocity the loop ends before that.
  for (int k = 0; k < responseKind; ++k) {
    // s·R/(s − λ) = R + R·λ/(s − λ): the polynomial part is dropped (see the header), except
    // the constant of the acceleration, the structure's mass line.
    if (k == 1) constant = 2 * std::real(residue);
    residue *= pole;
  }
  return residue / (s - pole) + std::conj(residue) / (s - std::conj(pole)) + constant;
}

std::complex<double> modalFrf(const StructureModel& model, int responsePoint, int excitationPoint,
                              double frequency, double windowDecay, int responseKind) {
  const std::complex<double> s(windowDecay, 2 * kPi * frequency);
  // The real modes' receptances are summed first and then multiplied by s^kind; the complex
  // modes come in their own form.
  std::complex<double> sum = 0, complexModes = 0;
  bool anyComplex = false;
  for (const StructureMode& mode : model.modes) {
    if (mode.phase.empty()) {
      sum += modeResponse(mode, responsePoint, excitationPoint, s, 0);
    } else {
      complexModes += modeResponse(mode, responsePoint, excitationPoint, s, responseKind);
      anyComplex = true;
    }
  }
  for (int k = 0; k < responseKind; ++k) sum *= s;
  return anyComplex ? sum + complexModes : sum;
}

std::vector<int> chooseExcitationPoints(const StructureModel& model, double bandTop, int count,
                                        const std::vector<int>& excluded, double& weakest) {
  std::vector<const StructureMode*> band;
  for (const StructureMode& mode : model.modes) {
    if (mode.frequency < bandTop) band.push_back(&mode);
  }
  std::vector<std::pair<const StructureMode*, const StructureMode*>> closePairs;
  for (size_t a = 0; a < band.size(); ++a) {
    for (size_t b = a + 1; b < band.size(); ++b) {
      // The gap is measured against the higher frequency: plate modes at 61.36 and 63.64 Hz differ
      // by 2.28 Hz, within the 6.36 Hz allowed, and form a pair.
      if (band[b]->frequency - band[a]->frequency <= kCloseModeFraction * band[b]->frequency) {
        closePairs.emplace_back(band[a], band[b]);
      }
    }
  }

  std::vector<int> chosen;
  weakest = 1.0;
  // A point once taken is not reconsidered. On a beam with three points and a band top of 50 Hz,
  // the modes at 10 and 40 Hz have relative amplitudes 0.707 and 1 at the outer points but 1 and 0
  // in the middle; points 0 and 2 tie at 0.707, and 0 is taken.
  while (static_cast<int>(chosen.size()) < count) {
    int bestPoint = -1;
    double bestScore = -1;
    double bestAmplitude = 0;
    double bestMean = 0;
    for (int p = 0; p < model.pointCount; ++p) {
      if (std::find(chosen.begin(), chosen.end(), p) != chosen.end() ||
          std::find(excluded.begin(), excluded.end(), p) != excluded.end()) {
        continue;
      }
      // With no mode in the band these values stand, all points tie, and the lowest available ones
      // are chosen.
      double amplitude = 1.0, mean = 0.0;
      for (const StructureMode* mode : band) {
        amplitude = std::min(amplitude, relativeAmplitude(*mode, p));
        mean += relativeAmplitude(*mode, p) / static_cast<double>(band.size());
      }
      double score = amplitude;
      if (!chosen.empty()) {
        std::vector<int> trial = chosen;
        trial.push_back(p);
        for (const auto& [a, b] : closePairs) score = std::min(score, separation(*a, *b, trial));
      }
      // Between equal scores the point that sees the modes more strongly on average.
      if (score > bestScore + kScoreTie ||
          (score >= bestScore - kScoreTie && mean > bestMean + kScoreTie)) {
        bestScore = score;
        bestMean = mean;
        bestPoint = p;
        // weakest is fed from this amplitude and not from the score, so the separation of close
        // modes steers the choice without entering the reported figure.
        bestAmplitude = amplitude;
      }
    }
    // The candidates have run out: the partial choice is dropped, while weakest keeps the value
    // from the points taken so far.
    if (bestPoint < 0) return {};
    chosen.push_back(bestPoint);
    weakest = std::min(weakest, bestAmplitude);
  }
  return chosen;
}

ModalStep exactModalStep(double frequency, double damping, double samplePeriod) {
  const double omega = 2 * kPi * frequency;
  const double decay = damping * omega;
  const double dampedOmega = omega * std::sqrt(1 - damping * damping);
  const double envelope = std::exp(-decay * samplePeriod);
  const double cosine = std::cos(dampedOmega * samplePeriod);
  const double sine = std::sin(dampedOmega * samplePeriod);

  ModalStep step;
  // The first column is the free motion after one sample from unit displacement, the second from
  // unit velocity.
  step.transition[0][0] = envelope * (cosine + decay / dampedOmega * sine);
  step.transition[0][1] = envelope * sine / dampedOmega;
  step.transition[1][0] = -envelope * omega * omega * sine / dampedOmega;
  step.transition[1][1] = envelope * (cosine - decay / dampedOmega * sine);
  // ∫₀ʰ e^{Aτ}·B dτ for B = [0, 1]: the step response of q and q̇ after one sample.
  step.input[0] = (1 - step.transition[0][0]) / (omega * omega);
  // The velocity after a unit step equals the displacement after a unit impulse, so this entry is
  // reused. For a short sample h the input nears [h²/2, h].
  step.input[1] = step.transition[0][1];
  return step;
}

}  // namespace zor
