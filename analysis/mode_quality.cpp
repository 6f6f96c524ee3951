#include "analysis/mode_quality.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "analysis/automatic_analysis.h"
#include "analysis/modal_model.h"
#include "analysis/pole_refinement.h"
#include "analysis/screening.h"
#include "numerics/dense_kernels.h"
#include "platform/parallel.h"

namespace zor {
namespace {

using Complex = std::complex<double>;

// The selected lines a fit uses: those within 1 … lineCount − 1.
std::vector<int> fittedLines(const StageInputs& data) {
  std::vector<int> lines;
  for (const int line : data.band.selectedLines())
    if (line >= 1 && line < data.spectra.lineCount) lines.push_back(line);
  return lines;
}

// Per row, what the residual H − Ĥ of the list's own fit at its poles as they stand says of
// the noise (the fit's residual spectra may be those of a trial the loop rejected): the sum
// Σ_lines |H − Ĥ|², and the noise power per line as the noise floor estimates it, from the
// median of the residual's squared second difference over the lines whose neighbours are
// selected too. The misfit of the model (modes outside the band that the residual terms follow
// only roughly) is smooth from line to line and stays out of the second; it is the same for
// every noise the records could have had, so it moves no estimate from one test to the next.
struct RowResidual {
  double sum = 0;
  double noisePower = 0;
};

std::vector<RowResidual> rowResiduals(const StageInputs& data, const Modes& modes,
                                      const ModalFit& fit, const std::vector<int>& lines) {
  const int rows = data.rowCount();
  const int n = modes.modeCount;
  const std::optional<ThirdResidual> third = thirdResidualOf(data);
  std::vector<RowResidual> results(static_cast<size_t>(rows));
  constexpr int rowsPerTask = 8;
  const int first = lines.front(), last = lines.back();
  const size_t span = static_cast<size_t>(last - first + 1);
  parallelFor((rows + rowsPerTask - 1) / rowsPerTask, [&](int task) {
    RecordSynthesis synthesis(
        measuredPoles(n, modes.modeFrequency.data(), modes.modeDamping.data(), data.spectra),
        data.spectra.frequencyStep, fit.shapeRe, fit.shapeIm, third, upperResidualPolesOf(data));
    double re[RecordSynthesis::blockLines], im[RecordSynthesis::blockLines];
    const int begin = task * rowsPerTask;
    const int end = std::min(rows, begin + rowsPerTask);
    std::vector<std::complex<double>> residual(static_cast<size_t>(end - begin) * span);
    for (int block = first; block <= last; block += RecordSynthesis::blockLines) {
      const int count = std::min(RecordSynthesis::blockLines, last - block + 1);
      synthesis.setLines(block, count);
      for (int row = begin; row < end; ++row) {
        synthesis.record(row, re, im);
        std::complex<double>* own = &residual[static_cast<size_t>(row - begin) * span];
        for (int k = 0; k < count; ++k)
          own[block + k - first] = {data.spectra.frfRe[row][block + k] - re[k],
                                    data.spectra.frfIm[row][block + k] - im[k]};
      }
    }
    std::vector<double> curvature;
    for (int row = begin; row < end; ++row) {
      const std::complex<double>* own = &residual[static_cast<size_t>(row - begin) * span];
      RowResidual& result = results[static_cast<size_t>(row)];
      curvature.clear();
      for (const int line : lines) {
        const size_t at = static_cast<size_t>(line - first);
        result.sum += std::norm(own[at]);
        if (line > first && line < last && data.band.lineSelected(line - 1) &&
            data.band.lineSelected(line + 1))
          curvature.push_back(std::norm(own[at - 1] - 2.0 * own[at] + own[at + 1]));
      }
      if (curvature.empty()) continue;
      // |d|² of white noise of power s² is exponential with the mean 6·s².
      const auto middle = curvature.begin() + static_cast<std::ptrdiff_t>(curvature.size() / 2);
      std::nth_element(curvature.begin(), middle, curvature.end());
      result.noisePower = *middle / (6.0 * std::log(2.0));
    }
  });
  return results;
}

// The real parameters of the model of the fit: the poles, the modal constants (with several
// inputs a shape per point and a participation factor per further input), and the residual
// terms of every row.
double modelParameters(const StageInputs& data, int n) {
  const double rows = data.rowCount();
  const double points = data.spectra.pointCount;
  const double inputs = data.inputCount();
  const double constants = inputs > 1 ? (points + inputs - 1) * 2 * n : rows * 2 * n;
  const double residualTerms =
      rows * ((thirdResidualOf(data) ? 3 : 2) + 2.0 * upperResidualPolesOf(data).size());
  return 2.0 * n + constants + residualTerms;
}

double sampleDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return unknownQuality;
  double mean = 0;
  for (const double value : values) mean += value;
  mean /= static_cast<double>(values.size());
  double sum = 0;
  for (const double value : values) sum += (value - mean) * (value - mean);
  return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// The spread of mode m's pole over the rows of the diagram: in each row the pole nearest to
// it in frequency within the stabilization's tolerance, unless another mode of the list lies
// nearer to that pole.
void rowSpread(const Stabilization& stabilization, const Modes& modes, int m,
               ModeQuality& quality) {
  const StabilizationDiagram& diagram = stabilization.diagram;
  if (diagram.frequency.empty()) return;
  const double f = modes.modeFrequency[m];
  std::vector<double> frequencies, dampings;
  for (int row = 0; row < stabilizationRows; ++row) {
    int nearest = -1;
    double distance = stableFrequencyTolerance;
    for (int k = 0; k < diagram.poleCount[static_cast<size_t>(row)]; ++k) {
      const double d = std::fabs(1 - diagram.frequency[row][k] / f);
      if (d < distance) {
        distance = d;
        nearest = k;
      }
    }
    if (nearest < 0) continue;
    const double pole = diagram.frequency[row][nearest];
    bool own = true;
    for (int other = 0; other < modes.modeCount && own; ++other)
      own = other == m || !(std::fabs(pole - modes.modeFrequency[other]) < std::fabs(pole - f));
    if (!own) continue;
    frequencies.push_back(pole);
    dampings.push_back(diagram.damping[row][nearest]);
  }
  quality.rowsHolding = static_cast<int>(frequencies.size());
  quality.rowSpread = sampleDeviation(frequencies);
  quality.rowSpreadDamping = sampleDeviation(dampings);
}

// The modes' shapes and the residual terms projected out of the pole system. Per point the
// shape ψ of every mode is fitted to the point's rows, input i holding L_i·ψ (L the
// participation; 1 with one input), and each row its own residual terms b + j·a/K [+ e·g(K)]
// and the constants of the fixed poles above the band, rows weighed by w; a pole derivative J then keeps J̃ = (I − D·(DᵀWD)⁻¹·DᵀW)·J of itself,
// D the derivatives by those parameters. With the bread B = Σ JᵀWJ and the meat M = Σ JᵀSJ
// (S = w²·s² per row) summed over the rows beforehand, per point
//   B −= KᵀG⁻¹K,  M −= K_Sᵀ·X + Xᵀ·K_S − Xᵀ·G_S·X,  X = G⁻¹K,
// with G = DᵀWD, K = DᵀWJ, G_S = DᵀSD, K_S = DᵀSJ. The inner products over the lines factor
// into line sums of the pole terms P = 1/(jω − λ), Q = 1/(jω − conj λ), their squares B, C
// and the residual terms' functions, formed once.
// What the shapes' covariance needs of every point once the poles' covariance C is known:
// the shapes' own rows (the first 2n parameters) of X and of Y = G⁻¹·(K_S − G_S·X), and of
// G⁻¹·G_S·G⁻¹ the 2 × 2 block of each mode. The shapes move with the poles by −X·δθ, so
//   Cov ψ = G⁻¹·G_S·G⁻¹ + X·C·Xᵀ − Y·B⁻¹·Xᵀ − X·B⁻¹·Yᵀ.
struct ShapeParts {
  std::vector<double> x, y;       // per point 2n × 2n, row-major
  std::vector<double> own;        // per point and mode: Re Re, Re Im, Im Im
};

// With the records' deviations of batches of the data (Spectra::spreadRe/Im, D_b per row), what
// they move: per batch the projected gradient g_b = Σ w·J̃ᵀ·D_b (so that the poles move by
// B⁻¹·g_b), and per point and batch the shapes' own rows of G⁻¹·DᵀW·D_b (the shapes move by
// that less X·B⁻¹·g_b).
struct SpreadParts {
  const std::vector<Matrix>* re = nullptr;
  const std::vector<Matrix>* im = nullptr;
  std::vector<double> gradients;  // batch × 2n
  std::vector<double> shapes;     // (point · batches + batch) × 2n
  int batches() const { return re != nullptr ? static_cast<int>(re->size()) : 0; }
};

bool projectShapes(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                   const std::vector<double>& w, const std::vector<double>& s, Matrix& bread,
                   Matrix& meat, ShapeParts& parts, SpreadParts* spread = nullptr) {
  const int n = modes.modeCount;
  const int m = 2 * n;
  const int inputs = data.inputCount();
  const int points = data.spectra.pointCount;
  const std::optional<ThirdResidual> third = thirdResidualOf(data);
  const std::vector<Pole> upper = upperResidualPolesOf(data);
  // Residual terms per row: b, a, the third term, and the real and imaginary part of the
  // constant of each fixed pole above the band.
  const int upperFirst = third ? 3 : 2;
  const int q = upperFirst + 2 * static_cast<int>(upper.size());
  const int d = m + inputs * q;  // parameters per point besides the poles
  const std::vector<Pole> poles =
      measuredPoles(n, modes.modeFrequency.data(), modes.modeDamping.data(), data.spectra);
  const std::vector<int> lines = fittedLines(data);
  const size_t lineCount = lines.size();
  std::vector<Complex> below(lineCount * n), above(below.size()), squareBelow(below.size()),
      squareAbove(below.size()), terms(lineCount * q);
  for (size_t l = 0; l < lineCount; ++l) {
    terms[l] = 1.0;
    terms[lineCount + l] = Complex(0, 1.0 / lines[l]);
    if (third) terms[2 * lineCount + l] = third->at(lines[l]);
    for (size_t u = 0; u < upper.size(); ++u) {
      Complex below, above;
      upper[u].quotientTerms(twoPiRadians * lines[l] * data.spectra.frequencyStep, below, above);
      terms[(upperFirst + 2 * u) * lineCount + l] = below + above;
      terms[(upperFirst + 2 * u + 1) * lineCount + l] = Complex(0, 1) * (below - above);
    }
  }
  for (int r = 0; r < n; ++r)
    for (size_t l = 0; l < lineCount; ++l) {
      const double omega = twoPiRadians * lines[l] * data.spectra.frequencyStep;
      poles[r].quotientTerms(omega, below[r * lineCount + l], above[r * lineCount + l]);
      poles[r].squaredTerms(omega, squareBelow[r * lineCount + l], squareAbove[r * lineCount + l]);
    }
  // The lines weighed as the fit weighs them (errorLineScale): every derivative and every
  // deviation times the line's factor, so that each product over the lines carries its square.
  const std::vector<double> lineScale = errorLineScale(data);
  if (!lineScale.empty()) {
    for (std::vector<Complex>* values : {&below, &above, &squareBelow, &squareAbove})
      for (int r = 0; r < n; ++r)
        for (size_t l = 0; l < lineCount; ++l) (*values)[r * lineCount + l] *= lineScale[lines[l]];
    for (int e = 0; e < q; ++e)
      for (size_t l = 0; l < lineCount; ++l) terms[e * lineCount + l] *= lineScale[lines[l]];
  }
  // Σ_l conj(x_a)·y_b of x ∈ {P, Q, residual terms} with y ∈ {P, Q, B, C, residual terms}.
  const int xs = 2 + q, ys = 4 + q;
  auto series = [&](int kind, int mode) -> const Complex* {  // 0 P, 1 Q, 2 B, 3 C, 4… terms
    if (kind >= 4) return &terms[static_cast<size_t>(kind - 4) * lineCount];
    const std::vector<Complex>& values =
        kind == 0 ? below : kind == 1 ? above : kind == 2 ? squareBelow : squareAbove;
    return &values[static_cast<size_t>(mode) * lineCount];
  };
  auto xKind = [](int x) { return x < 2 ? x : x + 2; };
  std::vector<Complex> sums(static_cast<size_t>(xs) * ys * n * n);
  auto sumAt = [&](int x, int y, int a, int b) -> Complex& {
    return sums[((static_cast<size_t>(x) * ys + y) * n + a) * n + b];
  };
  // The residual terms' functions do not depend on the mode: their sums are formed for mode 0.
  parallelFor(n, [&](int a) {
    for (int b = 0; b < n; ++b)
      for (int x = 0; x < xs; ++x)
        for (int y = 0; y < ys; ++y) {
          if ((x >= 2 && a > 0) || (y >= 4 && b > 0)) continue;
          const Complex* left = series(xKind(x), a);
          const Complex* right = series(y, b);
          Complex total;
          for (size_t l = 0; l < lineCount; ++l) total += std::conj(left[l]) * right[l];
          sumAt(x, y, a, b) = total;
        }
  });
  const Complex j(0, 1);
  // The coefficients of the pair (P, Q) or (B, C) in the derivative by Re (k = 0) or Im (k = 1)
  // of z·(…) + conj(…): z = L for a shape, z = A for a pole's u (k = 0) and v (k = 1).
  auto coefficients = [&](Complex z, int k, Complex& x, Complex& y) {
    x = k == 0 ? z : j * z;
    y = k == 0 ? std::conj(z) : -j * std::conj(z);
  };
  const size_t block = static_cast<size_t>(m) * m;
  parts.x.assign(block * points, 0.0);
  parts.y.assign(block * points, 0.0);
  parts.own.assign(static_cast<size_t>(3) * n * points, 0.0);
  std::vector<Complex> factors(static_cast<size_t>(inputs) * n);
  for (int i = 0; i < inputs; ++i)
    for (int a = 0; a < n; ++a)
      factors[static_cast<size_t>(i) * n + a] =
          inputs == 1 ? Complex(1, 0)
                      : Complex(fit.participationRe[i][a], fit.participationIm[i][a]);
  const int batches = spread != nullptr ? spread->batches() : 0;
  if (spread != nullptr) {
    spread->gradients.assign(static_cast<size_t>(batches) * m, 0.0);
    spread->shapes.assign(static_cast<size_t>(points) * batches * m, 0.0);
  }
  // Per point, Σ_l conj(y_l)·e_l of every series y (P_a, Q_a, B_a, C_a per mode, then the
  // residual terms) with every deviation e (input i, batch b: column i·batches + b), as one
  // product of the series' matrix and the deviations' so that the inner loop runs over
  // contiguous columns.
  const int seriesCount = 4 * n + q;
  const int columns = inputs * batches;
  // What one point needs while it is worked out, and what it takes off the bread and the meat
  // and adds to the batches' gradients until its turn comes: the points are worked out side
  // by side, two scratches per thread, and taken in point order, so the sums have the same bits
  // for every thread count.
  struct PointScratch {
    std::vector<double> gw, gs, kw, ks, x, gsx, inverse, column, nuisance, gradient;
    std::vector<double> deviationRe, deviationIm, sumRe, sumIm;
    std::vector<double> breadTerms, meatTerms, gradientTerms;
    bool factored = false;
  };
  const int slots = std::max(std::min(2 * workerThreads(), points), 1);
  std::vector<PointScratch> scratch(static_cast<size_t>(slots));
  for (PointScratch& own : scratch) {
    own.gw.resize(static_cast<size_t>(d) * d);
    own.gs.resize(own.gw.size());
    own.kw.resize(static_cast<size_t>(d) * m);
    own.ks.resize(own.kw.size());
    own.x.resize(own.kw.size());
    own.gsx.resize(own.kw.size());
    own.inverse.resize(static_cast<size_t>(d) * d);
    own.column.resize(d);
    own.nuisance.resize(d);
    own.gradient.resize(m);
    own.deviationRe.resize(lineCount * columns);
    own.deviationIm.resize(own.deviationRe.size());
    own.sumRe.resize(static_cast<size_t>(seriesCount) * columns);
    own.sumIm.resize(own.sumRe.size());
    own.breadTerms.resize(block);
    own.meatTerms.resize(block);
    own.gradientTerms.resize(static_cast<size_t>(batches) * m);
  }
  std::vector<double> seriesRe(lineCount * seriesCount), seriesIm(seriesRe.size());
  for (int y = 0; y < seriesCount && batches > 0; ++y) {
    const Complex* values = y < 4 * n ? series(y / n, y % n) : series(4 + y - 4 * n, 0);
    for (size_t l = 0; l < lineCount; ++l) {
      seriesRe[l * seriesCount + y] = values[l].real();
      seriesIm[l * seriesCount + y] = values[l].imag();
    }
  }
  auto pointSums = [&](int t, PointScratch& own) {
    std::vector<double>& deviationRe = own.deviationRe;
    std::vector<double>& deviationIm = own.deviationIm;
    std::vector<double>& sumRe = own.sumRe;
    std::vector<double>& sumIm = own.sumIm;
    for (int i = 0; i < inputs; ++i)
      for (int b = 0; b < batches; ++b) {
        const double* re = (*spread->re)[b][i * points + t];
        const double* im = (*spread->im)[b][i * points + t];
        for (size_t l = 0; l < lineCount; ++l) {
          const double scale = lineScale.empty() ? 1.0 : lineScale[lines[l]];
          deviationRe[l * columns + i * batches + b] = scale * re[lines[l]];
          deviationIm[l * columns + i * batches + b] = scale * im[lines[l]];
        }
      }
    std::fill(sumRe.begin(), sumRe.end(), 0.0);
    std::fill(sumIm.begin(), sumIm.end(), 0.0);
    for (size_t l = 0; l < lineCount; ++l) {
      const double* er = &deviationRe[l * columns];
      const double* ei = &deviationIm[l * columns];
      for (int y = 0; y < seriesCount; ++y) {
        const double yr = seriesRe[l * seriesCount + y], yi = seriesIm[l * seriesCount + y];
        double* sr = &sumRe[static_cast<size_t>(y) * columns];
        double* si = &sumIm[static_cast<size_t>(y) * columns];
        for (int c = 0; c < columns; ++c) {  // conj(y)·e
          sr[c] += yr * er[c] + yi * ei[c];
          si[c] += yr * ei[c] - yi * er[c];
        }
      }
    }
  };
  // Point t's rows against batch b's deviations (pointSums(t) done): DᵀW·D_b into nuisance,
  // JᵀW·D_b into gradient.
  auto deviationProducts = [&](int t, int b, PointScratch& own) {
    std::vector<double>& nuisance = own.nuisance;
    std::vector<double>& gradient = own.gradient;
    const std::vector<double>& sumRe = own.sumRe;
    const std::vector<double>& sumIm = own.sumIm;
    std::fill(nuisance.begin(), nuisance.end(), 0.0);
    std::fill(gradient.begin(), gradient.end(), 0.0);
    for (int i = 0; i < inputs; ++i) {
      const int row = i * points + t;
      const size_t column = static_cast<size_t>(i * batches + b);
      auto sum = [&](int y) {
        return Complex(sumRe[static_cast<size_t>(y) * columns + column],
                       sumIm[static_cast<size_t>(y) * columns + column]);
      };
      const double weight = w[row];
      for (int a = 0; a < n; ++a)
        for (int k = 0; k < 2; ++k) {
          Complex x1, y1;
          coefficients(factors[static_cast<size_t>(i) * n + a], k, x1, y1);
          nuisance[k * n + a] +=
              weight * (std::conj(x1) * sum(a) + std::conj(y1) * sum(n + a)).real();
          coefficients(Complex(fit.shapeRe[row][a], fit.shapeIm[row][a]), k, x1, y1);
          gradient[k * n + a] +=
              weight * (std::conj(x1) * sum(2 * n + a) + std::conj(y1) * sum(3 * n + a)).real();
        }
      for (int e = 0; e < q; ++e) nuisance[m + i * q + e] += weight * sum(4 * n + e).real();
    }
  };
  // Point t into parts and its slot's terms (own.factored false when its G is not positive
  // definite).
  auto formPoint = [&](int t, PointScratch& own) {
    std::vector<double>& gw = own.gw;
    std::vector<double>& gs = own.gs;
    std::vector<double>& kw = own.kw;
    std::vector<double>& ks = own.ks;
    std::vector<double>& x = own.x;
    std::vector<double>& gsx = own.gsx;
    std::vector<double>& inverse = own.inverse;
    std::vector<double>& column = own.column;
    std::vector<double>& nuisance = own.nuisance;
    const std::vector<double>& gradient = own.gradient;
    std::fill(gw.begin(), gw.end(), 0.0);
    std::fill(gs.begin(), gs.end(), 0.0);
    std::fill(kw.begin(), kw.end(), 0.0);
    std::fill(ks.begin(), ks.end(), 0.0);
    auto add = [](std::vector<double>& v, size_t at, double weight, double value) {
      v[at] += weight * value;
    };
    for (int i = 0; i < inputs; ++i) {
      const int row = i * points + t;
      const double weight = w[row], spread = s[row];
      const int own = m + i * q;  // this row's residual terms
      // The nuisance derivatives of this row: shapes (x, y pair of P, Q) and residual terms.
      for (int a = 0; a < n; ++a)
        for (int ka = 0; ka < 2; ++ka) {
          Complex x1, y1;
          coefficients(factors[static_cast<size_t>(i) * n + a], ka, x1, y1);
          const size_t at = static_cast<size_t>(ka * n + a);
          for (int b = 0; b < n; ++b)
            for (int kb = 0; kb < 2; ++kb) {
              Complex x2, y2;
              coefficients(factors[static_cast<size_t>(i) * n + b], kb, x2, y2);
              const double g = (std::conj(x1) * (x2 * sumAt(0, 0, a, b) + y2 * sumAt(0, 1, a, b)) +
                                std::conj(y1) * (x2 * sumAt(1, 0, a, b) + y2 * sumAt(1, 1, a, b)))
                                   .real();
              add(gw, at * d + kb * n + b, weight, g);
              add(gs, at * d + kb * n + b, spread, g);
              coefficients(Complex(fit.shapeRe[row][b], fit.shapeIm[row][b]), kb, x2, y2);
              const double k = (std::conj(x1) * (x2 * sumAt(0, 2, a, b) + y2 * sumAt(0, 3, a, b)) +
                                std::conj(y1) * (x2 * sumAt(1, 2, a, b) + y2 * sumAt(1, 3, a, b)))
                                   .real();
              add(kw, at * m + kb * n + b, weight, k);
              add(ks, at * m + kb * n + b, spread, k);
            }
          for (int e = 0; e < q; ++e) {  // shape against residual term: Σ conj(x1·P + y1·Q)·R
            const double g =
                (std::conj(x1) * sumAt(0, 4 + e, a, 0) + std::conj(y1) * sumAt(1, 4 + e, a, 0))
                    .real();
            add(gw, at * d + own + e, weight, g);
            add(gs, at * d + own + e, spread, g);
            add(gw, static_cast<size_t>(own + e) * d + at, weight, g);
            add(gs, static_cast<size_t>(own + e) * d + at, spread, g);
          }
        }
      for (int e = 0; e < q; ++e) {
        const size_t at = static_cast<size_t>(own + e);
        for (int f = 0; f < q; ++f) {
          const double g = sumAt(2 + e, 4 + f, 0, 0).real();
          add(gw, at * d + own + f, weight, g);
          add(gs, at * d + own + f, spread, g);
        }
        for (int b = 0; b < n; ++b)
          for (int kb = 0; kb < 2; ++kb) {
            Complex x2, y2;
            coefficients(Complex(fit.shapeRe[row][b], fit.shapeIm[row][b]), kb, x2, y2);
            const double k = (x2 * sumAt(2 + e, 2, 0, b) + y2 * sumAt(2 + e, 3, 0, b)).real();
            add(kw, at * m + kb * n + b, weight, k);
            add(ks, at * m + kb * n + b, spread, k);
          }
      }
    }
    // Cholesky factor of G (lower triangle), then X = G⁻¹K column by column.
    own.factored = choleskyFactor(gw.data(), d);
    if (!own.factored) return;
    for (int col = 0; col < m; ++col) {
      for (int e = 0; e < d; ++e) {  // forward: L·y = K
        double value = kw[static_cast<size_t>(e) * m + col];
        for (int k = 0; k < e; ++k) value -= gw[static_cast<size_t>(e) * d + k] * x[k * m + col];
        x[static_cast<size_t>(e) * m + col] = value / gw[static_cast<size_t>(e) * d + e];
      }
      for (int e = d - 1; e >= 0; --e) {  // back: Lᵀ·x = y
        double value = x[static_cast<size_t>(e) * m + col];
        for (int k = e + 1; k < d; ++k) value -= gw[static_cast<size_t>(k) * d + e] * x[k * m + col];
        x[static_cast<size_t>(e) * m + col] = value / gw[static_cast<size_t>(e) * d + e];
      }
    }
    // G_S·X, then the two corrections.
    std::fill(gsx.begin(), gsx.end(), 0.0);
    for (int e = 0; e < d; ++e)
      for (int k = 0; k < d; ++k) {
        const double g = gs[static_cast<size_t>(e) * d + k];
        if (g == 0) continue;
        for (int col = 0; col < m; ++col) gsx[static_cast<size_t>(e) * m + col] += g * x[k * m + col];
      }
    // The shapes' parts: G⁻¹ column by column from the factor, Y = G⁻¹·(K_S − G_S·X).
    auto solve = [&](std::vector<double>& values) {  // values ← G⁻¹·values, one column
      for (int e = 0; e < d; ++e) {
        double value = values[e];
        for (int k = 0; k < e; ++k) value -= gw[static_cast<size_t>(e) * d + k] * values[k];
        values[e] = value / gw[static_cast<size_t>(e) * d + e];
      }
      for (int e = d - 1; e >= 0; --e) {
        double value = values[e];
        for (int k = e + 1; k < d; ++k) value -= gw[static_cast<size_t>(k) * d + e] * values[k];
        values[e] = value / gw[static_cast<size_t>(e) * d + e];
      }
    };
    for (int col = 0; col < d; ++col) {
      std::fill(column.begin(), column.end(), 0.0);
      column[col] = 1;
      solve(column);
      for (int e = 0; e < d; ++e) inverse[static_cast<size_t>(e) * d + col] = column[e];
    }
    for (int col = 0; col < m; ++col) {
      for (int e = 0; e < d; ++e)
        column[e] = ks[static_cast<size_t>(e) * m + col] - gsx[static_cast<size_t>(e) * m + col];
      solve(column);
      for (int e = 0; e < m; ++e) {
        parts.y[block * t + static_cast<size_t>(e) * m + col] = column[e];
        parts.x[block * t + static_cast<size_t>(e) * m + col] = x[static_cast<size_t>(e) * m + col];
      }
    }
    if (batches > 0) pointSums(t, own);
    for (int b = 0; b < batches; ++b) {  // g_b += JᵀW·D_b − Xᵀ·DᵀW·D_b
      deviationProducts(t, b, own);
      double* total = &own.gradientTerms[static_cast<size_t>(b) * m];
      for (int col = 0; col < m; ++col) {
        double value = gradient[col];
        for (int e = 0; e < d; ++e) value -= x[static_cast<size_t>(e) * m + col] * nuisance[e];
        total[col] = value;
      }
      solve(nuisance);
      std::copy_n(nuisance.begin(), m,
                  &spread->shapes[(static_cast<size_t>(t) * batches + b) * m]);
    }
    for (int a = 0; a < n; ++a) {
      const int re = a, im = n + a;
      double sum[3] = {};
      for (int e = 0; e < d; ++e)
        for (int k = 0; k < d; ++k) {
          const double g = gs[static_cast<size_t>(e) * d + k];
          if (g == 0) continue;
          const double ire = inverse[static_cast<size_t>(re) * d + e];
          const double iim = inverse[static_cast<size_t>(im) * d + e];
          const double kre = inverse[static_cast<size_t>(k) * d + re];
          const double kim = inverse[static_cast<size_t>(k) * d + im];
          sum[0] += ire * g * kre;
          sum[1] += ire * g * kim;
          sum[2] += iim * g * kim;
        }
      std::copy_n(sum, 3, &parts.own[(static_cast<size_t>(t) * n + a) * 3]);
    }
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) {
        double kx = 0, ksx = 0, xks = 0, xgx = 0;
        for (int e = 0; e < d; ++e) {
          const size_t ea = static_cast<size_t>(e) * m + a, eb = static_cast<size_t>(e) * m + b;
          kx += kw[ea] * x[eb];
          ksx += ks[ea] * x[eb];
          xks += x[ea] * ks[eb];
          xgx += x[ea] * gsx[eb];
        }
        own.breadTerms[static_cast<size_t>(a) * m + b] = kx;
        own.meatTerms[static_cast<size_t>(a) * m + b] = ksx + xks - xgx;
      }
  };
  const int taken = parallelInOrder(
      points, slots, [&](int t, int slot) { formPoint(t, scratch[static_cast<size_t>(slot)]); },
      [&](int, int slot) {
        const PointScratch& own = scratch[static_cast<size_t>(slot)];
        if (!own.factored) return false;
        for (int a = 0; a < m; ++a)
          for (int b = 0; b < m; ++b) {
            bread[a][b] -= own.breadTerms[static_cast<size_t>(a) * m + b];
            meat[a][b] -= own.meatTerms[static_cast<size_t>(a) * m + b];
          }
        for (size_t at = 0; at < own.gradientTerms.size(); ++at)
          spread->gradients[at] += own.gradientTerms[at];
        return true;
      },
      [](int) {});
  if (taken < points) return false;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b)
      if (!std::isfinite(bread[a][b]) || !std::isfinite(meat[a][b])) return false;
  return true;
}

void screeningMargins(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                      std::vector<ModeQuality>& qualities) {
  const int n = modes.modeCount;
  bool energiesKnown = false;
  for (int m = 0; m < n; ++m) energiesKnown = energiesKnown || modes.modeEnergy[m] > 0;
  const ScreeningContext context =
      screeningContext(data, modes, fit.shapeRe, fit.shapeIm, &fit, energiesKnown);
  const Settings& settings = data.settings;
  for (int m = 0; m < n; ++m) {
    const ModeVerdict verdict = judgeMode(context, modes, fit.shapeRe, fit.shapeIm, m);
    ScreeningMargins& margins = qualities[static_cast<size_t>(m)].margins;
    if (energiesKnown && settings.energyThreshold > 0)
      margins.energy = verdict.energy * settings.energyThreshold;
    if (settings.noiseFloorFactor > 0 && std::isfinite(verdict.overNoise))
      margins.noise = verdict.overNoise / settings.noiseFloorFactor;
    if (std::isfinite(verdict.overResidual)) margins.residual = verdict.overResidual;
    // The test of the half spectra's estimation error: against the error itself where known.
    if (std::isfinite(verdict.overError) && settings.omaErrorFloor > 0)
      margins.peakShare = verdict.overError / settings.omaErrorFloor;
    else if (!context.peakShares.empty() && settings.omaPeakShare > 0 &&
             std::isfinite(verdict.peakShare))
      margins.peakShare = verdict.peakShare / settings.omaPeakShare;
    if (modes.modeDamping[m] > 0) margins.damping = settings.maxDamping / modes.modeDamping[m];
    if (verdict.highestPwmac > 0) margins.pwmac = settings.pwmacThreshold / verdict.highestPwmac;
    if (context.overlapLimit > 0 && std::isfinite(verdict.nearestShared))
      margins.sharedPole = verdict.nearestShared / context.overlapLimit;
  }
}

// Input i's participation in mode a (1 with one input).
Complex participation(const StageInputs& data, const ModalFit& fit, int i, int a) {
  return data.inputCount() == 1 ? Complex(1, 0)
                                : Complex(fit.participationRe[i][a], fit.participationIm[i][a]);
}

// The unit direction of point t's shape ψ = A/L in mode a (from the first input's row), or 0.
Complex shapeDirection(const StageInputs& data, const ModalFit& fit, int t, int a) {
  const Complex factor = participation(data, fit, 0, a);
  const Complex constant(fit.shapeRe[t][a], fit.shapeIm[t][a]);
  if (!(std::abs(factor) > 0) || !(std::abs(constant) > 0)) return 0;
  const Complex shape = constant / factor;
  return shape / std::abs(shape);
}

// σ|A| of point t's modal constants A_i = L_i·ψ in mode a, every input's, from the variance of
// ψ along its direction: |A_i| = |L_i|·|ψ|. The participation's own uncertainty is left out:
// fitted to every point, it moves |A_i| by far less than the point's own shape does.
void storeShapeDeviation(const StageInputs& data, const ModalFit& fit, int t, int a,
                         double variance, ModeQualities& quality) {
  if (!(variance >= 0) || !std::isfinite(variance)) return;
  const int points = data.spectra.pointCount;
  for (int i = 0; i < data.inputCount(); ++i)
    quality.modes[static_cast<size_t>(a)].sigmaShape[static_cast<size_t>(i * points + t)] =
        std::abs(participation(data, fit, i, a)) * std::sqrt(variance);
}

// σ of |A| of every row's modal constant, A = L·ψ: the shapes' covariance (ShapeParts) along
// the direction of ψ.
void shapeDeviations(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                     const ShapeParts& parts, const Matrix& inverse,
                     const std::vector<double>& poles, ModeQualities& quality) {
  const int n = modes.modeCount;
  const int m = 2 * n;
  const int points = data.spectra.pointCount;
  const size_t block = static_cast<size_t>(m) * m;
  std::vector<double> xc(block), yb(block);
  for (auto& mode : quality.modes)
    mode.sigmaShape.assign(static_cast<size_t>(data.rowCount()), unknownQuality);
  for (int t = 0; t < points; ++t) {
    const double* x = &parts.x[block * t];
    const double* y = &parts.y[block * t];
    std::fill(xc.begin(), xc.end(), 0.0);
    std::fill(yb.begin(), yb.end(), 0.0);
    for (int e = 0; e < m; ++e)
      for (int k = 0; k < m; ++k) {
        const double xe = x[static_cast<size_t>(e) * m + k], ye = y[static_cast<size_t>(e) * m + k];
        const double* c = &poles[static_cast<size_t>(k) * m];
        const double* b = inverse[k];
        for (int l = 0; l < m; ++l) {
          xc[static_cast<size_t>(e) * m + l] += xe * c[l];
          yb[static_cast<size_t>(e) * m + l] += ye * b[l];
        }
      }
    auto entry = [&](int p, int q) {  // (X·C·Xᵀ − Y·B⁻¹·Xᵀ − X·B⁻¹·Yᵀ)[p][q]
      double sum = 0;
      for (int l = 0; l < m; ++l) {
        const double xq = x[static_cast<size_t>(q) * m + l], xp = x[static_cast<size_t>(p) * m + l];
        sum += xc[static_cast<size_t>(p) * m + l] * xq - yb[static_cast<size_t>(p) * m + l] * xq -
               yb[static_cast<size_t>(q) * m + l] * xp;
      }
      return sum;
    };
    for (int a = 0; a < n; ++a) {
      const double* own = &parts.own[(static_cast<size_t>(t) * n + a) * 3];
      const double vrr = own[0] + entry(a, a);
      const double vri = own[1] + 0.5 * (entry(a, n + a) + entry(n + a, a));
      const double vii = own[2] + entry(n + a, n + a);
      const Complex direction = shapeDirection(data, fit, t, a);
      if (direction == 0.0) continue;
      const double ur = direction.real(), ui = direction.imag();
      storeShapeDeviation(data, fit, t, a, ur * ur * vrr + 2 * ur * ui * vri + ui * ui * vii,
                          quality);
    }
  }
}

}  // namespace

double modalPhaseCollinearity(const std::vector<Complex>& shape) {
  Complex squares;
  double power = 0;
  for (const Complex value : shape) {
    squares += value * value;
    power += std::norm(value);
  }
  if (!(power > 0)) return unknownQuality;
  return std::min(std::norm(squares) / (power * power), 1.0);
}

double meanPhaseDeviation(const std::vector<Complex>& shape) {
  Complex squares;
  for (const Complex value : shape) squares += value * value;
  const Complex direction = std::polar(1.0, -0.5 * std::arg(squares));
  double weighted = 0, weights = 0;
  for (const Complex value : shape) {
    const double magnitude = std::abs(value);
    if (!(magnitude > 0)) continue;
    const double along = std::min(std::fabs((value * direction).real()) / magnitude, 1.0);
    weighted += magnitude * std::acos(along);
    weights += magnitude;
  }
  if (!(weights > 0)) return unknownQuality;
  return weighted / weights * 180.0 / std::numbers::pi;
}

namespace {

// Mode r's σ of frequency and damping from the covariance of its pole's (u, v).
void poleDeviations(const Modes& modes, const std::vector<double>& poles, ModeQualities& quality) {
  const int n = modes.modeCount;
  const int m = 2 * n;
  for (int r = 0; r < n; ++r) {
    // u lowers σ, v raises ω: df = (ω·v − σ·u)/(2π|λ|), dζ = −ω·(ω·u + σ·v)/|λ|³.
    const double vuu = poles[static_cast<size_t>(r) * m + r];
    const double vvv = poles[static_cast<size_t>(n + r) * m + n + r];
    const double cuv = 0.5 * (poles[static_cast<size_t>(r) * m + n + r] +
                              poles[static_cast<size_t>(n + r) * m + r]);
    const Pole own = Pole::ofMode(modes.modeFrequency[r], modes.modeDamping[r]);
    const double sigma = own.sigma, omega = own.omega, length = own.naturalOmega();
    if (!(vuu >= 0) || !(vvv >= 0) || !(length > 0)) continue;
    const double frequencyVariance =
        (sigma * sigma * vuu + omega * omega * vvv - 2 * sigma * omega * cuv) /
        (twoPiRadians * length * twoPiRadians * length);
    const double l3 = length * length * length;
    const double dampingVariance =
        omega * omega * (omega * omega * vuu + sigma * sigma * vvv + 2 * omega * sigma * cuv) /
        (l3 * l3);
    ModeQuality& mode = quality.modes[static_cast<size_t>(r)];
    mode.sigmaFrequency = std::sqrt(std::max(frequencyVariance, 0.0));
    mode.sigmaDamping = std::sqrt(std::max(dampingVariance, 0.0));
  }
}

// The classical way: C = B⁻¹·M·B⁻¹ with B = Σ w·J̃ᵀJ̃ (the normal matrix, the constants
// projected out) and M = Σ w²·s²_row·J̃ᵀJ̃; with equal variances s²·B⁻¹.
bool residualCovariance(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                        const std::vector<int>& lines, ModeQualities& quality) {
  const int n = modes.modeCount;
  const int rows = data.rowCount();
  const double values = 2.0 * rows * static_cast<double>(lines.size());
  const double freedom = values - modelParameters(data, n);
  if (!(freedom > 0)) return false;
  // Each record's noise variance per real value, half its noise power per line: the records
  // of a test differ in noise (a sensor's level, the response at an antinode), so one pooled
  // variance would credit the loud records, whose constants carry the most weight in the
  // poles, with the quiet ones' noise.
  const std::vector<RowResidual> residuals = rowResiduals(data, modes, fit, lines);
  std::vector<double> meat(static_cast<size_t>(rows));
  double pooled = 0;
  for (int row = 0; row < rows; ++row) {
    const double weight = recordWeight(data, row);
    meat[row] = weight * weight * 0.5 * residuals[row].noisePower;
    pooled += weight * residuals[row].sum;
  }
  quality.residualVariance = pooled / freedom;
  quality.degreesOfFreedom = freedom;
  if (!std::isfinite(quality.residualVariance)) return false;

  ShapeParts parts;
  std::vector<double> weights(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) weights[row] = recordWeight(data, row);
  std::vector<Matrix> normals;
  if (!poleNormals(data, fit, n, modes.modeFrequency.data(), modes.modeDamping.data(),
                   {weights, meat}, normals) ||
      !projectShapes(data, modes, fit, weights, meat, normals[0], normals[1], parts) ||
      !invertMatrix(Reporter{}, normals[0], 2 * n))
    return false;
  const Matrix& filling = normals[1];
  const int m = 2 * n;
  const Matrix& inverse = normals[0];
  // (B⁻¹·M)ᵀ row by row, then the entries of B⁻¹·M·B⁻¹ the poles need.
  std::vector<double> product(static_cast<size_t>(m) * m, 0.0);  // B⁻¹·M
  for (int a = 0; a < m; ++a)
    for (int k = 0; k < m; ++k) {
      const double left = inverse[a][k];
      if (left == 0) continue;
      for (int b = 0; b < m; ++b)
        product[static_cast<size_t>(a) * m + b] += left * filling[k][b];
    }
  std::vector<double> poles(static_cast<size_t>(m) * m);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) {
      double sum = 0;
      for (int k = 0; k < m; ++k) sum += product[static_cast<size_t>(a) * m + k] * inverse[k][b];
      poles[static_cast<size_t>(a) * m + b] = sum;
    }
  poleDeviations(modes, poles, quality);
  shapeDeviations(data, modes, fit, parts, inverse, poles, quality);
  return true;
}

// σ of |A| of every row's modal constant from the batches' moves of the shapes,
// δψ_b = G⁻¹·DᵀW·D_b − X·δθ_b, along the direction of ψ.
void spreadShapeDeviations(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                           const ShapeParts& parts, const SpreadParts& spread,
                           const std::vector<double>& moves, ModeQualities& quality) {
  const int n = modes.modeCount;
  const int m = 2 * n;
  const int points = data.spectra.pointCount;
  const int batches = spread.batches();
  const size_t block = static_cast<size_t>(m) * m;
  std::vector<double> variance(static_cast<size_t>(n));
  std::vector<double> shift(static_cast<size_t>(m));
  for (auto& mode : quality.modes)
    mode.sigmaShape.assign(static_cast<size_t>(data.rowCount()), unknownQuality);
  for (int t = 0; t < points; ++t) {
    const double* x = &parts.x[block * t];
    std::fill(variance.begin(), variance.end(), 0.0);
    for (int b = 0; b < batches; ++b) {
      const double* own = &spread.shapes[(static_cast<size_t>(t) * batches + b) * m];
      const double* move = &moves[static_cast<size_t>(b) * m];
      for (int e = 0; e < m; ++e) {
        double value = own[e];
        for (int k = 0; k < m; ++k) value -= x[static_cast<size_t>(e) * m + k] * move[k];
        shift[e] = value;
      }
      for (int a = 0; a < n; ++a) {
        const Complex direction = shapeDirection(data, fit, t, a);
        const double along = direction.real() * shift[a] + direction.imag() * shift[n + a];
        variance[a] += along * along;
      }
    }
    for (int a = 0; a < n; ++a)
      if (shapeDirection(data, fit, t, a) != 0.0)
        storeShapeDeviation(data, fit, t, a, variance[a], quality);
  }
}

// The OMA way: the half spectra's error is no noise on top of the model (it passes through the
// modes like the response itself and is largely taken up by the poles, so the residual cannot
// tell it), but the batches of the record tell its covariance (Spectra::spreadRe/Im). Each
// batch's deviation D_b moves the poles by δθ_b = B⁻¹·g_b to first order, and
// C = Σ_b δθ_b·δθ_bᵀ, the sandwich B⁻¹·M·B⁻¹ with M = Σ_b g_b·g_bᵀ.
bool spreadCovariance(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                      ModeQualities& quality) {
  const int n = modes.modeCount;
  const int m = 2 * n;
  const int rows = data.rowCount();
  const std::vector<Matrix>& re = data.spectra.spreadRe;
  // With several references the participation comes from the denominator model, whose own
  // error the projection does not hold; for close modes, which the references tell apart,
  // it is the larger part (σ short by a factor 2–4 in Monte Carlo), so none is given.
  if (data.inputCount() > 1 || re.empty() || data.spectra.spreadIm.size() != re.size())
    return false;
  for (size_t b = 0; b < re.size(); ++b)
    if (re[b].rows() < rows || re[b].cols() < data.spectra.lineCount ||
        data.spectra.spreadIm[b].rows() < rows || data.spectra.spreadIm[b].cols() < data.spectra.lineCount)
      return false;
  std::vector<double> weights(static_cast<size_t>(rows)), none(static_cast<size_t>(rows), 0.0);
  for (int row = 0; row < rows; ++row) weights[row] = recordWeight(data, row);
  std::vector<Matrix> normals;
  Matrix unused = allocMatrix(m, m);
  ShapeParts parts;
  SpreadParts spread{&re, &data.spectra.spreadIm, {}, {}};
  if (!unused ||
      !poleNormals(data, fit, n, modes.modeFrequency.data(), modes.modeDamping.data(), {weights},
                   normals) ||
      !projectShapes(data, modes, fit, weights, none, normals[0], unused, parts, &spread) ||
      !invertMatrix(Reporter{}, normals[0], m))
    return false;
  const Matrix& inverse = normals[0];
  const int batches = spread.batches();
  std::vector<double> moves(static_cast<size_t>(batches) * m, 0.0);  // δθ_b
  for (int b = 0; b < batches; ++b)
    for (int a = 0; a < m; ++a) {
      double sum = 0;
      for (int k = 0; k < m; ++k) sum += inverse[a][k] * spread.gradients[static_cast<size_t>(b) * m + k];
      moves[static_cast<size_t>(b) * m + a] = sum;
    }
  std::vector<double> poles(static_cast<size_t>(m) * m, 0.0);
  for (int b = 0; b < batches; ++b) {
    const double* move = &moves[static_cast<size_t>(b) * m];
    for (int a = 0; a < m; ++a)
      for (int c = 0; c < m; ++c) poles[static_cast<size_t>(a) * m + c] += move[a] * move[c];
  }
  for (const double value : poles)
    if (!std::isfinite(value)) return false;
  poleDeviations(modes, poles, quality);
  spreadShapeDeviations(data, modes, fit, parts, spread, moves, quality);
  return true;
}

}  // namespace

bool estimatePoleUncertainty(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                             ModeQualities& quality) {
  const int n = modes.modeCount;
  const int rows = data.rowCount();
  quality.modes.resize(static_cast<size_t>(std::max(n, 0)));
  quality.residualVariance = unknownQuality;
  quality.degreesOfFreedom = 0;
  const std::vector<int> lines = fittedLines(data);
  if (n <= 0 || lines.empty() || fit.shapeRe.rows() < rows || fit.shapeRe.cols() < n + 1)
    return false;
  return data.spectra.halfSpectra() ? spreadCovariance(data, modes, fit, quality)
                                    : residualCovariance(data, modes, fit, lines, quality);
}

void assessModes(const StageInputs& data, const Modes& modes, const ModalFit& fit,
                 const Stabilization& stabilization, ModeQualities& quality) {
  quality.clear();
  const int n = modes.modeCount;
  if (n <= 0) return;
  quality.frequencies.assign(modes.modeFrequency.begin(), modes.modeFrequency.begin() + n);
  quality.dampings.assign(modes.modeDamping.begin(), modes.modeDamping.begin() + n);
  quality.modes.assign(static_cast<size_t>(n), ModeQuality{});
  const int points = data.spectra.pointCount;
  if (fit.shapeRe.rows() < data.rowCount() || fit.shapeRe.cols() < n + 1) return;
  estimatePoleUncertainty(data, modes, fit, quality);
  double energies = 0;
  for (int m = 0; m < n; ++m) energies += modes.modeEnergy[m];
  for (int m = 0; m < n; ++m) {
    ModeQuality& mode = quality.modes[static_cast<size_t>(m)];
    std::vector<Complex> shape;
    for (int t = 0; t < points; ++t) shape.emplace_back(fit.shapeRe[t][m], fit.shapeIm[t][m]);
    mode.mpc = modalPhaseCollinearity(shape);
    mode.mpd = meanPhaseDeviation(shape);
    rowSpread(stabilization, modes, m, mode);
    if (energies > 0) mode.energyShare = modes.modeEnergy[m] / energies;
  }
  screeningMargins(data, modes, fit, quality.modes);
}

}  // namespace zor
