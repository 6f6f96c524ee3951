#include "identification/mode_indicator.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/matrix.h"
#include "numerics/eigen_kernels.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"

namespace zor {
namespace {

// The input-pair sums of a run of lines are accumulated point by point along the lines,
// which reads every spectrum row front to back instead of striding across the rows once per
// line. The sums over the points run in the same order either way. A run holds at most this
// many sums per matrix; the runs are shared out over the threads.
constexpr int sumsPerRun = 1 << 11;
constexpr int shortestRun = 16;

// What one thread works with, a run of lines at a time.
struct RunScratch {
  Matrix factors, indicator;
  std::vector<double> sumsA, sumsB, column, wr, wi;
  std::vector<int> pivots, order;

  bool allocate(int inputs, int pairs, int run) {
    factors = allocMatrix(inputs, inputs);
    indicator = allocMatrix(inputs, inputs);
    return factors && indicator && allocVector(sumsA, static_cast<size_t>(pairs) * run) &&
           allocVector(sumsB, static_cast<size_t>(pairs) * run) && allocVector(column, inputs) &&
           allocVector(wr, inputs) && allocVector(wi, inputs) && allocVector(pivots, inputs) &&
           allocVector(order, inputs);
  }
};

struct IndicatorJob {
  int inputs, points, lines, pairs, run;
  const Matrix& frfRe;
  const Matrix& frfIm;
  const Matrix& chosen;
  int englishUi;
};

void markNoMode(Matrix& table, int inputs, int line) {
  for (int j = 0; j < inputs; ++j) table[j][line] = 1.0;
}

// The lines [first, first + count) into table; the first line where A is singular, or -1.
// The factorization's message goes to reporter.
int indicatorRun(const IndicatorJob& job, int first, int count, const Reporter& reporter,
                 RunScratch& w, Matrix& table) {
  const int inputs = job.inputs, points = job.points, run = job.run;
  std::fill(w.sumsA.begin(), w.sumsA.end(), 0.0);
  std::fill(w.sumsB.begin(), w.sumsB.end(), 0.0);
  int pair = 0;
  for (int r = 0; r < inputs; ++r) {
    for (int s = r; s < inputs; ++s, ++pair) {
      double* const a = w.sumsA.data() + static_cast<size_t>(pair) * run;
      double* const b = w.sumsB.data() + static_cast<size_t>(pair) * run;
      for (int k = 0; k < points; ++k) {
        const double* reR = job.frfRe[r * points + k] + first;
        const double* imR = job.frfIm[r * points + k] + first;
        const double* reS = job.frfRe[s * points + k] + first;
        const double* imS = job.frfIm[s * points + k] + first;
        const double* xR = job.chosen[r * points + k] + first;
        const double* xS = job.chosen[s * points + k] + first;
        for (int i = 0; i < count; ++i) {
          a[i] += reR[i] * reS[i] + imR[i] * imS[i];
          b[i] += xR[i] * xS[i];
        }
      }
    }
  }

  Matrix& factors = w.factors;
  Matrix& indicator = w.indicator;
  for (int i = 0; i < count; ++i) {
    const int line = first + i;
    // A = Re(HᴴH) into factors, B = XᵀX into indicator, both symmetric.
    pair = 0;
    for (int r = 0; r < inputs; ++r) {
      for (int s = r; s < inputs; ++s, ++pair) {
        const double a = w.sumsA[static_cast<size_t>(pair) * run + i];
        const double b = w.sumsB[static_cast<size_t>(pair) * run + i];
        factors[r][s] = factors[s][r] = a;
        indicator[r][s] = indicator[s][r] = b;
      }
    }
    if (factors[0][0] == 0) {
      markNoMode(table, inputs, line);
      continue;
    }
    if (!luDecompose(reporter, factors, inputs, w.pivots.data())) return line;
    // A⁻¹·B column by column, in place of B.
    for (int col = 0; col < inputs; ++col) {
      for (int row = 0; row < inputs; ++row) w.column[row] = indicator[row][col];
      luSolve(w.pivots.data(), w.column.data(), factors, inputs);
      for (int row = 0; row < inputs; ++row) indicator[row][col] = w.column[row];
    }
    if (!realEigenvalues(inputs, indicator, w.wr.data(), w.wi.data())) {
      markNoMode(table, inputs, line);
      continue;
    }
    sortIndices(w.wr.data(), inputs, w.order.data(), true);
    for (int j = 0; j < inputs; ++j) table[j][line] = w.wr[w.order[j]];
  }
  return -1;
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
  const int pairs = inputs * (inputs + 1) / 2;
  const int run = std::clamp(sumsPerRun / pairs, shortestRun, std::max(lines, shortestRun));
  const IndicatorJob job{inputs, points, lines,  pairs,
                         run,    frfRe,  frfIm, realParts ? frfRe : frfIm,
                         test.englishUi};

  // The runs write into a table of their own, which reaches mifTable up to the first
  // singular line only, as if the lines had been taken one after the other.
  const int runs = (lines + run - 1) / run;
  const int slots = std::max(std::min(workerThreads(), runs), 1);
  std::deque<RunScratch> scratch(static_cast<size_t>(slots));
  std::deque<HeadlessUi> runMessages;
  std::vector<int> singularLine;
  Matrix table = allocMatrix(inputs, lines);
  bool allocated = static_cast<bool>(table) && allocVector(singularLine, runs);
  for (RunScratch& w : scratch) allocated = allocated && w.allocate(inputs, pairs, run);
  try {
    for (int r = 0; r < runs; ++r) runMessages.emplace_back(nullptr);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) return failWith(ui, "out of memory");

  std::atomic<int> nextRun{0};
  parallelFor(slots, [&](int slot) {
    RunScratch& w = scratch[static_cast<size_t>(slot)];
    for (int r = nextRun++; r < runs; r = nextRun++) {
      const Reporter reporter{&runMessages[static_cast<size_t>(r)], job.englishUi};
      singularLine[r] =
          indicatorRun(job, r * run, std::min(run, lines - r * run), reporter, w, table);
    }
  });

  int end = lines;
  int failedRun = -1;
  for (int r = 0; r < runs && failedRun < 0; ++r)
    if (singularLine[r] >= 0) failedRun = r, end = singularLine[r];
  for (int j = 0; j < inputs; ++j) std::copy(table[j], table[j] + end, mifTable[j]);
  if (failedRun < 0) return StageStatus::done();
  for (const std::string& message : runMessages[static_cast<size_t>(failedRun)].messages())
    ui.showMessage(message);
  return failWith(ui, "No effective data");
}

}  // namespace zor
