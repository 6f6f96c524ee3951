#include "identification/denominator_model.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/fft.h"
#include "numerics/wide_vectors.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"

namespace zor {
namespace {

struct Complex {
  double re;
  double im;
};

// The lag sequence of a spectrum X given at the band's lines (0 elsewhere): the real part of
// its forward transform, into lags (N values); lag τ < 0 lies at lags[N + τ]. For 0 < k < N/2,
// Re Σ_k X_k·e^(−2πi·k·τ/N) is N/4 times the real inverse of the conjugate-symmetric spectrum
// with conj X_k at line k (the band holds neither line 0 nor N/2). re and im (N/2 + 1 each)
// are scratch.
template <typename Spectrum>
void lagSequence(const Band& band, int n, Spectrum spectrum, double* re, double* im, double* lags) {
  std::fill(re, re + n / 2 + 1, 0.0);
  std::fill(im, im + n / 2 + 1, 0.0);
  for (const int line : band.selectedLines()) {
    const Complex value = spectrum(line);
    re[line] = value.re;
    im[line] = -value.im;
  }
  inverseRealFft(re, im, n, lags);
  // n/4 is a power of two, so the scaling is exact.
  const double scale = 0.25 * n;
  for (int t = 0; t < n; ++t) lags[t] *= scale;
}

double lagValue(const double* sequence, int n, int lag) {
  return lag >= 0 ? sequence[lag] : sequence[n + lag];
}

bool matrixHolds(const Matrix& m, int rows, int cols) {
  return m && m.rows() >= rows && m.cols() >= cols;
}

bool ensureDenominatorMatrices(SpectraModel& model, int count, int inputs) {
  try {
    if (static_cast<int>(model.denominatorMatrices.size()) < count)
      model.denominatorMatrices.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int m = 0; m < count; ++m) {
    Matrix& alpha = model.denominatorMatrices[m];
    if (alpha && alpha.rows() == inputs && alpha.cols() == inputs) continue;
    alpha = allocMatrix(inputs, inputs);
    if (!alpha) return false;
  }
  return true;
}

}  // namespace

int denominatorMatrixCount(int inputCount) {
  if (inputCount < 1) return 0;
  int count = 200 / inputCount + 1;
  if (inputCount % 2 == 1 && count % 2 == 0) ++count;
  return count;
}

namespace {

// Rows of the product Sᵀ·X formed together: each row of X is then read once for all of them.
constexpr int productRows = 4;

// The sizes of one model: nB coefficient matrices (count), M = c·nB unknowns (size), K = M − c
// of them in the final system (reduced).
struct ModelSizes {
  int inputs, points, count, size, reduced, blockSize;
};

// What one point adds to the accumulated reduced matrix, worked out on its own so that the
// points can be taken side by side: the FRF-product block T (M × M) and the product Sᵀ·R⁻¹·S
// of its cross block S (nB × M) and basis block R (nB × nB). A slot serves one point after
// another; its basis factorization is kept while the weights stay the same.
struct PointWork {
  Matrix block, eliminated, cross, solved, basis;
  std::vector<int> pivots;
  std::vector<double> re, im, lags, basisWeights;
  bool basisFactored = false;
  HeadlessUi messages{nullptr};

  bool allocate(const ModelSizes& z, int selectedLines) {
    block = allocMatrix(z.size, z.size);
    eliminated = allocMatrix(z.size, z.size);
    cross = allocMatrix(z.count, z.size);
    solved = allocMatrix(z.count, z.size);
    basis = allocMatrix(z.count, z.count);
    return block && eliminated && cross && solved && basis && allocVector(pivots, z.count) &&
           allocVector(re, z.blockSize) && allocVector(im, z.blockSize) &&
           allocVector(lags, z.blockSize) && allocVector(basisWeights, selectedLines);
  }
};

// FRF-product block T of point p: lag sequences of the cross powers conj(H_i)·H_j. T is
// symmetric; a diagonal block (i = j) has the even sequence of |H_i|², read at |a − b|.
// Every element of T is written once.
void fillProductBlock(const Spectra& spectra, const Band& band, int p, const ModelSizes& z,
                      PointWork& w) {
  const double* weight = spectra.lineWeight[p];
  for (int i = 0; i < z.inputs; ++i) {
    const double* hiRe = spectra.frfRe[i * z.points + p];
    const double* hiIm = spectra.frfIm[i * z.points + p];
    for (int j = i; j < z.inputs; ++j) {
      const double* hjRe = spectra.frfRe[j * z.points + p];
      const double* hjIm = spectra.frfIm[j * z.points + p];
      lagSequence(
          band, z.blockSize,
          [&](int k) {
            return Complex{(hiRe[k] * hjRe[k] + hiIm[k] * hjIm[k]) * weight[k],
                           (hiRe[k] * hjIm[k] - hiIm[k] * hjRe[k]) * weight[k]};
          },
          w.re.data(), w.im.data(), w.lags.data());
      for (int a = 0; a < z.count; ++a) {
        double* rowA = w.block[z.inputs * a + i];
        if (i == j) {
          for (int b = 0; b < z.count; ++b) rowA[z.inputs * b + i] = w.lags[std::abs(a - b)];
          continue;
        }
        for (int b = 0; b < z.count; ++b) {
          const double v = lagValue(w.lags.data(), z.blockSize, a - b);
          rowA[z.inputs * b + j] = v;
          w.block[z.inputs * b + j][z.inputs * a + i] = v;
        }
      }
    }
  }
}

// Cross block S of point p between numerator and denominator coefficients.
void fillCrossBlock(const Spectra& spectra, const Band& band, int p, const ModelSizes& z,
                    PointWork& w) {
  const double* weight = spectra.lineWeight[p];
  for (int i = 0; i < z.inputs; ++i) {
    const double* hRe = spectra.frfRe[i * z.points + p];
    const double* hIm = spectra.frfIm[i * z.points + p];
    lagSequence(
        band, z.blockSize,
        [&](int k) {
          return Complex{-hRe[k] * weight[k], -hIm[k] * weight[k]};
        },
        w.re.data(), w.im.data(), w.lags.data());
    for (int a = 0; a < z.count; ++a)
      for (int b = 0; b < z.count; ++b)
        w.cross[a][z.inputs * b + i] = lagValue(w.lags.data(), z.blockSize, a - b);
  }
}

// The basis block depends only on the band and the point's weights: it is built and factored
// again only when the weights differ from those of its last factorization.
bool factorBasisFor(const Spectra& spectra, const Band& band, int p, const ModelSizes& z,
                    const Reporter& reporter, PointWork& w) {
  const double* weight = spectra.lineWeight[p];
  const std::span<const int> lines = band.selectedLines();
  bool weightsChanged = !w.basisFactored;
  for (size_t s = 0; s < lines.size() && !weightsChanged; ++s)
    weightsChanged = w.basisWeights[s] != weight[lines[s]];
  if (!weightsChanged) return true;
  w.basisFactored = false;
  for (size_t s = 0; s < lines.size(); ++s) w.basisWeights[s] = weight[lines[s]];
  lagSequence(
      band, z.blockSize,
      [&](int k) {
        return Complex{weight[k], 0.0};
      },
      w.re.data(), w.im.data(), w.lags.data());
  for (int a = 0; a < z.count; ++a)
    for (int b = 0; b < z.count; ++b) w.basis[a][b] = lagValue(w.lags.data(), z.blockSize, a - b);
  if (!luDecompose(reporter, w.basis, z.count, w.pivots.data())) return false;
  w.basisFactored = true;
  return true;
}

// Columns taken together by the product: their values stay in registers while the rows run
// through, as two lanes of four.
constexpr int blockColumns = 8;
using Lane = double __attribute__((vector_size(4 * sizeof(double))));
// A lane read or written in place, at any alignment of a double.
using LaneAt =
    double __attribute__((vector_size(4 * sizeof(double)), aligned(alignof(double)), may_alias));
constexpr int lanes = blockColumns / 4;

// luSolve's substitutions on columns [first, first + 4·L) of x, whose rows are already
// permuted: forward with the unit lower triangle of lu, then backward with its upper triangle
// and diagonal, every element's operations in luSolve's order. The L lanes are independent
// chains of operations, so that they do not wait on each other.
template <int L>
inline void substituteLanes(const Matrix& lu, int count, Matrix& x, int first) {
  for (int i = 0; i < count; ++i) {
    auto* own = reinterpret_cast<LaneAt*>(x[i] + first);
    Lane value[L];
    for (int h = 0; h < L; ++h) value[h] = own[h];
    const double* factors = lu[i];
    for (int j = 0; j < i; ++j) {
      const auto* row = reinterpret_cast<const LaneAt*>(x[j] + first);
      for (int h = 0; h < L; ++h) value[h] -= factors[j] * row[h];
    }
    for (int h = 0; h < L; ++h) own[h] = value[h];
  }
  for (int i = count - 1; i >= 0; --i) {
    auto* own = reinterpret_cast<LaneAt*>(x[i] + first);
    Lane value[L];
    for (int h = 0; h < L; ++h) value[h] = own[h];
    const double* factors = lu[i];
    for (int j = i + 1; j < count; ++j) {
      const auto* row = reinterpret_cast<const LaneAt*>(x[j] + first);
      for (int h = 0; h < L; ++h) value[h] -= factors[j] * row[h];
    }
    for (int h = 0; h < L; ++h) own[h] = value[h] / factors[i];
  }
}

constexpr int wideLanes = 4;  // sixteen columns at a time

ZOR_WIDE_VECTORS void substituteWide(const Matrix& lu, int count, Matrix& x, int first) {
  substituteLanes<wideLanes>(lu, count, x, first);
}

ZOR_WIDE_VECTORS void substituteNarrow(const Matrix& lu, int count, Matrix& x, int first) {
  substituteLanes<1>(lu, count, x, first);
}

// The same substitutions on the columns [first, end), one column at a time.
void substituteColumns(const Matrix& lu, int count, Matrix& x, int first, int end) {
  for (int q = first; q < end; ++q) {
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < i; ++j) x[i][q] -= lu[i][j] * x[j][q];
    for (int i = count - 1; i >= 0; --i) {
      for (int j = i + 1; j < count; ++j) x[i][q] -= lu[i][j] * x[j][q];
      x[i][q] /= lu[i][i];
    }
  }
}

// X = R⁻¹·S for all M columns at once: the rows permuted as luSolve permutes them (every
// exchange involves rows not yet reached), then its substitutions a block of columns at a
// time.
void solveBasisColumns(const ModelSizes& z, PointWork& w) {
  const int size = z.size;
  for (int a = 0; a < z.count; ++a) std::copy(w.cross[a], w.cross[a] + size, w.solved[a]);
  for (int i = 0; i < z.count; ++i)
    if (w.pivots[i] != i) std::swap_ranges(w.solved[i], w.solved[i] + size, w.solved[w.pivots[i]]);
  int q = 0;
  for (; q + 4 * wideLanes <= size; q += 4 * wideLanes)
    substituteWide(w.basis, z.count, w.solved, q);
  for (; q + 4 <= size; q += 4) substituteNarrow(w.basis, z.count, w.solved, q);
  substituteColumns(w.basis, z.count, w.solved, q, size);
}

// eliminated[q + t][first + k] = Σ_a s[a][q + t]·x[a][first + k] for t < productRows and
// k < blockColumns, each sum over a in ascending order.
ZOR_WIDE_VECTORS void productTile(const Matrix& s, const Matrix& x, int count, int q, int first,
                                  Matrix& eliminated) {
  Lane sum[productRows][lanes] = {};
  for (int a = 0; a < count; ++a) {
    const double* factors = s[a] + q;
    const auto* values = reinterpret_cast<const LaneAt*>(x[a] + first);
    for (int t = 0; t < productRows; ++t)
      for (int h = 0; h < lanes; ++h) sum[t][h] += factors[t] * values[h];
  }
  for (int t = 0; t < productRows; ++t) {
    auto* out = reinterpret_cast<LaneAt*>(eliminated[q + t] + first);
    for (int h = 0; h < lanes; ++h) out[h] = sum[t][h];
  }
}

// eliminated = Sᵀ·X, each element summed over a in ascending order: tiles of productRows ×
// blockColumns, the elements beyond the last whole tile one by one.
void formEliminated(const ModelSizes& z, PointWork& w) {
  const int size = z.size;
  const int tileRows = size - size % productRows, tileColumns = size - size % blockColumns;
  for (int q = 0; q < tileRows; q += productRows)
    for (int r = 0; r < tileColumns; r += blockColumns)
      productTile(w.cross, w.solved, z.count, q, r, w.eliminated);
  auto one = [&](int q, int r) {
    double sum = 0;
    for (int a = 0; a < z.count; ++a) sum += w.cross[a][q] * w.solved[a][r];
    w.eliminated[q][r] = sum;
  };
  for (int q = 0; q < tileRows; ++q)
    for (int r = tileColumns; r < size; ++r) one(q, r);
  for (int q = tileRows; q < size; ++q)
    for (int r = 0; r < size; ++r) one(q, r);
}

// One point's terms into w; false when its basis block cannot be factored (the message is in
// w.messages).
bool formPointTerms(const Spectra& spectra, const Band& band, int p, const ModelSizes& z,
                    const Reporter& reporter, PointWork& w) {
  fillProductBlock(spectra, band, p, z, w);
  fillCrossBlock(spectra, band, p, z, w);
  if (!factorBasisFor(spectra, band, p, z, reporter, w)) return false;
  solveBasisColumns(z, w);
  formEliminated(z, w);
  return true;
}

// Accumulated += T, then −= Sᵀ·R⁻¹·S: per element the two operations of the point, so the
// accumulated matrix has the same bits however the points were shared out.
void addPointTerms(const ModelSizes& z, const PointWork& w, Matrix& accumulated) {
  for (int q = 0; q < z.size; ++q) {
    double* row = accumulated[q];
    const double* block = w.block[q];
    const double* eliminated = w.eliminated[q];
    for (int r = 0; r < z.size; ++r) row[r] = (row[r] + block[r]) - eliminated[r];
  }
}

// The final system with the highest coefficient matrix fixed to the identity, solved into the
// model's matrices.
bool solveDenominator(const Reporter& reporter, const ModelSizes& w, const Matrix& accumulated,
                      SpectraModel& model) {
  const int inputs = w.inputs;
  Matrix system = allocMatrix(w.reduced, w.reduced);
  std::vector<int> pivots;
  std::vector<double> rhs;
  if (!system || !allocVector(pivots, w.reduced) || !allocVector(rhs, w.reduced)) {
    reporter.show("out of memory", "out of memory");
    return false;
  }
  for (int q = 0; q < w.reduced; ++q)
    std::copy(accumulated[q], accumulated[q] + w.reduced, system[q]);
  if (!luDecompose(reporter, system, w.reduced, pivots.data())) return false;
  for (int q = 0; q < inputs; ++q) {
    for (int r = 0; r < w.reduced; ++r) rhs[r] = -accumulated[r][w.reduced + q];
    luSolve(pivots.data(), rhs.data(), system, w.reduced);
    // The solution is column q of α; α's row c·m + i is row q, column i of matrix m.
    for (int m = 0; m + 1 < w.count; ++m)
      for (int i = 0; i < inputs; ++i) model.denominatorMatrices[m][q][i] = rhs[inputs * m + i];
  }
  for (int q = 0; q < inputs; ++q)
    for (int i = 0; i < inputs; ++i) model.denominatorMatrices[w.count - 1][q][i] = q == i;
  model.denominatorCount = w.count;
  return true;
}

}  // namespace

bool buildDenominatorModel(const TestIdentity& test, const Spectra& spectra, Band& band,
                           SpectraModel& model, RunFlags& flags, AnalysisUi& ui) {
  model.denominatorCount = 0;
  const int inputs = test.inputCount;
  const int points = spectra.pointCount;
  const int lines = spectra.lineCount;
  const int blockSize = spectra.blockSize;
  if (lines < 1 || band.lineCount() < lines) return false;
  band.selectAll();

  if (inputs < 1 || points < 1 || !isFftLength(blockSize) || lines > blockSize / 2 + 1 ||
      !matrixHolds(spectra.frfRe, inputs * points, lines) ||
      !matrixHolds(spectra.frfIm, inputs * points, lines) ||
      !matrixHolds(spectra.lineWeight, points, lines))
    return false;

  ModelSizes w;
  w.inputs = inputs;
  w.points = points;
  w.count = denominatorMatrixCount(inputs);  // nB
  w.size = inputs * w.count;                 // M
  w.reduced = w.size - inputs;               // K
  w.blockSize = blockSize;
  // A real polynomial of degree count − 1 is fixed by its values on the band's lines and
  // their mirror images only when there are enough of them (which also keeps every lag
  // of the Toeplitz blocks below blockSize).
  if (2 * band.selectedLineCount() < w.count) return false;
  // The points are formed side by side, two slots per thread, and their terms added in point
  // order as soon as the points before them are in, so the sums have the same bits whatever
  // the thread count. Progress and messages are shown on this thread, in point order.
  const int slots = std::max(std::min(2 * workerThreads(), points), 1);
  std::deque<PointWork> work(static_cast<size_t>(slots));
  std::vector<std::vector<std::string>> pointMessages;
  std::vector<char> pointDone;
  Matrix accumulated = allocMatrix(w.size, w.size);
  bool allocated = static_cast<bool>(accumulated) &&
                   ensureDenominatorMatrices(model, w.count, inputs) &&
                   allocVector(pointMessages, static_cast<size_t>(points)) &&
                   allocVector(pointDone, static_cast<size_t>(points));
  for (PointWork& slot : work) allocated = allocated && slot.allocate(w, band.selectedLineCount());
  if (!allocated) {
    ui.showMessage("out of memory");
    return false;
  }

  int shown = 0;  // points whose progress and messages are shown
  auto showUpTo = [&](int end) {
    for (; shown < end; ++shown) {
      flags.progressCaption =
          formatText(test.text("Using %d FRF Construct Matrix\n Total %d points",
                               "用 %d FRF 构造系数矩阵\n 共 %d 点"),
                     shown + 1, points);
      showProgress(ui, flags);
      for (const std::string& message : pointMessages[static_cast<size_t>(shown)])
        ui.showMessage(message);
    }
  };
  const int taken = parallelInOrder(
      points, slots,
      [&](int p, int slot) {
        PointWork& point = work[static_cast<size_t>(slot)];
        const size_t before = point.messages.messages().size();
        pointDone[p] = formPointTerms(spectra, band, p, w, test.reporter(point.messages), point);
        pointMessages[static_cast<size_t>(p)].assign(
            point.messages.messages().begin() + static_cast<std::ptrdiff_t>(before),
            point.messages.messages().end());
      },
      [&](int p, int slot) {
        if (pointDone[p] == 0) return false;
        addPointTerms(w, work[static_cast<size_t>(slot)], accumulated);
        return true;
      },
      showUpTo);
  if (taken < points) {
    showUpTo(taken + 1);  // the failing point's progress and messages
    return false;
  }
  return solveDenominator(test.reporter(ui), w, accumulated, model);
}

}  // namespace zor
