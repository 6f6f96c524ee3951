#include "identification/denominator_model.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/fft.h"
#include "numerics/wide_vectors.h"
#include "platform/format.h"

namespace zor {
namespace {

struct Complex {
  double re;
  double im;
};

// The lag sequence of a spectrum given at the band's lines (0 elsewhere): the real part of
// its forward transform, left in re. Lag τ < 0 lies at re[N + τ].
template <typename Spectrum>
void lagSequence(const Band& band, int n, Spectrum spectrum, double* re, double* im) {
  std::fill(re, re + n, 0.0);
  std::fill(im, im + n, 0.0);
  for (const int line : band.selectedLines()) {
    const Complex value = spectrum(line);
    re[line] = value.re;
    im[line] = value.im;
  }
  fftInPlace(re, im, n, -1);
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

// Product rows of eliminateNumerator formed together: each row of X is then read once for
// all of them.
constexpr int productRows = 4;

// The work storage of one model: the accumulated reduced matrix (M × M), the cross block S
// and R⁻¹·S (nB × M each), the basis block R (nB × nB) and the final system (K × K).
struct ModelWork {
  int inputs, points, count, size, reduced, blockSize;
  Matrix accumulated, cross, solved, basis, system;
  std::vector<int> pivots;
  std::vector<double> rhs, products, re, im, basisWeights;
  bool basisFactored = false;

  bool allocate(int selectedLines) {
    accumulated = allocMatrix(size, size);
    cross = allocMatrix(count, size);
    solved = allocMatrix(count, size);
    basis = allocMatrix(count, count);
    system = allocMatrix(reduced, reduced);
    return accumulated && cross && solved && basis && system && allocVector(pivots, size) &&
           allocVector(rhs, size) && allocVector(products, productRows * size) &&
           allocVector(re, blockSize) && allocVector(im, blockSize) &&
           allocVector(basisWeights, selectedLines);
  }
};

// FRF-product block T of point p, added straight into the accumulated matrix: lag sequences
// of the cross powers conj(H_i)·H_j. T is symmetric; a diagonal block (i = j) has the even
// sequence of |H_i|², read at |a − b|.
void addProductBlock(const Spectra& spectra, const Band& band, int p, ModelWork& w) {
  const double* weight = spectra.lineWeight[p];
  for (int i = 0; i < w.inputs; ++i) {
    const double* hiRe = spectra.frfRe[i * w.points + p];
    const double* hiIm = spectra.frfIm[i * w.points + p];
    for (int j = i; j < w.inputs; ++j) {
      const double* hjRe = spectra.frfRe[j * w.points + p];
      const double* hjIm = spectra.frfIm[j * w.points + p];
      lagSequence(
          band, w.blockSize,
          [&](int k) {
            return Complex{(hiRe[k] * hjRe[k] + hiIm[k] * hjIm[k]) * weight[k],
                           (hiRe[k] * hjIm[k] - hiIm[k] * hjRe[k]) * weight[k]};
          },
          w.re.data(), w.im.data());
      for (int a = 0; a < w.count; ++a) {
        double* rowA = w.accumulated[w.inputs * a + i];
        if (i == j) {
          for (int b = 0; b < w.count; ++b) rowA[w.inputs * b + i] += w.re[std::abs(a - b)];
          continue;
        }
        for (int b = 0; b < w.count; ++b) {
          const double v = lagValue(w.re.data(), w.blockSize, a - b);
          rowA[w.inputs * b + j] += v;
          w.accumulated[w.inputs * b + j][w.inputs * a + i] += v;
        }
      }
    }
  }
}

// Cross block S of point p between numerator and denominator coefficients.
void fillCrossBlock(const Spectra& spectra, const Band& band, int p, ModelWork& w) {
  const double* weight = spectra.lineWeight[p];
  for (int i = 0; i < w.inputs; ++i) {
    const double* hRe = spectra.frfRe[i * w.points + p];
    const double* hIm = spectra.frfIm[i * w.points + p];
    lagSequence(
        band, w.blockSize,
        [&](int k) {
          return Complex{-hRe[k] * weight[k], -hIm[k] * weight[k]};
        },
        w.re.data(), w.im.data());
    for (int a = 0; a < w.count; ++a)
      for (int b = 0; b < w.count; ++b)
        w.cross[a][w.inputs * b + i] = lagValue(w.re.data(), w.blockSize, a - b);
  }
}

// The basis block depends only on the band and the point's weights: it is built and factored
// again only when the weights differ from those of its last factorization.
bool factorBasisFor(const Spectra& spectra, const Band& band, int p, const Reporter& reporter,
                    ModelWork& w) {
  const double* weight = spectra.lineWeight[p];
  const std::span<const int> lines = band.selectedLines();
  bool weightsChanged = !w.basisFactored;
  for (size_t s = 0; s < lines.size() && !weightsChanged; ++s)
    weightsChanged = w.basisWeights[s] != weight[lines[s]];
  if (!weightsChanged) return true;
  for (size_t s = 0; s < lines.size(); ++s) w.basisWeights[s] = weight[lines[s]];
  lagSequence(
      band, w.blockSize,
      [&](int k) {
        return Complex{weight[k], 0.0};
      },
      w.re.data(), w.im.data());
  for (int a = 0; a < w.count; ++a)
    for (int b = 0; b < w.count; ++b) w.basis[a][b] = lagValue(w.re.data(), w.blockSize, a - b);
  if (!luDecompose(reporter, w.basis, w.count, w.pivots.data())) return false;
  w.basisFactored = true;
  return true;
}

// X = R⁻¹·S for all M columns at once: luSolve's substitutions, column by column the same
// operations, run across the columns so the inner loops stream along rows.
void solveBasisColumns(ModelWork& w) {
  const int size = w.size;
  for (int a = 0; a < w.count; ++a) std::copy(w.cross[a], w.cross[a] + size, w.solved[a]);
  for (int i = 0; i < w.count; ++i) {
    if (w.pivots[i] != i) std::swap_ranges(w.solved[i], w.solved[i] + size, w.solved[w.pivots[i]]);
    double* rowI = w.solved[i];
    for (int j = 0; j < i; ++j) {
      const double factor = w.basis[i][j];
      const double* rowJ = w.solved[j];
      for (int q = 0; q < size; ++q) rowI[q] -= factor * rowJ[q];
    }
  }
  for (int i = w.count - 1; i >= 0; --i) {
    double* rowI = w.solved[i];
    for (int j = i + 1; j < w.count; ++j) {
      const double factor = w.basis[i][j];
      const double* rowJ = w.solved[j];
      for (int q = 0; q < size; ++q) rowI[q] -= factor * rowJ[q];
    }
    const double diagonal = w.basis[i][i];
    for (int q = 0; q < size; ++q) rowI[q] /= diagonal;
  }
}

// products[t·width + r] += s[t]·x[r] for t < productRows.
ZOR_WIDE_VECTORS void addProducts(double* __restrict products, const double* __restrict x,
                                  const double* s, int width) {
  const double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
  double* __restrict p0 = products;
  double* __restrict p1 = products + width;
  double* __restrict p2 = products + 2 * width;
  double* __restrict p3 = products + 3 * width;
  for (int r = 0; r < width; ++r) {
    const double value = x[r];
    p0[r] += s0 * value;
    p1[r] += s1 * value;
    p2[r] += s2 * value;
    p3[r] += s3 * value;
  }
}

// Accumulated −= Sᵀ·X, each element summed over a in ascending order, productRows rows of
// the product at a time (a missing row of the last group has factor 0 and is dropped).
void eliminateNumerator(ModelWork& w) {
  double* products = w.products.data();
  double s[productRows];
  for (int q = 0; q < w.size; q += productRows) {
    const int rows = std::min(productRows, w.size - q);
    std::fill(products, products + productRows * w.size, 0.0);
    for (int a = 0; a < w.count; ++a) {
      for (int t = 0; t < productRows; ++t) s[t] = t < rows ? w.cross[a][q + t] : 0.0;
      addProducts(products, w.solved[a], s, w.size);
    }
    for (int t = 0; t < rows; ++t) {
      double* rowAcc = w.accumulated[q + t];
      const double* product = products + t * w.size;
      for (int r = 0; r < w.size; ++r) rowAcc[r] -= product[r];
    }
  }
}

// The final system with the highest coefficient matrix fixed to the identity, solved into the
// model's matrices.
bool solveDenominator(const Reporter& reporter, ModelWork& w, SpectraModel& model) {
  const int inputs = w.inputs;
  for (int q = 0; q < w.reduced; ++q)
    std::copy(w.accumulated[q], w.accumulated[q] + w.reduced, w.system[q]);
  if (!luDecompose(reporter, w.system, w.reduced, w.pivots.data())) return false;
  for (int q = 0; q < inputs; ++q) {
    for (int r = 0; r < w.reduced; ++r) w.rhs[r] = -w.accumulated[r][w.reduced + q];
    luSolve(w.pivots.data(), w.rhs.data(), w.system, w.reduced);
    // The solution is column q of α; α's row c·m + i is row q, column i of matrix m.
    for (int m = 0; m + 1 < w.count; ++m)
      for (int i = 0; i < inputs; ++i) model.denominatorMatrices[m][q][i] = w.rhs[inputs * m + i];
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

  ModelWork w;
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
  if (!w.allocate(band.selectedLineCount()) || !ensureDenominatorMatrices(model, w.count, inputs)) {
    ui.showMessage("out of memory");
    return false;
  }

  const Reporter reporter = test.reporter(ui);
  for (int p = 0; p < points; ++p) {
    flags.progressCaption = formatText(test.text("Using %d FRF Construct Matrix\n Total %d points",
                                                 "用 %d FRF 构造系数矩阵\n 共 %d 点"),
                                       p + 1, points);
    showProgress(ui, flags);
    addProductBlock(spectra, band, p, w);
    fillCrossBlock(spectra, band, p, w);
    if (!factorBasisFor(spectra, band, p, reporter, w)) return false;
    solveBasisColumns(w);
    eliminateNumerator(w);
  }
  return solveDenominator(reporter, w, model);
}

}  // namespace zor
