#include "analysis/mode_shapes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#include "numerics/dense_kernels.h"
#include "platform/format.h"
#include "platform/parallel.h"

namespace zor {

namespace {

using Complex = std::complex<double>;

// Rows taken together: the model's rows share each load of a line's basis values.
constexpr int rowBlock = synthesisRowBlock;

// The fit works through the lines in blocks so that the per-mode basis values of a line are
// computed once for all points, with work storage independent of the spectrum's length.
constexpr int blockLines = 32;

// Work storage of one estimation, taken at its start.
struct Workspace {
  Workspace(int m, int p)
      : rhs(static_cast<size_t>(p) * m),
        basisRe(static_cast<size_t>(blockLines) * m),
        basisIm(basisRe.size()),
        modelRe(static_cast<size_t>(rowBlock) * RecordSynthesis::blockLines),
        modelIm(modelRe.size()) {}

  std::vector<Pole> poles;
  std::vector<int> fitLines;
  std::vector<double> lineScale;  // per line the fit's weight factor u (errorLineScale); or empty
  std::vector<double> rhs;               // row t: right-hand side of point t
  std::vector<double> basisRe, basisIm;  // per line of a block: the m column values
  std::vector<double> modelRe, modelIm;  // per row of a block: the model at its lines
};

// The sizes of one estimation: n modes, c inputs, p points, m unknowns per point, and the
// third residual term when the fit has one, with the scale that keeps its column within 1 on
// the fitted lines.
struct FitSizes {
  int n, c, p, m, lines;
  std::optional<ThirdResidual> third;
  double thirdScale = 0;
  std::vector<Pole> upper;  // the poles above the band; their unknowns come last
  // The column of the real part x of the constant of upper pole k for input i; y follows it.
  int upperColumn(int k, int i) const {
    return m - 2 * c * static_cast<int>(upper.size()) + 2 * (k * c + i);
  }
};

// The third term's largest magnitude on the fitted lines is at the end where it grows.
double thirdTermScale(const ThirdResidual& third) {
  return 1 / std::abs(third.at(third.responseKind == 0 ? third.firstLine : third.lastLine));
}

// The basis values of input i at the block's lines: per line the m columns of the model's
// derivatives by the unknowns.
void fillBasisBlock(const FitSizes& z, const Workspace& work, const ModalFit& fit,
                    double frequencyStep, int i, int first, int count, double* basisRe,
                    double* basisIm) {
  const double twoPi = 2.0 * std::numbers::pi;
  const int n = z.n, m = z.m, c = z.c;
  std::fill(basisRe, basisRe + static_cast<size_t>(blockLines) * m, 0.0);
  std::fill(basisIm, basisIm + static_cast<size_t>(blockLines) * m, 0.0);
  for (int s = 0; s < count; ++s) {
    const int line = work.fitLines[first + s];
    const double omega = twoPi * line * frequencyStep;
    double* gr = &basisRe[static_cast<size_t>(s) * m];
    double* gi = &basisIm[static_cast<size_t>(s) * m];
    for (int r = 0; r < n; ++r) {
      Complex below, above;
      work.poles[r].terms(omega, below, above);
      const Complex l(fit.participationRe[i][r], fit.participationIm[i][r]);
      const Complex t1 = l * below;
      const Complex t2 = std::conj(l) * above;
      const Complex gx = t1 + t2;
      const Complex gy = Complex(0, 1) * (t1 - t2);
      gr[r] = gx.real();
      gi[r] = gx.imag();
      gr[n + r] = gy.real();
      gi[n + r] = gy.imag();
    }
    gi[2 * n + i] = 1.0 / line;  // j/K
    gr[2 * n + c + i] = 1.0;     // 1
    if (z.third) {
      const Complex third = z.third->at(line) * z.thirdScale;
      gr[2 * n + 2 * c + i] = third.real();
      gi[2 * n + 2 * c + i] = third.imag();
    }
    for (int k = 0; k < static_cast<int>(z.upper.size()); ++k) {
      Complex below, above;
      z.upper[k].terms(omega, below, above);
      const Complex gx = below + above;
      const Complex gy = Complex(0, 1) * (below - above);
      const int column = z.upperColumn(k, i);
      gr[column] = gx.real();
      gi[column] = gx.imag();
      gr[column + 1] = gy.real();
      gi[column + 1] = gy.imag();
    }
    if (!work.lineScale.empty())
      for (int u = 0; u < m; ++u) {
        gr[u] *= work.lineScale[line];
        gi[u] *= work.lineScale[line];
      }
  }
}

// Normal equations. The matrix depends on the poles and the band only, so it is built once
// and serves every point; the right-hand sides are gathered for all points (row t of rhs)
// while a block's basis values are at hand. Only the upper triangle of a is written. With
// onlyInput ≥ 0 only that input's lines are summed. The basis values of many blocks are taken
// at once (of one block when the storage cannot be had); then the rows of a and the points'
// right-hand sides are summed side by side, each over the blocks and lines in order, so the
// bits do not depend on the thread count.
void buildNormalEquations(const FitSizes& z, const Spectra& spectra, const ModalFit& fit,
                          int onlyInput, Workspace& work, Matrix& a) {
  const int m = z.m, p = z.p;
  const int fitCount = static_cast<int>(work.fitLines.size());
  const int lineBlocks = (fitCount + blockLines - 1) / blockLines;
  const size_t blockValues = static_cast<size_t>(blockLines) * m;
  std::vector<double> manyRe, manyIm;
  int span = lineBlocks;
  try {
    manyRe.resize(static_cast<size_t>(span) * blockValues);
    manyIm.resize(manyRe.size());
  } catch (const std::bad_alloc&) {
    span = 1;
  }
  double* const basisRe = span > 1 ? manyRe.data() : work.basisRe.data();
  double* const basisIm = span > 1 ? manyIm.data() : work.basisIm.data();
  const int triangleTasks = (m + rowBlock - 1) / rowBlock;
  constexpr int pointsPerTask = 4 * rowBlock;
  const int rhsTasks = (p + pointsPerTask - 1) / pointsPerTask;
  for (int i = 0; i < z.c; ++i) {
    if (onlyInput >= 0 && i != onlyInput) continue;
    for (int firstBlock = 0; firstBlock < lineBlocks; firstBlock += span) {
      const int blocks = std::min(span, lineBlocks - firstBlock);
      auto linesOf = [&](int b) {
        return std::min(blockLines, fitCount - (firstBlock + b) * blockLines);
      };
      parallelFor(blocks, [&](int b) {
        fillBasisBlock(z, work, fit, spectra.frequencyStep, i, (firstBlock + b) * blockLines,
                       linesOf(b), basisRe + b * blockValues, basisIm + b * blockValues);
      });
      parallelFor(triangleTasks + rhsTasks, [&](int task) {
        if (task < triangleTasks) {
          // Upper triangle, rowBlock rows at a time.
          const int u = task * rowBlock;
          const int block = std::min(rowBlock, m - u);
          double* rowsOfA[rowBlock];
          for (int j = 0; j < block; ++j) rowsOfA[j] = a[u + j];
          for (int b = 0; b < blocks; ++b) {
            const int count = linesOf(b);
            for (int s = 0; s < count; ++s) {
              const double* gr = basisRe + b * blockValues + static_cast<size_t>(s) * m;
              const double* gi = basisIm + b * blockValues + static_cast<size_t>(s) * m;
              // The block's own triangle, then the columns right of it.
              for (int j = 0; j < block; ++j)
                addScaledPairs(&rowsOfA[j], 1, &gr[u + j], &gi[u + j], gr, gi, u + j, u + block);
              addScaledPairs(rowsOfA, block, &gr[u], &gi[u], gr, gi, u + block, m);
            }
          }
          return;
        }
        const int firstPoint = (task - triangleTasks) * pointsPerTask;
        const int endPoint = std::min(p, firstPoint + pointsPerTask);
        for (int b = 0; b < blocks; ++b) {
          const int count = linesOf(b);
          const int first = (firstBlock + b) * blockLines;
          for (int t = firstPoint; t < endPoint; t += rowBlock) {
            const int block = std::min(rowBlock, endPoint - t);
            double* rowsOfRhs[rowBlock];
            const double* measuredRe[rowBlock];
            const double* measuredIm[rowBlock];
            for (int j = 0; j < block; ++j) {
              rowsOfRhs[j] = &work.rhs[static_cast<size_t>(t + j) * m];
              measuredRe[j] = spectra.frfRe[i * p + t + j];
              measuredIm[j] = spectra.frfIm[i * p + t + j];
            }
            for (int s = 0; s < count; ++s) {
              const int line = work.fitLines[first + s];
              double hr[rowBlock], hi[rowBlock];
              const double scale = work.lineScale.empty() ? 1.0 : work.lineScale[line];
              for (int j = 0; j < block; ++j) {
                hr[j] = scale * measuredRe[j][line];
                hi[j] = scale * measuredIm[j][line];
              }
              addScaledPairs(rowsOfRhs, block, hr, hi,
                             basisRe + b * blockValues + static_cast<size_t>(s) * m,
                             basisIm + b * blockValues + static_cast<size_t>(s) * m, 0, m);
            }
          }
        }
      });
    }
  }
}

// Per point: the solution of the inverted normal equations, written as modal constants
// L_ir·ψ_tr and residual terms.
void solvePointShapes(const FitSizes& z, const StageInputs& data, const ModalFit& fit,
                      const Matrix& inverse, Workspace& work, Matrix& outRe, Matrix& outIm,
                      AnalysisUi& ui, const std::string& caption, int firstPoint, int endPoint) {
  const int n = z.n, m = z.m, c = z.c, p = z.p;
  auto solvePoint = [&](int t, double* solution) {
    const double* v = &work.rhs[static_cast<size_t>(t) * m];
    for (int u = 0; u < m; ++u) {
      const double* row = inverse[u];
      double sum = 0;
      for (int w = 0; w < m; ++w) sum += row[w] * v[w];
      solution[u] = sum;
    }
    for (int i = 0; i < c; ++i) {
      const int row = i * p + t;
      for (int r = 0; r < n; ++r) {
        const Complex q = Complex(fit.participationRe[i][r], fit.participationIm[i][r]) *
                          Complex(solution[r], solution[n + r]);
        outRe[row][r] = q.real();
        outIm[row][r] = q.imag();
      }
      outRe[row][n] = solution[2 * n + c + i];
      outIm[row][n] = solution[2 * n + i];
      if (z.third) {
        outRe[row][n + 1] = solution[2 * n + 2 * c + i] * z.thirdScale;
        outIm[row][n + 1] = 0;
      }
      for (int k = 0; k < static_cast<int>(z.upper.size()); ++k) {
        outRe[row][n + 2 + k] = solution[z.upperColumn(k, i)];
        outIm[row][n + 2 + k] = solution[z.upperColumn(k, i) + 1];
      }
    }
  };
  // The points are independent: a chunk of them side by side, then their progress in order.
  const int chunk = std::max(8 * workerThreads(), 1);
  for (int first = firstPoint; first < endPoint; first += chunk) {
    const int last = std::min(endPoint, first + chunk);
    parallelFor(last - first, [&](int k) {
      std::vector<double> solution(static_cast<size_t>(m));
      solvePoint(first + k, solution.data());
    });
    for (int t = first; t < last; ++t) {
      const std::string detail =
          formatText(data.text("Get point %d  shape", "得到%d点振型"), t + 1);
      ui.showProgress(caption.empty() ? detail : caption + "\n" + detail);
    }
  }
}

struct ErrorSums {
  double measured = 0;
  double error = 0;
  double relative() const { return measured > 0 ? std::sqrt(error / measured) : 0.0; }
};

// Residual spectra, lines 1 … N − 1, block by block, with the sums of the error over lines
// 1 … N − 2: measured minus the records synthesized from the fit. The blocks of lines run side
// by side, each writing its own lines of every row and summing them (row by row, line by
// line); the blocks' sums are then added in block order, so the bits do not depend on the
// thread count.
ErrorSums computeResiduals(const FitSizes& z, const Spectra& spectra, const Matrix& outRe,
                           const Matrix& outIm, Workspace& work, Matrix& residualRe,
                           Matrix& residualIm) {
  const int n = z.n, lines = z.lines, rows = z.c * z.p;
  constexpr int blockLines = RecordSynthesis::blockLines;
  const int blocks = lines > 1 ? (lines - 1 + blockLines - 1) / blockLines : 0;
  std::vector<ErrorSums> blockSums(static_cast<size_t>(blocks));
  parallelFor(blocks, [&](int blockIndex) {
    const int first = 1 + blockIndex * blockLines;
    const int count = std::min(blockLines, lines - first);
    RecordSynthesis synthesis(work.poles, spectra.frequencyStep, outRe, outIm, z.third, z.upper);
    std::vector<double> modelRe(static_cast<size_t>(rowBlock) * blockLines);
    std::vector<double> modelIm(modelRe.size());
    synthesis.setLines(first, count);
    for (int row0 = 0; row0 < rows; row0 += rowBlock) {
      const int block = std::min(rowBlock, rows - row0);
      std::fill(modelRe.begin(), modelRe.end(), 0.0);
      std::fill(modelIm.begin(), modelIm.end(), 0.0);
      double* rowsOfRe[rowBlock];
      double* rowsOfIm[rowBlock];
      for (int j = 0; j < block; ++j) {
        rowsOfRe[j] = &modelRe[static_cast<size_t>(j) * blockLines];
        rowsOfIm[j] = &modelIm[static_cast<size_t>(j) * blockLines];
      }
      synthesis.addModes(row0, block, rowsOfRe, rowsOfIm);
      for (int j = 0; j < block; ++j) {
        const int row = row0 + j;
        const double b = outRe[row][n], aTerm = outIm[row][n];
        const double e = z.third ? outRe[row][n + 1] : 0.0;
        const double* measuredRe = spectra.frfRe[row];
        const double* measuredIm = spectra.frfIm[row];
        double* errorRe = residualRe[row];
        double* errorIm = residualIm[row];
        for (int k = 0; k < count; ++k) {
          const int line = first + k;
          const double hr = measuredRe[line], hi = measuredIm[line];
          double er = hr - (rowsOfRe[j][k] + b);
          double ei = hi - (rowsOfIm[j][k] + aTerm / line);
          if (z.third) {
            const Complex third = e * z.third->at(line);
            er -= third.real();
            ei -= third.imag();
          }
          for (int u = 0; u < synthesis.upperCount(); ++u) {
            const Complex term = synthesis.upperTerm(u, k, {outRe[row][n + 2 + u], outIm[row][n + 2 + u]});
            er -= term.real();
            ei -= term.imag();
          }
          errorRe[line] = er;
          errorIm[line] = ei;
        }
      }
    }
    ErrorSums& sums = blockSums[static_cast<size_t>(blockIndex)];
    const int last = std::min(first + count - 1, lines - 2);
    for (int row = 0; row < rows; ++row) {
      const double* measuredRe = spectra.frfRe[row];
      const double* measuredIm = spectra.frfIm[row];
      const double* errorRe = residualRe[row];
      const double* errorIm = residualIm[row];
      for (int line = first; line <= last; ++line) {
        const double hr = measuredRe[line], hi = measuredIm[line];
        const double er = errorRe[line], ei = errorIm[line];
        sums.measured += hr * hr + hi * hi;
        sums.error += er * er + ei * ei;
      }
    }
  });
  ErrorSums total;
  for (const ErrorSums& sums : blockSums) {
    total.measured += sums.measured;
    total.error += sums.error;
  }
  return total;
}

// The error sums over the band's lines: groups of rows side by side, each summing its rows
// line by line, the groups' sums added in row order.
ErrorSums bandErrorSums(const FitSizes& z, const Spectra& spectra, const std::vector<int>& fitLines,
                        const Matrix& residualRe, const Matrix& residualIm) {
  constexpr int groupRows = 16;
  const int rows = z.c * z.p;
  const int groups = (rows + groupRows - 1) / groupRows;
  std::vector<ErrorSums> groupSums(static_cast<size_t>(groups));
  parallelFor(groups, [&](int group) {
    ErrorSums& sums = groupSums[static_cast<size_t>(group)];
    for (int row = group * groupRows; row < std::min(rows, (group + 1) * groupRows); ++row)
      for (int line : fitLines) {
        const double hr = spectra.frfRe[row][line], hi = spectra.frfIm[row][line];
        const double er = residualRe[row][line], ei = residualIm[row][line];
        sums.measured += hr * hr + hi * hi;
        sums.error += er * er + ei * ei;
      }
  });
  ErrorSums total;
  for (const ErrorSums& sums : groupSums) {
    total.measured += sums.measured;
    total.error += sums.error;
  }
  return total;
}

// With weighed records and several inputs the inputs of a point count by the point's own
// weights, so the points no longer share one matrix: each input's normal equations are built
// on their own and every point solves the sum of them weighed by its records' weights.
bool solveWeighedPoints(const FitSizes& z, const StageInputs& data, const ModalFit& fit,
                        Workspace& work, Matrix& outRe, Matrix& outIm, AnalysisUi& ui,
                        const std::string& caption) {
  const int m = z.m, c = z.c, p = z.p;
  std::vector<Matrix> inputMatrices;
  std::vector<std::vector<double>> inputRhs;
  Matrix a = allocMatrix(m, m);
  if (!a) return false;
  for (int i = 0; i < c; ++i) {
    Matrix matrix = allocMatrix(m, m);
    if (!matrix) return false;
    std::fill(work.rhs.begin(), work.rhs.end(), 0.0);
    buildNormalEquations(z, data.spectra, fit, i, work, matrix);
    inputMatrices.push_back(std::move(matrix));
    inputRhs.push_back(work.rhs);
  }
  const Reporter reporter = data.test.reporter(ui);
  for (int t = 0; t < p; ++t) {
    for (int u = 0; u < m; ++u) {
      for (int w = u; w < m; ++w) {
        double sum = 0;
        for (int i = 0; i < c; ++i) sum += recordWeight(data, i * p + t) * inputMatrices[i][u][w];
        a[u][w] = a[w][u] = sum;
      }
      double sum = 0;
      for (int i = 0; i < c; ++i)
        sum += recordWeight(data, i * p + t) * inputRhs[i][static_cast<size_t>(t) * m + u];
      work.rhs[static_cast<size_t>(t) * m + u] = sum;
    }
    if (!invertMatrix(reporter, a, m)) return false;
    solvePointShapes(z, data, fit, a, work, outRe, outIm, ui, caption, t, t + 1);
  }
  return true;
}

}  // namespace

bool estimateModeShapes(const StageInputs& data, int modeCount, const double* frequencies,
                        const double* dampings, ModalFit& fit, ShapeTarget target, AnalysisUi& ui,
                        const std::string& caption) {
  const int n = modeCount;
  if (n <= 0) return false;
  const Spectra& spectra = data.spectra;
  const int c = data.inputCount();
  const int p = spectra.pointCount;
  const int rows = c * p;
  Matrix& outRe = target.shapeRe;
  Matrix& outIm = target.shapeIm;
  std::vector<Pole> upper = upperResidualPolesOf(data);
  const int residualColumns = upper.empty() ? (data.settings.responseResidual != 0 ? 2 : 1)
                                            : 2 + static_cast<int>(upper.size());
  if (outRe.rows() < rows || outIm.rows() < rows || outRe.cols() < n + residualColumns ||
      outIm.cols() < n + residualColumns || fit.participationRe.rows() < c ||
      fit.participationIm.rows() < c || fit.participationRe.cols() < n ||
      fit.participationIm.cols() < n) {
    ui.showMessage(data.text("Too many modes for the shape storage", "模态数超出振型存储容量"));
    return false;
  }
  // Unknowns of a point: x_0 … x_(n−1), y_0 … y_(n−1), a_0 … a_(c−1), b_0 … b_(c−1) and,
  // with the third residual term, e_0 … e_(c−1).
  std::vector<int> fitLines;
  try {
    // Line 0 has no j/K term and lies outside the spectrum's fit.
    for (const int line : data.band.selectedLines())
      if (line >= 1 && line < spectra.lineCount) fitLines.push_back(line);
  } catch (const std::bad_alloc&) {
    ui.showMessage("out of memory");
    return false;
  }
  const std::optional<ThirdResidual> third = thirdResidualOf(data);
  const int residualTerms = third ? 3 : 2;
  const int upperTerms = 2 * static_cast<int>(upper.size());
  const FitSizes z{n,
                   c,
                   p,
                   2 * n + (residualTerms + upperTerms) * c,
                   spectra.lineCount,
                   third,
                   third ? thirdTermScale(*third) : 0.0,
                   std::move(upper)};

  std::unique_ptr<Workspace> work;
  Matrix a = allocMatrix(z.m, z.m);
  try {
    work = std::make_unique<Workspace>(z.m, p);
  } catch (const std::bad_alloc&) {
    work.reset();
  }
  if (!work || !a) {
    ui.showMessage("out of memory");
    return false;
  }
  work->poles = measuredPoles(n, frequencies, dampings, spectra);
  work->fitLines = std::move(fitLines);
  work->lineScale = errorLineScale(data);

  if (!data.model.recordWeight.empty() && c > 1) {
    if (!solveWeighedPoints(z, data, fit, *work, outRe, outIm, ui, caption)) {
      ui.showMessage(data.text("The weighed shape fit failed", "加权振型拟合失败"));
      return false;
    }
  } else {
    buildNormalEquations(z, spectra, fit, -1, *work, a);
    for (int u = 0; u < z.m; ++u)
      for (int w = 0; w < u; ++w) a[u][w] = a[w][u];
    if (!invertMatrix(data.test.reporter(ui), a, z.m)) return false;
    solvePointShapes(z, data, fit, a, *work, outRe, outIm, ui, caption, 0, p);
  }

  const ErrorSums wholeSpectrum =
      computeResiduals(z, spectra, outRe, outIm, *work, fit.residualRe, fit.residualIm);
  const ErrorSums band = bandErrorSums(z, spectra, work->fitLines, fit.residualRe, fit.residualIm);
  // A spectrum without signal has nothing to miss: its error is 0.
  target.errorF = band.relative();
  target.errorT = wholeSpectrum.relative();
  return true;
}

PointErrors pointFitErrors(const StageInputs& data, const ModalFit& fit, int point) {
  const Spectra& spectra = data.spectra;
  const int points = spectra.pointCount;
  const int lines = spectra.lineCount;
  ErrorSums band, whole;
  if (point < 0 || point >= points || fit.residualRe.rows() < data.rowCount()) return {};
  auto add = [&](ErrorSums& sums, int row, int line) {
    const double hr = spectra.frfRe[row][line], hi = spectra.frfIm[row][line];
    const double er = fit.residualRe[row][line], ei = fit.residualIm[row][line];
    sums.measured += hr * hr + hi * hi;
    sums.error += er * er + ei * ei;
  };
  for (int i = 0; i < data.inputCount(); ++i) {
    const int row = i * points + point;
    for (const int line : data.band.selectedLines())
      if (line >= 1 && line < lines) add(band, row, line);
    for (int line = 1; line <= lines - 2; ++line) add(whole, row, line);
  }
  return {band.relative(), whole.relative()};
}

}  // namespace zor
