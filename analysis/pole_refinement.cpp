#include "analysis/pole_refinement.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/modal_model.h"
#include "analysis/shape_projection.h"
#include "numerics/dense_kernels.h"
#include "numerics/wide_vectors.h"
#include "platform/format.h"
#include "platform/parallel.h"

namespace zor {
namespace {

using Complex = std::complex<double>;

constexpr double twoPi = twoPiRadians;

// n × n complex values, row-major.
class ComplexSquare {
 public:
  explicit ComplexSquare(int n) : n_(n), values_(static_cast<size_t>(n) * n) {}
  Complex& operator()(int r, int s) { return values_[static_cast<size_t>(r) * n_ + s]; }
  const Complex& operator()(int r, int s) const {
    return values_[static_cast<size_t>(r) * n_ + s];
  }

 private:
  int n_;
  std::vector<Complex> values_;
};

// The line sums Σ_l B_r·conj(B_s), Σ_l C_r·conj(C_s) (upper triangles) and Σ_l B_r·conj(C_s)
// of the squared pole terms, stored mode by mode (term r of line l at r·lineCount + l). Every
// sum runs over the lines in order, whichever thread forms it, so the sums do not depend on
// how the modes are shared out.
// a·conj(b) for finite values, as the library's product gives it, without its test for
// infinite parts, which keeps the sums from running side by side.
inline Complex timesConjugate(Complex a, Complex b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

void sumLineProducts(const std::vector<Complex>& poleB, const std::vector<Complex>& poleC, int n,
                     size_t lineCount, ComplexSquare& lineBB, ComplexSquare& lineBC,
                     ComplexSquare& lineCC) {
  // Each sum runs over the lines in order, one chain of additions; four modes s are summed
  // side by side, each in its own chain, so the chains do not wait on each other.
  auto sumOne = [&](int r, int s) {
    const Complex* br = &poleB[r * lineCount];
    const Complex* cr = &poleC[r * lineCount];
    const Complex* bs = &poleB[s * lineCount];
    const Complex* cs = &poleC[s * lineCount];
    Complex bc;
    for (size_t l = 0; l < lineCount; ++l) bc += br[l] * std::conj(cs[l]);
    lineBC(r, s) = bc;
    if (s < r) return;
    Complex bb, cc;
    for (size_t l = 0; l < lineCount; ++l) {
      bb += br[l] * std::conj(bs[l]);
      cc += cr[l] * std::conj(cs[l]);
    }
    lineBB(r, s) = bb;
    lineCC(r, s) = cc;
  };
  constexpr int group = 4;
  auto sumGroup = [&](int r, int s) {
    const bool triangle = s >= r;  // BB and CC are summed for s ≥ r only
    const Complex* br = &poleB[r * lineCount];
    const Complex* cr = &poleC[r * lineCount];
    const Complex* cs[group];
    const Complex* bs[group];
    for (int g = 0; g < group; ++g) {
      cs[g] = &poleC[(s + g) * lineCount];
      bs[g] = &poleB[(s + g) * lineCount];
    }
    Complex bc[group], bb[group], cc[group];
    if (triangle) {
      for (size_t l = 0; l < lineCount; ++l) {
        const Complex b = br[l];
        const Complex c = cr[l];
        for (int g = 0; g < group; ++g) {
          bc[g] += timesConjugate(b, cs[g][l]);
          bb[g] += timesConjugate(b, bs[g][l]);
          cc[g] += timesConjugate(c, cs[g][l]);
        }
      }
    } else {
      for (size_t l = 0; l < lineCount; ++l) {
        const Complex b = br[l];
        for (int g = 0; g < group; ++g) bc[g] += timesConjugate(b, cs[g][l]);
      }
    }
    for (int g = 0; g < group; ++g) {
      lineBC(r, s + g) = bc[g];
      if (!triangle) continue;
      lineBB(r, s + g) = bb[g];
      lineCC(r, s + g) = cc[g];
    }
  };
  auto sumModes = [&](int first, int stride) {
    for (int r = first; r < n; r += stride) {
      int s = 0;
      for (; s + group <= n; s += group) {
        if (s < r && r < s + group) {
          for (int g = 0; g < group; ++g) sumOne(r, s + g);  // the group that straddles r
        } else {
          sumGroup(r, s);
        }
      }
      for (; s < n; ++s) sumOne(r, s);
    }
  };
  // Modes dealt out in turn keep the triangle's work even between the threads.
  const int threads = std::clamp(workerThreads(), 1, std::max(n / 8, 1));
  std::vector<std::future<void>> running;
  int started = 0;
  try {
    for (; started < threads - 1; ++started)
      running.push_back(std::async(std::launch::async, sumModes, started, threads));
  } catch (const std::system_error&) {
    // No more threads to be had: the modes left are summed here.
  }
  for (int first = started; first < threads; ++first) sumModes(first, threads);
  for (std::future<void>& done : running) done.get();
}

// The lower triangles of BB and CC (Hermitian) and CB = BCᴴ from what sumLineProducts sums.
void completeLineProducts(int n, ComplexSquare& lineBB, const ComplexSquare& lineBC,
                          ComplexSquare& lineCB, ComplexSquare& lineCC) {
  for (int r = 0; r < n; ++r) {
    for (int s = 0; s < r; ++s) {
      lineBB(r, s) = std::conj(lineBB(s, r));
      lineCC(r, s) = std::conj(lineCC(s, r));
    }
    for (int s = 0; s < n; ++s) lineCB(r, s) = std::conj(lineBC(s, r));
  }
}

// The normal matrix of the poles from the constants' products and the lines' products. With
// α = A_r·B_r, β = conj(A_r)·C_r summed against the same of mode s:
//   P_αα = Σ A_r conj A_s · Σ B_r conj B_s,  P_αβ = Σ A_r A_s · Σ B_r conj C_s,
//   P_βα = conj(Σ A_r A_s) · Σ C_r conj B_s, P_ββ = conj(Σ A_r conj A_s) · Σ C_r conj C_s.
void assembleNormal(int n, const ComplexSquare& shapeProduct, const ComplexSquare& shapeConjProduct,
                    const ComplexSquare& lineBB, const ComplexSquare& lineBC,
                    const ComplexSquare& lineCB, const ComplexSquare& lineCC, Matrix& normal) {
  for (int r = 0; r < n; ++r)
    for (int s = 0; s < n; ++s) {
      const Complex aa = shapeProduct(r, s) * lineBB(r, s);
      const Complex ab = shapeConjProduct(r, s) * lineBC(r, s);
      const Complex ba = std::conj(shapeConjProduct(r, s)) * lineCB(r, s);
      const Complex bb = std::conj(shapeProduct(r, s)) * lineCC(r, s);
      normal[r][s] = (aa + ab + ba + bb).real();
      normal[r][n + s] = (aa - ab + ba - bb).imag();
      normal[n + r][s] = -(aa + ab - ba - bb).imag();
      normal[n + r][n + s] = (aa - ab - ba + bb).real();
    }
}

// The selected lines the correction fits: those within 1 … lineCount − 1.
std::vector<int> correctionLines(const StageInputs& data) {
  std::vector<int> lines;
  for (int s = 0; s < data.band.selectedLineCount(); ++s)
    if (data.band.selectedLines()[s] >= 1 && data.band.selectedLines()[s] < data.spectra.lineCount)
      lines.push_back(data.band.selectedLines()[s]);
  return lines;
}

// The squared pole terms B = T1/A and C = T2/conj A of every mode at every line, stored mode by
// mode (term r of line l at r·lineCount + l), each weighed by lineScale of its line where the
// fit weighs its lines (lineScale not empty). false without memory.
bool squaredTermsAtLines(const StageInputs& data, const std::vector<Pole>& poles,
                         const std::vector<int>& lines, const std::vector<double>& lineScale,
                         std::vector<Complex>& poleB, std::vector<Complex>& poleC) {
  const size_t lineCount = lines.size();
  const int n = static_cast<int>(poles.size());
  if (!allocVector(poleB, lineCount * n) || !allocVector(poleC, lineCount * n)) return false;
  for (int r = 0; r < n; ++r)
    for (size_t l = 0; l < lineCount; ++l)
      poles[r].squaredTerms(twoPi * lines[l] * data.spectra.frequencyStep, poleB[r * lineCount + l],
                            poleC[r * lineCount + l]);
  if (!lineScale.empty())
    for (int r = 0; r < n; ++r)
      for (size_t l = 0; l < lineCount; ++l) {
        poleB[r * lineCount + l] *= lineScale[lines[l]];
        poleC[r * lineCount + l] *= lineScale[lines[l]];
      }
  return true;
}

}  // namespace

// Σ_l B_r[l]·conj(e[l]) and Σ_l C_r[l]·conj(e[l]) of every mode r, each over the lines in
// order (one chain of additions per sum, four modes side by side), in real arithmetic with the
// bits of the library's complex product of finite values.
ZOR_WIDE_VECTORS
void residualLineSums(const std::complex<double>* poleB, const std::complex<double>* poleC,
                      size_t lineCount, int n, const double* residualRe, const double* residualIm,
                      const int* lines, double* scratch, std::complex<double>* sumB,
                      std::complex<double>* sumC, const double* lineScale) {
  double* conjRe = scratch;
  double* conjIm = scratch + lineCount;
  for (size_t l = 0; l < lineCount; ++l) {
    conjRe[l] = residualRe[lines[l]];
    conjIm[l] = -residualIm[lines[l]];
  }
  if (lineScale != nullptr)
    for (size_t l = 0; l < lineCount; ++l) {
      conjRe[l] *= lineScale[lines[l]];
      conjIm[l] *= lineScale[lines[l]];
    }
  constexpr int group = 4;
  int r = 0;
  for (; r + group <= n; r += group) {
    const std::complex<double>* b[group];
    const std::complex<double>* c[group];
    for (int g = 0; g < group; ++g) {
      b[g] = poleB + (r + g) * lineCount;
      c[g] = poleC + (r + g) * lineCount;
    }
    double bRe[group] = {}, bIm[group] = {}, cRe[group] = {}, cIm[group] = {};
    for (size_t l = 0; l < lineCount; ++l) {
      const double er = conjRe[l], ei = conjIm[l];
      for (int g = 0; g < group; ++g) {
        const double br = b[g][l].real(), bi = b[g][l].imag();
        const double cr = c[g][l].real(), ci = c[g][l].imag();
        bRe[g] += br * er - bi * ei;
        bIm[g] += br * ei + bi * er;
        cRe[g] += cr * er - ci * ei;
        cIm[g] += cr * ei + ci * er;
      }
    }
    for (int g = 0; g < group; ++g) {
      sumB[r + g] = {bRe[g], bIm[g]};
      sumC[r + g] = {cRe[g], cIm[g]};
    }
  }
  for (; r < n; ++r) {
    const std::complex<double>* b = poleB + r * lineCount;
    const std::complex<double>* c = poleC + r * lineCount;
    double bRe = 0, bIm = 0, cRe = 0, cIm = 0;
    for (size_t l = 0; l < lineCount; ++l) {
      const double er = conjRe[l], ei = conjIm[l];
      bRe += b[l].real() * er - b[l].imag() * ei;
      bIm += b[l].real() * ei + b[l].imag() * er;
      cRe += c[l].real() * er - c[l].imag() * ei;
      cIm += c[l].real() * ei + c[l].imag() * er;
    }
    sumB[r] = {bRe, bIm};
    sumC[r] = {cRe, cIm};
  }
}

namespace {

// The row sums of the modal constants, Σ w·A_r·conj(A_s) and Σ w·A_r·A_s, and the right-hand
// side against the residual spectra, e·conj(g) summed as Σ A·B·conj(e) and Σ conj(A)·C·conj(e),
// over every input and point (progress shown per point). The line sums of the rows, most of
// the work, run side by side; every sum over the rows then runs in row order, so the bits do
// not depend on the thread count.
void sumRows(const StageInputs& data, const ModalFit& fit, int n, const std::vector<int>& lines,
             const std::vector<Complex>& poleB, const std::vector<Complex>& poleC,
             const std::vector<double>& lineScale, const std::string& caption, AnalysisUi& ui,
             ComplexSquare& shapeProduct, ComplexSquare& shapeConjProduct,
             std::vector<double>& rhs) {
  const int c = data.inputCount();
  const int p = data.spectra.pointCount;
  const int rows = c * p;
  const size_t lineCount = lines.size();
  std::vector<Complex> residualB(static_cast<size_t>(rows) * n), residualC(residualB.size());
  constexpr int rowsPerTask = 8;
  parallelFor((rows + rowsPerTask - 1) / rowsPerTask, [&](int task) {
    std::vector<double> scratch(2 * lineCount);
    const int end = std::min(rows, (task + 1) * rowsPerTask);
    for (int row = task * rowsPerTask; row < end; ++row)
      residualLineSums(poleB.data(), poleC.data(), lineCount, n, fit.residualRe[row],
                       fit.residualIm[row], lines.data(), scratch.data(),
                       &residualB[static_cast<size_t>(row) * n],
                       &residualC[static_cast<size_t>(row) * n],
                       lineScale.empty() ? nullptr : lineScale.data());
  });
  // Rows weighed by their noise level count as much as they can be trusted.
  std::vector<double> weights(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) weights[row] = recordWeight(data, row);
  parallelFor(n, [&](int r) {
    for (int row = 0; row < rows; ++row) {
      const double weight = weights[row];
      const Complex modalR(fit.shapeRe[row][r], fit.shapeIm[row][r]);
      for (int s = 0; s < n; ++s) {
        const Complex modalS(fit.shapeRe[row][s], fit.shapeIm[row][s]);
        shapeProduct(r, s) += weight * (modalR * std::conj(modalS));
        shapeConjProduct(r, s) += weight * (modalR * modalS);
      }
    }
  });
  for (int i = 0; i < c; ++i) {
    for (int t = 0; t < p; ++t) {
      ui.showProgress(
          formatText(data.text("%s\n Optimization complete %.2f%%", "%s\n 优化完成 %.2f%%"),
                     caption.c_str(), 95.0 * (p * i + t) / (p * c)));
      const int row = i * p + t;
      const double weight = weights[row];
      for (int r = 0; r < n; ++r) {
        const Complex modal(fit.shapeRe[row][r], fit.shapeIm[row][r]);
        const Complex alpha = modal * residualB[static_cast<size_t>(row) * n + r];
        const Complex beta = std::conj(modal) * residualC[static_cast<size_t>(row) * n + r];
        rhs[r] += weight * (alpha + beta).real();  // Re(g_u·conj e), g_u = T1 + T2
        rhs[n + r] += weight * (Complex(0, 1) * (alpha - beta)).real();  // g_v = j·(T1 − T2)
      }
    }
  }
}

}  // namespace

bool buildPoleCorrection(const StageInputs& data, const ModalFit& fit, int modeCount,
                         const double* frequencies, const double* dampings,
                         const std::string& caption, AnalysisUi& ui, PoleCorrection& system) {
  const int n = modeCount;
  const int m = 2 * n;
  const std::vector<Pole> poles = measuredPoles(n, frequencies, dampings, data.spectra);
  const std::vector<int> lines = correctionLines(data);

  system.normal = allocMatrix(m, m);
  if (!system.normal) {
    ui.showMessage(
        data.text("Not enough memory for the pole correction!", "内存不足, 无法修正极点!"));
    return false;
  }

  // Every row shares the selected lines, so the normal matrix Σ_rows Σ_lines g_u·conj(g_w)
  // factors into line sums of the squared pole terms (B = T1/A, C = T2/conj A) and row sums
  // of the modal constants: the cost grows with lines·n² and rows·n², not lines·rows·n².
  // The squared pole terms of every selected line and mode serve the line sums here and
  // every row's right-hand side below, so they are computed once. The line sums are
  // Hermitian (BB, CC) or each other's adjoint (CB = BCᴴ): one triangle is summed and the
  // other is its conjugate, which is exactly what summing it would give.
  // The lines weighed as the shape fit weighs them: the terms and the residual alike.
  const std::vector<double> lineScale = errorLineScale(data);
  std::vector<Complex> poleB, poleC;
  if (!squaredTermsAtLines(data, poles, lines, lineScale, poleB, poleC)) {
    ui.showMessage(
        data.text("Not enough memory for the pole correction!", "内存不足, 无法修正极点!"));
    return false;
  }
  ComplexSquare lineBB(n), lineBC(n), lineCB(n), lineCC(n);
  sumLineProducts(poleB, poleC, n, lines.size(), lineBB, lineBC, lineCC);
  completeLineProducts(n, lineBB, lineBC, lineCB, lineCC);

  ComplexSquare shapeProduct(n), shapeConjProduct(n);  // Σ A_r·conj(A_s), Σ A_r·A_s
  system.rhs.assign(m, 0.0);
  sumRows(data, fit, n, lines, poleB, poleC, lineScale, caption, ui, shapeProduct,
          shapeConjProduct, system.rhs);

  assembleNormal(n, shapeProduct, shapeConjProduct, lineBB, lineBC, lineCB, lineCC, system.normal);
  return true;
}

bool poleNormals(const StageInputs& data, const ModalFit& fit, int modeCount,
                 const double* frequencies, const double* dampings,
                 const std::vector<std::vector<double>>& weightSets, std::vector<Matrix>& normals) {
  const int n = modeCount;
  const int m = 2 * n;
  const int rows = data.rowCount();
  const std::vector<Pole> poles = measuredPoles(n, frequencies, dampings, data.spectra);
  const std::vector<int> lines = correctionLines(data);
  // The lines weighed as the fit and the step weigh them.
  std::vector<Complex> poleB, poleC;
  if (!squaredTermsAtLines(data, poles, lines, errorLineScale(data), poleB, poleC)) return false;
  ComplexSquare lineBB(n), lineBC(n), lineCB(n), lineCC(n);
  sumLineProducts(poleB, poleC, n, lines.size(), lineBB, lineBC, lineCC);
  completeLineProducts(n, lineBB, lineBC, lineCB, lineCC);
  normals.clear();
  for (const std::vector<double>& weights : weightSets) {
    Matrix normal = allocMatrix(m, m);
    if (!normal || static_cast<int>(weights.size()) < rows) return false;
    ComplexSquare shapeProduct(n), shapeConjProduct(n);
    parallelFor(n, [&](int r) {
      for (int row = 0; row < rows; ++row) {
        const double weight = weights[static_cast<size_t>(row)];
        const Complex modalR(fit.shapeRe[row][r], fit.shapeIm[row][r]);
        for (int s = 0; s < n; ++s) {
          const Complex modalS(fit.shapeRe[row][s], fit.shapeIm[row][s]);
          shapeProduct(r, s) += weight * (modalR * std::conj(modalS));
          shapeConjProduct(r, s) += weight * (modalR * modalS);
        }
      }
    });
    assembleNormal(n, shapeProduct, shapeConjProduct, lineBB, lineBC, lineCB, lineCC, normal);
    normals.push_back(std::move(normal));
  }
  return true;
}

bool solvePoleCorrection(const Reporter& reporter, PoleCorrection& system,
                         std::vector<double>& step) {
  const int m = static_cast<int>(system.rhs.size());
  if (!invertMatrix(reporter, system.normal, m)) return false;
  step.assign(m, 0.0);
  for (int u = 0; u < m; ++u) {
    double sum = 0;
    for (int w = 0; w < m; ++w) sum += system.normal[u][w] * system.rhs[w];
    if (!std::isfinite(sum)) return false;
    step[u] = sum;
  }
  return true;
}

void applyPoleCorrection(int modeCount, const std::vector<double>& step, double* frequencies,
                         double* dampings) {
  const int n = modeCount;
  for (int r = 0; r < n; ++r) {
    const Pole own = Pole::ofMode(frequencies[r], dampings[r]);
    const Pole corrected{std::max(own.sigma - step[r], 0.0), own.omega + step[n + r]};
    if (corrected.naturalOmega() == 0) continue;  // no pole left to describe; the mode stays
    frequencies[r] = corrected.frequency();
    dampings[r] = corrected.dampingRatio();
  }
}

bool refinePoles(const StageInputs& data, const ModalFit& fit, int modeCount,
                 const std::string& caption, double* frequencies, double* dampings, AnalysisUi& ui,
                 double levenberg, bool residualTerms) {
  if (modeCount <= 0) return false;
  PoleCorrection system;
  std::vector<double> step;
  if (!buildPoleCorrection(data, fit, modeCount, frequencies, dampings, caption, ui, system))
    return false;
  if (data.inputCount() == 1 && !data.spectra.halfSpectra() && data.settings.projectedStep != 0)
    projectShapesOut(data, fit, modeCount, frequencies, dampings, system.normal, residualTerms);
  if (levenberg > 0)
    for (int u = 0; u < 2 * modeCount; ++u) system.normal[u][u] *= 1 + levenberg;
  if (!solvePoleCorrection(data.test.reporter(ui), system, step)) return false;
  applyPoleCorrection(modeCount, step, frequencies, dampings);
  return true;
}

}  // namespace zor
