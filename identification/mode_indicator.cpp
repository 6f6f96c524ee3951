#include "identification/mode_indicator.h"

#include <algorithm>
#include <new>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"

namespace zor {
namespace {

// The input-pair sums of a run of lines are accumulated point by point along the lines,
// which reads every spectrum row front to back instead of striding across the rows once per
// line. The sums over the points run in the same order either way. A run holds about this
// many sums per matrix.
constexpr int sumsPerRun = 1 << 14;
constexpr int shortestRun = 16;

void markNoMode(Matrix& mifTable, int inputs, int line) {
  for (int j = 0; j < inputs; ++j) mifTable[j][line] = 1.0;
}

}  // namespace

StageStatus computeMultivariateMif(const TestIdentity& test, const Spectra& spectra, int omaWay,
                                   Matrix& mifTable, AnalysisUi& ui) {
  const int inputs = test.inputCount;
  const int points = spectra.pointCount;
  const int lines = spectra.lineCount;
  if (inputs < 1 || points < 1 || lines < 1) return StageStatus::done();
  const Matrix& frfRe = spectra.frfRe;
  const Matrix& frfIm = spectra.frfIm;
  // Nothing loaded for this geometry: there is nothing to indicate.
  if (frfRe.rows() < inputs * points || frfRe.cols() < lines || frfIm.rows() < inputs * points ||
      frfIm.cols() < lines || mifTable.rows() < inputs || mifTable.cols() < lines)
    return StageStatus::done();
  const bool realParts = test.responseKind % 2 == 0 && omaWay == 0;
  const Matrix& chosen = realParts ? frfRe : frfIm;

  const int pairs = inputs * (inputs + 1) / 2;
  const int run = std::clamp(sumsPerRun / pairs, shortestRun, std::max(lines, shortestRun));
  Matrix factors = allocMatrix(inputs, inputs);
  Matrix indicator = allocMatrix(inputs, inputs);
  std::vector<double> sumsA, sumsB, column, wr, wi;
  std::vector<int> pivots, order;
  try {
    sumsA.resize(static_cast<size_t>(pairs) * run);
    sumsB.resize(static_cast<size_t>(pairs) * run);
    column.resize(inputs);
    wr.resize(inputs);
    wi.resize(inputs);
    pivots.resize(inputs);
    order.resize(inputs);
  } catch (const std::bad_alloc&) {
    factors = Matrix();
  }
  if (factors.empty() || indicator.empty()) {
    return failWith(ui, "out of memory");
  }
  const Reporter reporter = test.reporter(ui);

  for (int first = 0; first < lines; first += run) {
    const int count = std::min(run, lines - first);
    std::fill(sumsA.begin(), sumsA.end(), 0.0);
    std::fill(sumsB.begin(), sumsB.end(), 0.0);
    int pair = 0;
    for (int r = 0; r < inputs; ++r) {
      for (int s = r; s < inputs; ++s, ++pair) {
        double* const a = sumsA.data() + static_cast<size_t>(pair) * run;
        double* const b = sumsB.data() + static_cast<size_t>(pair) * run;
        for (int k = 0; k < points; ++k) {
          const double* reR = frfRe[r * points + k] + first;
          const double* imR = frfIm[r * points + k] + first;
          const double* reS = frfRe[s * points + k] + first;
          const double* imS = frfIm[s * points + k] + first;
          const double* xR = chosen[r * points + k] + first;
          const double* xS = chosen[s * points + k] + first;
          for (int i = 0; i < count; ++i) {
            a[i] += reR[i] * reS[i] + imR[i] * imS[i];
            b[i] += xR[i] * xS[i];
          }
        }
      }
    }

    for (int i = 0; i < count; ++i) {
      const int line = first + i;
      // A = Re(HᴴH) into factors, B = XᵀX into indicator, both symmetric.
      pair = 0;
      for (int r = 0; r < inputs; ++r) {
        for (int s = r; s < inputs; ++s, ++pair) {
          const double a = sumsA[static_cast<size_t>(pair) * run + i];
          const double b = sumsB[static_cast<size_t>(pair) * run + i];
          factors[r][s] = factors[s][r] = a;
          indicator[r][s] = indicator[s][r] = b;
        }
      }
      if (factors[0][0] == 0) {
        markNoMode(mifTable, inputs, line);
        continue;
      }
      if (!luDecompose(reporter, factors, inputs, pivots.data())) {
        return failWith(ui, "No effective data");
      }
      // A⁻¹·B column by column, in place of B.
      for (int col = 0; col < inputs; ++col) {
        for (int row = 0; row < inputs; ++row) column[row] = indicator[row][col];
        luSolve(pivots.data(), column.data(), factors, inputs);
        for (int row = 0; row < inputs; ++row) indicator[row][col] = column[row];
      }
      if (!realEigenvalues(inputs, indicator, wr.data(), wi.data())) {
        markNoMode(mifTable, inputs, line);
        continue;
      }
      sortIndices(wr.data(), inputs, order.data(), true);
      for (int j = 0; j < inputs; ++j) mifTable[j][line] = wr[order[j]];
    }
  }
  return StageStatus::done();
}

}  // namespace zor
