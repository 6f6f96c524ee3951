#include "simulation/free_plate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <random>

#include "numerics/eigen_kernels.h"
#include "numerics/matrix.h"
#include "platform/format.h"

namespace zor {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

constexpr double kSideA = 0.8;     // m, along x (the longer side)
constexpr double kPlateMass = 2.0;  // kg
constexpr double kPoisson = 0.3;
// The Ritz model holds the flexible modes up to this multiple of the band's top.
constexpr double kModelSpan = 2.5;
// Neighbouring modes of different close groups lie at least this fraction apart.
constexpr double kGroupSeparation = 0.03;
// The heave mode on the supports, as a fraction of the lowest flexible frequency.
constexpr double kHeaveFraction = 0.12;
constexpr double kRigidDamping = 0.04;
// The dashpots add at most this fraction of any flexible mode's designed damping, and couple
// two modes by at most this fraction of the distance of their frequencies (rad/s), so that
// no pair is pulled together into one frequency.
constexpr double kDashpotShare = 0.5;
constexpr double kDashpotCoupling = 0.4;
constexpr int kTuningSteps = 60;
constexpr double kFrequencyTolerance = 1e-13;
constexpr double kDampingTolerance = 1e-12;
// Grid of the peak search over the plate, per side.
constexpr int kPeakGrid = 33;

// Uniform deviates in [0, 1) from the 53 high bits of a 64-bit Mersenne twister: the same
// sequence on every platform.
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed ^ 0x5eed'f1a7'e0c0'ffeeULL) {}
  double next() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double between(double low, double high) { return low + (high - low) * next(); }
  double logBetween(double low, double high) {
    return std::exp(between(std::log(low), std::log(high)));
  }
  int index(int count) { return std::min(count - 1, static_cast<int>(next() * count)); }

 private:
  std::mt19937_64 engine_;
};

// Warburton's coefficients G, H, J of a free-free edge for beam-function index m.
struct EdgeCoefficients {
  double g = 0, h = 0, j = 0;
};
EdgeCoefficients freeEdge(int m) {
  if (m == 0) return {};
  if (m == 1) return {0, 0, 12 / (kPi * kPi)};
  if (m == 2) return {1.506, 1.248, 5.017};
  const double g = m - 0.5;
  return {g, g * g * (1 - 2 / (g * kPi)), g * g * (1 + 6 / (g * kPi))};
}

// The free-free plate's frequency parameter of mode (m, n), proportional to ω².
double plateParameter(int m, int n, double aspect) {
  const EdgeCoefficients x = freeEdge(m), y = freeEdge(n);
  const double r2 = aspect * aspect;
  return std::pow(x.g, 4) + std::pow(y.g, 4) * r2 * r2 +
         2 * r2 * (kPoisson * x.h * y.h + (1 - kPoisson) * x.j * y.j);
}

double rawFreeFreeShape(double root, double xi) {
  const double b = root, t = root * xi;
  const double decay = std::exp(-b);
  const double denominator = 1 - decay * decay - 2 * decay * std::sin(b);
  const double sigma = (1 + decay * decay - 2 * decay * std::cos(b)) / denominator;
  const double growing = std::exp(t - b) * (std::cos(b) - std::sin(b) - decay) / denominator;
  return growing + 0.5 * std::exp(-t) * (1 + sigma) + std::cos(t) - sigma * std::sin(t);
}

// 1/√(∫₀¹ X² dξ) of the flexible function of root, by Simpson's rule.
double flexibleNorm(double root) {
  const int intervals = 4096;
  double sum = 0;
  for (int i = 0; i <= intervals; ++i) {
    const double value = rawFreeFreeShape(root, static_cast<double>(i) / intervals);
    const double weight = i == 0 || i == intervals ? 1 : (i % 2 == 1 ? 4 : 2);
    sum += weight * value * value;
  }
  return 1 / std::sqrt(sum / (3.0 * intervals));
}

// A close group: members consecutive in frequency, at the given ratios above the first.
struct Group {
  std::vector<double> gaps;  // fraction from each member to the next
};

struct Coordinate {
  int m = 0, n = 0;
  double frequency = 0;  // designed, Hz
  double damping = 0;    // designed
};

struct Point2 {
  double x = 0, y = 0;  // fractions of the sides
};

// Chooses disjoint runs of consecutive band indices for the groups, in their order, at
// random among the places that leave a free index on either side; groups that find no
// place are left out.
std::vector<int> placeGroups(const std::vector<int>& sizes, int bandModes, Uniform& random) {
  std::vector<int> taken(static_cast<size_t>(bandModes), 0);
  std::vector<int> starts;
  for (const int size : sizes) {
    std::vector<int> places;
    for (int s = 2; s + size <= bandModes - 1; ++s) {
      bool free = true;
      for (int i = s - 1; i <= s + size && free; ++i) free = taken[static_cast<size_t>(i)] == 0;
      if (free) places.push_back(s);
    }
    if (places.empty()) {
      starts.push_back(-1);
      continue;
    }
    const int start = places[static_cast<size_t>(random.index(static_cast<int>(places.size())))];
    for (int i = start; i < start + size; ++i) taken[static_cast<size_t>(i)] = 1;
    starts.push_back(start);
  }
  return starts;
}

using ComplexMatrix = std::vector<Complex>;  // row-major n × n

// LU with partial pivoting in place; a zero pivot becomes a tiny one (inverse iteration at
// an exact eigenvalue).
void luFactor(ComplexMatrix& a, int n, std::vector<int>& pivot) {
  pivot.assign(static_cast<size_t>(n), 0);
  double scale = 0;
  for (const Complex& value : a) scale = std::max(scale, std::abs(value));
  for (int k = 0; k < n; ++k) {
    int best = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::abs(a[static_cast<size_t>(i * n + k)]) > std::abs(a[static_cast<size_t>(best * n + k)]))
        best = i;
    }
    pivot[static_cast<size_t>(k)] = best;
    if (best != k) {
      for (int j = 0; j < n; ++j)
        std::swap(a[static_cast<size_t>(k * n + j)], a[static_cast<size_t>(best * n + j)]);
    }
    Complex& diagonal = a[static_cast<size_t>(k * n + k)];
    if (std::abs(diagonal) < 1e-300 + 1e-17 * scale) diagonal = 1e-17 * scale + 1e-300;
    for (int i = k + 1; i < n; ++i) {
      const Complex factor = a[static_cast<size_t>(i * n + k)] / diagonal;
      a[static_cast<size_t>(i * n + k)] = factor;
      for (int j = k + 1; j < n; ++j)
        a[static_cast<size_t>(i * n + j)] -= factor * a[static_cast<size_t>(k * n + j)];
    }
  }
}

void luSolveInPlace(const ComplexMatrix& a, int n, const std::vector<int>& pivot,
                    std::vector<Complex>& x) {
  for (int k = 0; k < n; ++k) std::swap(x[static_cast<size_t>(k)], x[static_cast<size_t>(pivot[static_cast<size_t>(k)])]);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) x[static_cast<size_t>(i)] -= a[static_cast<size_t>(i * n + j)] * x[static_cast<size_t>(j)];
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int j = i + 1; j < n; ++j) x[static_cast<size_t>(i)] -= a[static_cast<size_t>(i * n + j)] * x[static_cast<size_t>(j)];
    x[static_cast<size_t>(i)] /= a[static_cast<size_t>(i * n + i)];
  }
}

// The eigenvalues with positive imaginary part of λ²·I + λ·C + K (both n × n, row-major),
// ascending in |λ|; empty when the iteration fails or a mode is not underdamped.
std::vector<Complex> quadraticEigenvalues(const std::vector<double>& k, const std::vector<double>& c,
                                          int n) {
  Matrix a = allocMatrix(2 * n, 2 * n);
  if (!a) return {};
  for (int i = 0; i < n; ++i) {
    a[i][n + i] = 1;
    for (int j = 0; j < n; ++j) {
      a[n + i][j] = -k[static_cast<size_t>(i * n + j)];
      a[n + i][n + j] = -c[static_cast<size_t>(i * n + j)];
    }
  }
  std::vector<double> re(static_cast<size_t>(2 * n)), im(static_cast<size_t>(2 * n));
  if (!realEigenvalues(2 * n, a, re.data(), im.data())) return {};
  std::vector<Complex> poles;
  for (int i = 0; i < 2 * n; ++i) {
    if (im[static_cast<size_t>(i)] > 0) poles.emplace_back(re[static_cast<size_t>(i)], im[static_cast<size_t>(i)]);
  }
  if (static_cast<int>(poles.size()) != n) return {};
  std::sort(poles.begin(), poles.end(),
            [](const Complex& x, const Complex& y) { return std::abs(x) < std::abs(y); });
  return poles;
}

// Refines pole and finds its eigenvector x by inverse iteration with Newton steps on the
// pole: x is scaled so that xᵀ·(2λ·I + C)·x = 1.
void refineEigenpair(const std::vector<double>& k, const std::vector<double>& c, int n,
                     Complex& pole, std::vector<Complex>& x) {
  x.assign(static_cast<size_t>(n), Complex(1, 0));
  for (size_t i = 0; i < x.size(); ++i) x[i] = Complex(1.0 + 0.01 * static_cast<double>(i), 0.0);
  ComplexMatrix q(static_cast<size_t>(n * n));
  std::vector<int> pivot;
  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        q[static_cast<size_t>(i * n + j)] =
            pole * c[static_cast<size_t>(i * n + j)] + k[static_cast<size_t>(i * n + j)];
      }
      q[static_cast<size_t>(i * n + i)] += pole * pole;
    }
    luFactor(q, n, pivot);
    for (int iteration = 0; iteration < 2; ++iteration) {
      luSolveInPlace(q, n, pivot, x);
      double norm = 0;
      for (const Complex& value : x) norm = std::max(norm, std::abs(value));
      for (Complex& value : x) value /= norm;
    }
    // Newton on xᵀ·Q(λ)·x = 0 with Q' = 2λ·I + C.
    Complex residual = 0, slope = 0;
    for (int i = 0; i < n; ++i) {
      Complex qx = pole * pole * x[static_cast<size_t>(i)], cx = 2.0 * pole * x[static_cast<size_t>(i)];
      for (int j = 0; j < n; ++j) {
        qx += (pole * c[static_cast<size_t>(i * n + j)] + k[static_cast<size_t>(i * n + j)]) *
              x[static_cast<size_t>(j)];
        cx += c[static_cast<size_t>(i * n + j)] * x[static_cast<size_t>(j)];
      }
      residual += x[static_cast<size_t>(i)] * qx;
      slope += x[static_cast<size_t>(i)] * cx;
    }
    pole -= residual / slope;
  }
  Complex normaliser = 0;
  for (int i = 0; i < n; ++i) {
    Complex cx = 2.0 * pole * x[static_cast<size_t>(i)];
    for (int j = 0; j < n; ++j) cx += c[static_cast<size_t>(i * n + j)] * x[static_cast<size_t>(j)];
    normaliser += x[static_cast<size_t>(i)] * cx;
  }
  const Complex scale = 1.0 / std::sqrt(normaliser);
  for (Complex& value : x) value *= scale;
}

}  // namespace

double freeFreeRoot(int n) {
  // cos b − 1/cosh b changes sign exactly once between nπ and (n + 1)π.
  const auto characteristic = [](double b) { return std::cos(b) - 1 / std::cosh(b); };
  double low = n * kPi, high = (n + 1) * kPi;
  const bool risingAtLow = characteristic(low) < 0;
  for (;;) {
    const double middle = 0.5 * (low + high);
    if (middle <= low || middle >= high) return middle;
    ((characteristic(middle) < 0) == risingAtLow ? low : high) = middle;
  }
}

double freeFreeShape(int m, double xi) {
  if (m == 0) return 1;
  if (m == 1) return std::sqrt(3.0) * (2 * xi - 1);
  static thread_local std::map<int, std::pair<double, double>> cache;  // root, norm
  auto found = cache.find(m);
  if (found == cache.end()) {
    const double root = freeFreeRoot(m - 1);
    found = cache.emplace(m, std::make_pair(root, flexibleNorm(root))).first;
  }
  return found->second.second * rawFreeFreeShape(found->second.first, xi);
}

bool makeFreePlateModel(const FreePlateDesign& design, StructureModel& model, std::string& error) {
  int columns = 0, rows = 0;
  // A modal summary numbers its records' points 0 … 9999.
  constexpr int maxPoints = 9999;
  if (design.points < 6 || design.points > maxPoints ||
      !plateGrid(design.points, columns, rows)) {
    error = formatText(
        "--points %d: the free plate needs 6 … %d points that form a grid of at least 2 × 2 "
        "(e.g. 42 = 7 × 6)",
        design.points, maxPoints);
    return false;
  }
  if (design.bandModes < 10 || design.bandModes > 60) {
    error = formatText("--modes %d: the free plate holds 10 … 60 flexible modes in the band",
                       design.bandModes);
    return false;
  }
  Uniform random(design.seed);
  const double aspect = random.between(1.18, 1.42);  // a/b
  const double sideB = kSideA / aspect;
  const double top = design.maxFrequency;

  // The flexible modes by Warburton's formula, ascending.
  std::vector<Coordinate> flexible;
  for (int m = 0; m <= 40; ++m) {
    for (int n = 0; n <= 40; ++n) {
      if (m + n <= 1 || (m == 1 && n == 0) || (m == 0 && n == 1)) continue;
      flexible.push_back({m, n, std::sqrt(plateParameter(m, n, aspect)), 0});
    }
  }
  std::sort(flexible.begin(), flexible.end(),
            [](const Coordinate& x, const Coordinate& y) { return x.frequency < y.frequency; });
  const int band = design.bandModes;

  // Close groups among the band's modes, then the blocks kept apart, then the scale that
  // puts the band's top between the last band mode and the next.
  const std::vector<Group> groups = {
      {{0.003}},                                     // the tightest pair
      {{random.between(0.0055, 0.0065), random.between(0.006, 0.007)}},  // a triplet
      {{random.between(0.025, 0.035)}},              // heavily damped beside sharp
      {{random.between(0.012, 0.014)}},
      {{random.between(0.012, 0.014)}},
      {{random.between(0.008, 0.010)}},
      {{random.between(0.018, 0.020)}},
  };
  std::vector<int> sizes;
  for (const Group& group : groups) sizes.push_back(static_cast<int>(group.gaps.size()) + 1);
  const std::vector<int> starts = placeGroups(sizes, band, random);
  std::vector<int> groupOf(flexible.size(), -1);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (starts[g] < 0) continue;
    for (int i = 0; i < sizes[g]; ++i) groupOf[static_cast<size_t>(starts[g] + i)] = static_cast<int>(g);
  }
  for (size_t i = 1; i < flexible.size(); ++i) {
    const int g = groupOf[i];
    if (g >= 0 && groupOf[i - 1] == g) {
      const int member = static_cast<int>(i) - starts[static_cast<size_t>(g)];
      flexible[i].frequency =
          flexible[i - 1].frequency * (1 + groups[static_cast<size_t>(g)].gaps[static_cast<size_t>(member - 1)]);
    } else {
      const double floor = flexible[i - 1].frequency * (1 + kGroupSeparation);
      if (flexible[i].frequency < floor) {
        // Moves the whole run that starts here, so a group keeps its spacing.
        flexible[i].frequency = floor;
      }
    }
  }
  const double scale =
      top / std::sqrt(flexible[static_cast<size_t>(band - 1)].frequency *
                      flexible[static_cast<size_t>(band)].frequency);
  for (Coordinate& coordinate : flexible) coordinate.frequency *= scale;
  std::erase_if(flexible, [top](const Coordinate& c) { return c.frequency > kModelSpan * top; });

  // Damping: a spread of moderate values, then the designed extremes.
  for (Coordinate& coordinate : flexible) coordinate.damping = random.logBetween(0.005, 0.02);
  std::vector<int> assigned(static_cast<size_t>(band), 0);
  const int heavyGroup = 2;
  if (starts[heavyGroup] >= 0) {
    const int lower = starts[heavyGroup];
    const bool heavyFirst = random.next() < 0.5;
    flexible[static_cast<size_t>(heavyFirst ? lower : lower + 1)].damping = random.between(0.04, 0.05);
    flexible[static_cast<size_t>(heavyFirst ? lower + 1 : lower)].damping = random.between(0.006, 0.009);
    assigned[static_cast<size_t>(lower)] = assigned[static_cast<size_t>(lower + 1)] = 1;
  }
  const auto pickFree = [&](int from) {
    std::vector<int> free;
    for (int i = from; i < band; ++i) {
      if (!assigned[static_cast<size_t>(i)] && groupOf[static_cast<size_t>(i)] < 0) free.push_back(i);
    }
    if (free.empty()) return -1;
    const int chosen = free[static_cast<size_t>(random.index(static_cast<int>(free.size())))];
    assigned[static_cast<size_t>(chosen)] = 1;
    return chosen;
  };
  if (const int sharp = pickFree(band / 2); sharp >= 0)
    flexible[static_cast<size_t>(sharp)].damping = random.between(0.002, 0.003);
  if (const int broad = pickFree(1); broad >= 0)
    flexible[static_cast<size_t>(broad)].damping = random.between(0.035, 0.04);

  // The Ritz coordinates: the three rigid-body ones, then the flexible ones.
  const double lowest = flexible.front().frequency;
  std::vector<Coordinate> coordinates = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  coordinates.insert(coordinates.end(), flexible.begin(), flexible.end());
  const int n = static_cast<int>(coordinates.size());

  // Geometry: the measured grid over the whole plate, edges and corners included, the
  // supports near the corners, two dashpots inside.
  model = StructureModel();
  model.name = "freeplate";
  model.pointCount = design.points;
  model.gridColumns = columns;
  model.gridRows = rows;
  std::vector<Point2> measured;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Point2 point{c / (columns - 1.0), r / (rows - 1.0)};
      measured.push_back(point);
      model.positions.push_back({point.x * kSideA, point.y * sideB, 0.0});
    }
  }
  std::vector<Point2> supports;
  for (int corner = 0; corner < 4; ++corner) {
    const double u = random.between(0.12, 0.22), v = random.between(0.12, 0.22);
    supports.push_back({corner % 2 == 0 ? u : 1 - u, corner < 2 ? v : 1 - v});
  }
  std::vector<Point2> dashpots = {{random.between(0.2, 0.8), random.between(0.2, 0.8)},
                                  {random.between(0.2, 0.8), random.between(0.2, 0.8)}};
  std::vector<double> supportWeights, dashpotWeights;
  for (size_t i = 0; i < supports.size(); ++i) supportWeights.push_back(random.between(0.6, 1.4));
  for (size_t i = 0; i < dashpots.size(); ++i) dashpotWeights.push_back(random.between(0.5, 1.5));

  const double massRoot = std::sqrt(kPlateMass);
  const auto shapeAt = [&](const Coordinate& c, const Point2& p) {
    return freeFreeShape(c.m, p.x) * freeFreeShape(c.n, p.y) / massRoot;
  };
  const auto outer = [&](const std::vector<Point2>& places, const std::vector<double>& weights) {
    std::vector<double> sum(static_cast<size_t>(n * n), 0.0);
    for (size_t d = 0; d < places.size(); ++d) {
      std::vector<double> phi(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) phi[static_cast<size_t>(i)] = shapeAt(coordinates[static_cast<size_t>(i)], places[d]);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) sum[static_cast<size_t>(i * n + j)] += weights[d] * phi[static_cast<size_t>(i)] * phi[static_cast<size_t>(j)];
      }
    }
    return sum;
  };
  // Supports: springs giving the heave mode its frequency, and dashpots; interior dashpots.
  const std::vector<double> supportUnit = outer(supports, supportWeights);
  const double heave = 2 * kPi * kHeaveFraction * lowest;
  const double spring = heave * heave / supportUnit[0];
  std::vector<double> dashpotUnit = outer(dashpots, dashpotWeights);
  for (size_t i = 0; i < dashpotUnit.size(); ++i) dashpotUnit[i] += 0.5 * supportUnit[i];
  double dashpotScale = 1e300;
  for (int i = 3; i < n; ++i) {
    const Coordinate& ci = coordinates[static_cast<size_t>(i)];
    const double omega = 2 * kPi * ci.frequency;
    dashpotScale = std::min(dashpotScale, kDashpotShare * 2 * ci.damping * omega /
                                              dashpotUnit[static_cast<size_t>(i * n + i)]);
    for (int j = 3; j < n; ++j) {
      if (j == i) continue;
      const double distance = 2 * kPi * std::fabs(ci.frequency - coordinates[static_cast<size_t>(j)].frequency);
      const double coupling = std::fabs(dashpotUnit[static_cast<size_t>(i * n + j)]);
      if (coupling > 0) dashpotScale = std::min(dashpotScale, kDashpotCoupling * distance / coupling);
    }
  }

  // Tuning of the diagonal terms to the designed poles.
  std::vector<double> stiffness(static_cast<size_t>(n), 0.0), modalDamping(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const Coordinate& ci = coordinates[static_cast<size_t>(i)];
    const double omega = 2 * kPi * ci.frequency;
    stiffness[static_cast<size_t>(i)] = omega * omega;
    modalDamping[static_cast<size_t>(i)] =
        i < 3 ? 2 * kRigidDamping * heave
              : 2 * ci.damping * omega - dashpotScale * dashpotUnit[static_cast<size_t>(i * n + i)];
  }
  std::vector<double> k(static_cast<size_t>(n * n)), c(static_cast<size_t>(n * n));
  std::vector<Complex> poles;
  const auto assemble = [&] {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const size_t at = static_cast<size_t>(i * n + j);
        k[at] = spring * supportUnit[at] + (i == j ? stiffness[static_cast<size_t>(i)] : 0.0);
        c[at] = dashpotScale * dashpotUnit[at] + (i == j ? modalDamping[static_cast<size_t>(i)] : 0.0);
      }
    }
  };
  for (int step = 0; step < kTuningSteps; ++step) {
    assemble();
    poles = quadraticEigenvalues(k, c, n);
    if (poles.empty()) {
      error = "the free plate's eigenvalues could not be computed";
      return false;
    }
    double worst = 0;
    for (int i = 3; i < n; ++i) {
      const Coordinate& ci = coordinates[static_cast<size_t>(i)];
      const double frequency = std::abs(poles[static_cast<size_t>(i)]) / (2 * kPi);
      const double damping = -poles[static_cast<size_t>(i)].real() / std::abs(poles[static_cast<size_t>(i)]);
      const double omega = 2 * kPi * ci.frequency;
      const double ratio = ci.frequency / frequency;
      stiffness[static_cast<size_t>(i)] *= ratio * ratio;
      modalDamping[static_cast<size_t>(i)] += 2 * omega * (ci.damping - damping);
      worst = std::max({worst, std::fabs(ratio - 1) / kFrequencyTolerance,
                        std::fabs(ci.damping - damping) / kDampingTolerance});
    }
    if (worst < 1) break;
  }
  assemble();
  poles = quadraticEigenvalues(k, c, n);
  if (poles.empty()) {
    error = "the free plate's eigenvalues could not be computed";
    return false;
  }

  // The measured and the peak-search grids' coordinate shapes.
  std::vector<std::vector<double>> pointShapes(measured.size(), std::vector<double>(static_cast<size_t>(n)));
  for (size_t p = 0; p < measured.size(); ++p) {
    for (int i = 0; i < n; ++i) pointShapes[p][static_cast<size_t>(i)] = shapeAt(coordinates[static_cast<size_t>(i)], measured[p]);
  }
  std::vector<std::vector<double>> gridShapes;
  for (int gx = 0; gx < kPeakGrid; ++gx) {
    for (int gy = 0; gy < kPeakGrid; ++gy) {
      const Point2 point{gx / (kPeakGrid - 1.0), gy / (kPeakGrid - 1.0)};
      std::vector<double> row(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)] = shapeAt(coordinates[static_cast<size_t>(i)], point);
      gridShapes.push_back(std::move(row));
    }
  }

  std::vector<Complex> x;
  for (int r = 0; r < n; ++r) {
    Complex pole = poles[static_cast<size_t>(r)];
    refineEigenpair(k, c, n, pole, x);
    // ψ = x·√(2j·Im λ): the residue ψψᵀ/(2j·Im λ) is then xxᵀ with xᵀ(2λI + C)x = 1.
    const Complex factor = std::sqrt(Complex(0, 2 * pole.imag()));
    int dominant = 0;
    for (int i = 1; i < n; ++i) {
      if (std::abs(x[static_cast<size_t>(i)]) > std::abs(x[static_cast<size_t>(dominant)])) dominant = i;
    }
    StructureMode mode;
    mode.frequency = std::abs(pole) / (2 * kPi);
    mode.damping = -pole.real() / std::abs(pole);
    mode.m = coordinates[static_cast<size_t>(dominant)].m;
    mode.n = coordinates[static_cast<size_t>(dominant)].n;
    // ψ is fixed but for its sign: the dominant coordinate's real part is made positive.
    const double sign = (x[static_cast<size_t>(dominant)] * factor).real() < 0 ? -1.0 : 1.0;
    for (const auto& row : pointShapes) {
      Complex value = 0;
      for (int i = 0; i < n; ++i) value += row[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
      value *= sign * factor;
      mode.shape.push_back(std::abs(value));
      mode.phase.push_back(std::arg(value));
    }
    double peak = 0;
    for (const auto& row : gridShapes) {
      Complex value = 0;
      for (int i = 0; i < n; ++i) value += row[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
      peak = std::max(peak, std::abs(value * factor));
    }
    mode.peakAmplitude = peak;
    model.modes.push_back(std::move(mode));
  }
  std::stable_sort(model.modes.begin(), model.modes.end(),
                   [](const StructureMode& a, const StructureMode& b) { return a.frequency < b.frequency; });
  return true;
}

}  // namespace zor
