#include "analysis/shape_projection.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "analysis/modal_model.h"
#include "numerics/dense_kernels.h"

namespace zor {
namespace {

using Complex = std::complex<double>;
constexpr double twoPi = 2.0 * std::numbers::pi;

// n × n complex values, row-major.
class ComplexSquare {
 public:
  explicit ComplexSquare(int n) : n_(n), values_(static_cast<size_t>(n) * n) {}
  Complex& operator()(int r, int s) { return values_[static_cast<size_t>(r) * n_ + s]; }

 private:
  int n_;
  std::vector<Complex> values_;
};

// The residual terms' functions at line K: 1 (b), j/K (a), g(K) (the third term, e).
Complex residualFunction(int term, int line, const std::optional<ThirdResidual>& third) {
  if (term == 0) return {1, 0};
  if (term == 1) return {0, 1.0 / line};
  return third->at(line);
}

}  // namespace

// With one input every record's modal constants are fitted anew to the corrected poles, so
// the step is the Gauss–Newton step of the problem in the poles alone (the constants
// projected out) when the normal matrix loses what that refit explains: for each record,
// Kᵀ·G⁻¹·K, with G = Re Σ_l conj(φ_a)·φ_b the Gram matrix of the modes' basis functions
// (x_r: P_r + Q_r, y_r: j·(P_r − Q_r), P = 1/(jω − λ), Q = 1/(jω − conj λ)) and
// K = Re Σ_l conj(φ_a)·g_u the coupling of the pole derivatives g_u with them. Without it two
// close modes' constants cannot follow a pole's move, and the step creeps along the valley in
// hundreds of small steps. The fixed poles above the band (upperResidualPolesOf) take part in
// G and K as the modes do, with no derivatives of their own: just above the band their basis
// functions are as steep as a mode's. b, j·a/K and the third term couple little with the
// modes of the band, being smooth across it, and are left out unless residualTerms: a pole
// above the band, smooth across it too, trades its share with them. false (normal unchanged)
// when G is singular or the storage cannot be had.
bool projectShapesOut(const StageInputs& data, const ModalFit& fit, int n,
                      const double* frequencies, const double* dampings, Matrix& normal,
                      bool residualTerms) {
  std::vector<Pole> poles = measuredPoles(n, frequencies, dampings, data.spectra);
  for (const Pole& pole : upperResidualPolesOf(data)) poles.push_back(pole);
  const int basisPoles = static_cast<int>(poles.size());  // the modes, then the poles above
  std::vector<int> lines;
  for (int s = 0; s < data.band.selectedLineCount(); ++s)
    if (data.band.selectedLines()[s] >= 1 && data.band.selectedLines()[s] < data.spectra.lineCount)
      lines.push_back(data.band.selectedLines()[s]);
  const size_t lineCount = lines.size();
  // P, Q of basis pole r and the squares B, C of mode r at line l: r·lineCount + l.
  std::vector<Complex> below, above, poleB, poleC;
  if (!allocVector(below, lineCount * basisPoles) || !allocVector(above, lineCount * basisPoles) ||
      !allocVector(poleB, lineCount * n) || !allocVector(poleC, lineCount * n))
    return false;
  for (int r = 0; r < basisPoles; ++r)
    for (size_t l = 0; l < lineCount; ++l) {
      const double omega = twoPi * lines[l] * data.spectra.frequencyStep;
      const Pole& pole = poles[static_cast<size_t>(r)];
      pole.quotientTerms(omega, below[r * lineCount + l], above[r * lineCount + l]);
      if (r < n) pole.squaredTerms(omega, poleB[r * lineCount + l], poleC[r * lineCount + l]);
    }
  // The residual terms' functions (real coefficients), each scaled to unit mean square.
  std::vector<std::vector<Complex>> smooth;
  if (residualTerms) {
    const std::optional<ThirdResidual> third = thirdResidualOf(data);
    for (int term = 0; term < (third ? 3 : 2); ++term) {
      std::vector<Complex> values(lineCount);
      double power = 0;
      for (size_t l = 0; l < lineCount; ++l) {
        values[l] = residualFunction(term, lines[l], third);
        power += std::norm(values[l]);
      }
      const double scale = power > 0 ? 1 / std::sqrt(power / lineCount) : 0.0;
      for (Complex& value : values) value *= scale;
      smooth.push_back(std::move(values));
    }
  }
  const int ns = static_cast<int>(smooth.size());
  const int m = 2 * n;                // the pole derivatives
  const int g = 2 * basisPoles + ns;  // the basis functions
  std::vector<double> gram(static_cast<size_t>(g) * g);
  for (int a = 0; a < basisPoles; ++a) {
    const Complex* pa = &below[a * lineCount];
    const Complex* qa = &above[a * lineCount];
    for (int b = 0; b < basisPoles; ++b) {
      const Complex* pbv = &below[b * lineCount];
      const Complex* qbv = &above[b * lineCount];
      Complex pp, pq, qp, qq;
      for (size_t l = 0; l < lineCount; ++l) {
        const Complex cpa = std::conj(pa[l]), cqa = std::conj(qa[l]);
        pp += cpa * pbv[l];
        pq += cpa * qbv[l];
        qp += cqa * pbv[l];
        qq += cqa * qbv[l];
      }
      const int np = basisPoles;
      gram[static_cast<size_t>(a) * g + b] = (pp + pq + qp + qq).real();
      gram[static_cast<size_t>(a) * g + np + b] = -(pp - pq + qp - qq).imag();
      gram[static_cast<size_t>(np + a) * g + b] = (pp + pq - qp - qq).imag();
      gram[static_cast<size_t>(np + a) * g + np + b] = (pp - pq - qp + qq).real();
    }
  }
  // The residual terms against the poles' functions (x: P + Q, y: j·(P − Q)) and each other.
  for (int j = 0; j < ns; ++j) {
    const int at = 2 * basisPoles + j;
    for (int b = 0; b < basisPoles; ++b) {
      Complex sumP, sumQ;
      for (size_t l = 0; l < lineCount; ++l) {
        sumP += std::conj(smooth[j][l]) * below[b * lineCount + l];
        sumQ += std::conj(smooth[j][l]) * above[b * lineCount + l];
      }
      const double x = (sumP + sumQ).real();
      const double y = -(sumP - sumQ).imag();
      gram[static_cast<size_t>(at) * g + b] = gram[static_cast<size_t>(b) * g + at] = x;
      gram[static_cast<size_t>(at) * g + basisPoles + b] =
          gram[static_cast<size_t>(basisPoles + b) * g + at] = y;
    }
    for (int k = 0; k < ns; ++k) {
      Complex sum;
      for (size_t l = 0; l < lineCount; ++l) sum += std::conj(smooth[j][l]) * smooth[k][l];
      gram[static_cast<size_t>(at) * g + 2 * basisPoles + k] = sum.real();
    }
  }
  // The residual terms against the squares of mode b.
  std::vector<Complex> smoothB(static_cast<size_t>(ns) * n), smoothC(smoothB.size());
  for (int j = 0; j < ns; ++j)
    for (int b = 0; b < n; ++b) {
      Complex sumB, sumC;
      for (size_t l = 0; l < lineCount; ++l) {
        sumB += std::conj(smooth[j][l]) * poleB[b * lineCount + l];
        sumC += std::conj(smooth[j][l]) * poleC[b * lineCount + l];
      }
      smoothB[static_cast<size_t>(j) * n + b] = sumB;
      smoothC[static_cast<size_t>(j) * n + b] = sumC;
    }
  // Basis pole a against the squares of mode b.
  ComplexSquare pb(basisPoles), pc(basisPoles), qb(basisPoles), qc(basisPoles);
  for (int a = 0; a < basisPoles; ++a) {
    const Complex* pa = &below[a * lineCount];
    const Complex* qa = &above[a * lineCount];
    for (int b = 0; b < n; ++b) {
      const Complex* bb = &poleB[b * lineCount];
      const Complex* cb = &poleC[b * lineCount];
      Complex sPB, sPC, sQB, sQC;
      for (size_t l = 0; l < lineCount; ++l) {
        const Complex cpa = std::conj(pa[l]), cqa = std::conj(qa[l]);
        sPB += cpa * bb[l];
        sPC += cpa * cb[l];
        sQB += cqa * bb[l];
        sQC += cqa * cb[l];
      }
      pb(a, b) = sPB;
      pc(a, b) = sPC;
      qb(a, b) = sQB;
      qc(a, b) = sQC;
    }
  }
  if (!choleskyFactor(gram.data(), g)) return false;
  const int np = basisPoles;
  std::vector<double> coupling(static_cast<size_t>(m) * g);  // column u of K as row u
  std::vector<double> correction(static_cast<size_t>(m) * m, 0.0);
  for (int row = 0; row < data.rowCount(); ++row) {
    const double weight = recordWeight(data, row);
    if (!(weight > 0)) continue;
    for (int r = 0; r < n; ++r) {
      const Complex constant(fit.shapeRe[row][r], fit.shapeIm[row][r]);
      const Complex conjugate = std::conj(constant);
      double* u = &coupling[static_cast<size_t>(r) * g];
      double* v = &coupling[static_cast<size_t>(n + r) * g];
      for (int a = 0; a < np; ++a) {
        const Complex sum = constant * (pb(a, r) + qb(a, r)) + conjugate * (pc(a, r) + qc(a, r));
        const Complex difference =
            constant * (pb(a, r) - qb(a, r)) + conjugate * (pc(a, r) - qc(a, r));
        const Complex sumV = constant * (pb(a, r) + qb(a, r)) - conjugate * (pc(a, r) + qc(a, r));
        const Complex differenceV =
            constant * (pb(a, r) - qb(a, r)) - conjugate * (pc(a, r) - qc(a, r));
        u[a] = sum.real();
        u[np + a] = difference.imag();
        v[a] = -sumV.imag();
        v[np + a] = differenceV.real();
      }
      for (int j = 0; j < ns; ++j) {
        const Complex sb = smoothB[static_cast<size_t>(j) * n + r];
        const Complex sc = smoothC[static_cast<size_t>(j) * n + r];
        u[2 * np + j] = (constant * sb + conjugate * sc).real();
        v[2 * np + j] = -(constant * sb - conjugate * sc).imag();
      }
    }
    // W = L⁻¹·K column by column, then the correction Σ w·WᵀW.
    for (int col = 0; col < m; ++col)
      forwardSubstitute(gram.data(), g, &coupling[static_cast<size_t>(col) * g]);
    for (int a = 0; a < m; ++a) {
      const double* wa = &coupling[static_cast<size_t>(a) * g];
      for (int b = a; b < m; ++b) {
        const double* wb = &coupling[static_cast<size_t>(b) * g];
        double sum = 0;
        for (int k = 0; k < g; ++k) sum += wa[k] * wb[k];
        correction[static_cast<size_t>(a) * m + b] += weight * sum;
      }
    }
  }
  for (int a = 0; a < m; ++a)
    for (int b = a; b < m; ++b) {
      const double value = correction[static_cast<size_t>(a) * m + b];
      if (!std::isfinite(value)) return false;
    }
  for (int a = 0; a < m; ++a)
    for (int b = a; b < m; ++b) {
      const double value = correction[static_cast<size_t>(a) * m + b];
      normal[a][b] -= value;
      if (b != a) normal[b][a] -= value;
    }
  return true;
}

}  // namespace zor
