#include "analysis/optimization.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/modal_model.h"
#include "analysis/mode_list.h"
#include "analysis/mode_shapes.h"
#include "analysis/result_files.h"
#include "analysis/screening.h"
#include "analysis/shape_fit.h"
#include "numerics/dense_kernels.h"
#include "platform/format.h"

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

// 1/(jω − λ)² and 1/(jω − conj λ)² for λ = −σ + jω_r, with the images of half spectra.
inline void squaredPoleTerms(double sigma, double poleOmega, double omega, double halfPeriod,
                             Complex& first, Complex& second) {
  if (halfPeriod > 0) {
    first = squaredPoleTerm(sigma, omega - poleOmega, halfPeriod);
    second = squaredPoleTerm(sigma, omega + poleOmega, halfPeriod);
    return;
  }
  const Complex below = 1.0 / Complex(sigma, omega - poleOmega);
  const Complex above = 1.0 / Complex(sigma, omega + poleOmega);
  first = below * below;
  second = above * above;
}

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
  const int threads =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(n / 8, 1));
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

void setCaption(const StageInputs& data, RunFlags& flags, AnalysisUi& ui, const char* english,
                const char* chinese) {
  flags.progressCaption = data.text(english, chinese);
  showProgress(ui, flags);
}

// Keeps, in order, the modes whose line trunc(f/Δf) − 1 lies in the band; a line outside the
// spectrum counts as outside the band.
void keepModesInBand(const StageInputs& data, Modes& modes) {
  int kept = 0;
  for (int i = 0; i < modes.modeCount; ++i) {
    const double position =
        data.spectra.frequencyStep > 0 ? modes.modeFrequency[i] / data.spectra.frequencyStep : -1.0;
    // A frequency beyond the spectrum is outside the band, and has no integer line.
    if (!(position >= 0 && position < data.spectra.lineCount + 1.0)) continue;
    const long long line = static_cast<long long>(std::trunc(position)) - 1;
    if (!data.band.lineSelected(line)) continue;
    modes.modeFrequency[kept] = modes.modeFrequency[i];
    modes.modeDamping[kept] = modes.modeDamping[i];
    ++kept;
  }
  modes.modeCount = kept;
}

}  // namespace

bool refinePoles(const StageInputs& data, const ModalFit& fit, int modeCount,
                 const std::string& caption, double* frequencies, double* dampings,
                 AnalysisUi& ui) {
  const int n = modeCount;
  const Matrix& shapeRe = fit.shapeRe;
  const Matrix& shapeIm = fit.shapeIm;
  if (n <= 0) return false;
  const int c = data.inputCount();
  const int p = data.spectra.pointCount;
  const int m = 2 * n;

  std::vector<double> sigma(n), poleOmega(n);
  for (int r = 0; r < n; ++r) {
    sigma[r] = twoPi * frequencies[r] * dampings[r] + data.spectra.windowDecay;
    poleOmega[r] = twoPi * frequencies[r] * std::sqrt(1.0 - dampings[r] * dampings[r]);
  }
  std::vector<int> lines;
  for (int s = 0; s < data.band.selectedLineCount(); ++s)
    if (data.band.selectedLines()[s] >= 1 && data.band.selectedLines()[s] < data.spectra.lineCount)
      lines.push_back(data.band.selectedLines()[s]);

  Matrix normal = allocMatrix(m, m);
  if (!normal) {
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
  const size_t lineCount = lines.size();
  std::vector<Complex> poleB, poleC;
  if (!allocVector(poleB, lineCount * n) || !allocVector(poleC, lineCount * n)) {
    ui.showMessage(
        data.text("Not enough memory for the pole correction!", "内存不足, 无法修正极点!"));
    return false;
  }
  const double halfPeriod = poleImageHalfPeriod(data.spectra);
  for (int r = 0; r < n; ++r)
    for (size_t l = 0; l < lineCount; ++l)
      squaredPoleTerms(sigma[r], poleOmega[r], twoPi * lines[l] * data.spectra.frequencyStep,
                       halfPeriod, poleB[r * lineCount + l], poleC[r * lineCount + l]);
  ComplexSquare lineBB(n), lineBC(n), lineCB(n), lineCC(n);
  sumLineProducts(poleB, poleC, n, lineCount, lineBB, lineBC, lineCC);
  for (int r = 0; r < n; ++r) {
    for (int s = 0; s < r; ++s) {
      lineBB(r, s) = std::conj(lineBB(s, r));
      lineCC(r, s) = std::conj(lineCC(s, r));
    }
    for (int s = 0; s < n; ++s) lineCB(r, s) = std::conj(lineBC(s, r));
  }

  // Per row: the row sums of the modal constants and the right-hand side against the
  // residual spectrum, e·conj(g) summed as Σ A·B·conj(e) and Σ conj(A)·C·conj(e).
  ComplexSquare shapeProduct(n), shapeConjProduct(n);  // Σ A_r·conj(A_s), Σ A_r·A_s
  std::vector<double> rhs(m, 0.0);
  std::vector<Complex> modal(n), residualB(n), residualC(n), conjResidual(lineCount);
  for (int i = 0; i < c; ++i) {
    for (int t = 0; t < p; ++t) {
      ui.showProgress(
          formatText(data.text("%s\n Optimization complete %.2f%%", "%s\n 优化完成 %.2f%%"),
                     caption.c_str(), 95.0 * (p * i + t) / (p * c)));
      const int row = i * p + t;
      // Rows weighed by their noise level count as much as they can be trusted.
      const double weight = recordWeight(data, row);
      for (int r = 0; r < n; ++r) modal[r] = Complex(shapeRe[row][r], shapeIm[row][r]);
      for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
          shapeProduct(r, s) += weight * (modal[r] * std::conj(modal[s]));
          shapeConjProduct(r, s) += weight * (modal[r] * modal[s]);
        }
      std::fill(residualB.begin(), residualB.end(), Complex());
      std::fill(residualC.begin(), residualC.end(), Complex());
      const double* residualRe = fit.residualRe[row];
      const double* residualIm = fit.residualIm[row];
      for (size_t l = 0; l < lineCount; ++l)
        conjResidual[l] = Complex(residualRe[lines[l]], -residualIm[lines[l]]);
      for (int r = 0; r < n; ++r) {
        const Complex* first = &poleB[r * lineCount];
        const Complex* second = &poleC[r * lineCount];
        for (size_t l = 0; l < lineCount; ++l) {
          residualB[r] += first[l] * conjResidual[l];
          residualC[r] += second[l] * conjResidual[l];
        }
      }
      for (int r = 0; r < n; ++r) {
        const Complex alpha = modal[r] * residualB[r];
        const Complex beta = std::conj(modal[r]) * residualC[r];
        rhs[r] += weight * (alpha + beta).real();  // Re(g_u·conj e), g_u = T1 + T2
        rhs[n + r] += weight * (Complex(0, 1) * (alpha - beta)).real();  // g_v = j·(T1 − T2)
      }
    }
  }

  // With α = A_r·B_r, β = conj(A_r)·C_r summed against the same of mode s:
  //   P_αα = Σ A_r conj A_s · Σ B_r conj B_s,  P_αβ = Σ A_r A_s · Σ B_r conj C_s,
  //   P_βα = conj(Σ A_r A_s) · Σ C_r conj B_s, P_ββ = conj(Σ A_r conj A_s) · Σ C_r conj C_s.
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
  if (!invertMatrix(data.test.reporter(ui), normal, m)) return false;

  std::vector<double> step(m, 0.0);
  for (int u = 0; u < m; ++u) {
    double sum = 0;
    for (int w = 0; w < m; ++w) sum += normal[u][w] * rhs[w];
    if (!std::isfinite(sum)) return false;
    step[u] = sum;
  }
  for (int r = 0; r < n; ++r) {
    const double decay = std::max(twoPi * frequencies[r] * dampings[r] - step[r], 0.0);
    const double omega =
        twoPi * frequencies[r] * std::sqrt(1.0 - dampings[r] * dampings[r]) + step[n + r];
    const double magnitude = std::sqrt(omega * omega + decay * decay);
    if (magnitude == 0) continue;  // no pole left to describe; this mode keeps its values
    frequencies[r] = magnitude / twoPi;
    dampings[r] = decay / magnitude;
  }
  return true;
}

namespace {

// One trial step: refined poles and their shapes in the trial part of the fit. false when the
// correction could not be computed or the shapes not fitted; the trial errors then stay at
// infinity, so such a trial is never taken for a gain.
bool tryStep(const StageInputs& data, const Modes& modes, ModalFit& fit, const RunFlags& flags,
             AnalysisUi& ui) {
  const int n = modes.modeCount;
  std::copy_n(modes.modeFrequency.begin(), n, fit.trialFrequency.begin());
  std::copy_n(modes.modeDamping.begin(), n, fit.trialDamping.begin());
  fit.trialErrorF = fit.trialErrorT = HUGE_VAL;
  return refinePoles(data, fit, n, flags.progressCaption, fit.trialFrequency.data(),
                     fit.trialDamping.data(), ui) &&
         fitShapes(data, n, fit.trialFrequency.data(), fit.trialDamping.data(), fit,
                   trialShapes(fit), ui, flags.progressCaption);
}

// Takes the trial poles, shapes and errors as the current ones. The residual-term column goes
// along, so shapes and residual terms stay one fit.
void acceptStep(const StageInputs& data, Modes& modes, ModalFit& fit) {
  const int n = modes.modeCount;
  fit.bestErrorF = fit.trialErrorF;
  fit.bestErrorT = fit.trialErrorT;
  fit.currentErrorsShown = true;
  const int columns = std::min({n + 2, fit.shapeRe.cols(), fit.trialShapeRe.cols()});
  for (int row = 0; row < data.rowCount(); ++row) {
    std::copy_n(fit.trialShapeRe[row], columns, fit.shapeRe[row]);
    std::copy_n(fit.trialShapeIm[row], columns, fit.shapeIm[row]);
  }
  std::copy_n(fit.trialFrequency.begin(), n, modes.modeFrequency.begin());
  std::copy_n(fit.trialDamping.begin(), n, modes.modeDamping.begin());
}

// The largest magnitude of the n modal constants over every row of a fit's shapes.
double largestModalConstant(const Matrix& shapeRe, const Matrix& shapeIm, int rows, int n) {
  double largest = 0;
  for (int row = 0; row < rows; ++row)
    for (int r = 0; r < n; ++r)
      largest = std::max(largest, std::hypot(shapeRe[row][r], shapeIm[row][r]));
  return largest;
}

// Whether the trial multiplies the largest modal constant, or the damping ratio of a mode that
// had one, by more than stepGrowthLimit: the step of modes that grow and cancel each other
// to follow the noise, not a correction of the poles.
bool stepGrowsTooMuch(const StageInputs& data, const Modes& modes, const ModalFit& fit) {
  const double limit = data.settings.stepGrowthLimit;
  if (!(limit > 1)) return false;
  const int n = modes.modeCount;
  const int rows = data.rowCount();
  const double current = largestModalConstant(fit.shapeRe, fit.shapeIm, rows, n);
  const double trial = largestModalConstant(fit.trialShapeRe, fit.trialShapeIm, rows, n);
  if (trial > limit * current) return true;
  for (int r = 0; r < n; ++r)
    if (modes.modeDamping[r] > 0 && fit.trialDamping[r] > limit * modes.modeDamping[r]) return true;
  return false;
}

// The error the steps are judged by: errorF of the last fit's residual spectra, or, where the
// records are weighed by their noise level, the same sums with every row weighed, so that the
// loud records' noise does not outvote what the quiet ones show.
double judgedError(const StageInputs& data, const ModalFit& fit, double errorF) {
  if (data.model.recordWeight.empty()) return errorF;
  double residual = 0, measured = 0;
  for (int row = 0; row < data.rowCount(); ++row) {
    const double weight = recordWeight(data, row);
    double rowResidual = 0, rowMeasured = 0;
    for (const int line : data.band.selectedLines()) {
      if (line < 1 || line >= data.spectra.lineCount) continue;
      rowResidual += fit.residualRe[row][line] * fit.residualRe[row][line] +
                     fit.residualIm[row][line] * fit.residualIm[row][line];
      rowMeasured += data.spectra.frfRe[row][line] * data.spectra.frfRe[row][line] +
                     data.spectra.frfIm[row][line] * data.spectra.frfIm[row][line];
    }
    residual += weight * rowResidual;
    measured += weight * rowMeasured;
  }
  return measured > 0 ? std::sqrt(residual / measured) : 0.0;
}

// The fit of the list after the screening removed modes: fresh shapes and initial errors.
void refitAfterScreening(const StageInputs& data, Modes& modes, ModalFit& fit, RunFlags& flags,
                         AnalysisUi& ui, const char* english, const char* chinese) {
  setCaption(data, flags, ui, english, chinese);
  fitModeList(data, modes, fit, flags, ui);
}

enum class Loop { restart, finished };

// The steps from one start: ends on a rejected step, two steps without measurable gain, STOP,
// the step limit, a No to "Continue?", or a screening that removed modes (restart). screened
// is set once a screening ran.
Loop optimizeFromStart(const StageInputs& data, Modes& modes, ModalFit& fit, RunFlags& flags,
                       AnalysisUi& ui, bool& screened) {
  fit.bestErrorF = fit.fitErrorF;
  fit.bestErrorT = fit.fitErrorT;
  setCaption(data, flags, ui, "Optimization again", "重新优化");
  int noGain = 0;
  int iteration = 0;
  double best = judgedError(data, fit, fit.bestErrorF);
  for (;;) {
    const double trial =
        tryStep(data, modes, fit, flags, ui) ? judgedError(data, fit, fit.trialErrorF) : HUGE_VAL;
    bool keepGoing = true;
    if (!(trial <= best) || !std::isfinite(fit.trialErrorF) || !std::isfinite(trial) ||
        stepGrowsTooMuch(data, modes, fit)) {
      keepGoing = false;
    } else {
      if (trial == best || std::fabs(1.0 - trial / best) < 1e-7) ++noGain;
      best = trial;
      acceptStep(data, modes, fit);
      ui.partChanged(StatePart::modes);
      ui.partChanged(StatePart::fit);

      ++iteration;
      flags.progressCaption =
          formatText(data.text("No. %d Optimization", "第　%d 次优化"), iteration);
      if (iteration >= maxOptimizationSteps) {
        flags.progressCaption += formatText(
            data.text("\nStopped after the limit of %d steps", "\n已达到 %d 次优化的上限"),
            maxOptimizationSteps);
        keepGoing = false;
      }
      showProgress(ui, flags);

      screened = true;
      if (screenModes(data, flags, modes, fit.shapeRe, fit.shapeIm, ui, &fit)) {
        ui.partChanged(StatePart::modes);
        if (modes.modeCount == 0) return Loop::finished;
        refitAfterScreening(data, modes, fit, flags, ui, "To get initial shape", "得到初始的振型");
        return Loop::restart;
      }
    }
    ui.partChanged(StatePart::fit);
    if (noGain >= 2 || flags.stopRequested != 0) keepGoing = false;
    if (!keepGoing) return Loop::finished;
    if (flags.permitInteraction != 0 && !ui.askYesNo(data.text("Continue?", "继续优化?")))
      return Loop::finished;
  }
}

// The screening of a list whose first step was rejected: the list is as the automatic analysis
// left it (noise modes and all), so it is screened all the same. The rejected trial left its
// own residual spectra, so the list's are fitted again first, for the residual test to judge
// the list's own misfit.
Loop screenUnimprovedList(const StageInputs& data, Modes& modes, ModalFit& fit, RunFlags& flags,
                          AnalysisUi& ui) {
  if (!fitShapes(data, modes.modeCount, modes.modeFrequency.data(), modes.modeDamping.data(), fit,
                 currentShapes(fit), ui, flags.progressCaption) ||
      !screenModes(data, flags, modes, fit.shapeRe, fit.shapeIm, ui, &fit))
    return Loop::finished;
  ui.partChanged(StatePart::modes);
  if (modes.modeCount == 0) return Loop::finished;
  refitAfterScreening(data, modes, fit, flags, ui, "To get initial shape", "得到初始的振型");
  return Loop::restart;
}

}  // namespace

StageStatus runOptimization(const StageInputs& data, const MeasurementGroups& groups, Modes& modes,
                            ModalFit& fit, RunFlags& flags, AnalysisUi& ui) {
  if (modes.modeCount == 0) return StageStatus::done();
  if (flags.busy != 0) return StageStatus::busy();
  fit.bestErrorF = fit.fitErrorF;
  fit.bestErrorT = fit.fitErrorT;
  flags.busy = 1;
  // A STOP pressed before the run has no effect; one pressed during a step that ends in a
  // restart ends the run instead.
  flags.stopRequested = 0;

  if (flags.shapesCurrent == 0) {
    keepModesInBand(data, modes);
    if (modes.modeCount > 0)
      refitAfterScreening(data, modes, fit, flags, ui, "To get initial shape", "得到初始的振型");
    ui.partChanged(StatePart::modes);
  }

  bool restart = modes.modeCount > 0;
  bool screened = false;
  while (restart) {
    Loop end = optimizeFromStart(data, modes, fit, flags, ui, screened);
    // STOP ends the run as it stands: no screening (and none of its questions) after it.
    if (end == Loop::finished && !screened && modes.modeCount > 0 && flags.stopRequested == 0) {
      screened = true;
      end = screenUnimprovedList(data, modes, fit, flags, ui);
    }
    restart = end == Loop::restart && flags.stopRequested == 0;
  }

  StageStatus status = writeModalResults(data, data.spectra.omaWay, groups, modes, fit, ui);
  showProgress(ui, flags, data.text("Optimization finished!", "优化结束!"));
  flags.optimizationEnabled = 1;
  ui.partChanged(StatePart::modes);
  ui.partChanged(StatePart::fit);
  flags.busy = 0;
  ui.partChanged(StatePart::flags);
  return status;
}

StageStatus rescreenModes(const StageInputs& data, Modes& modes, ModalFit& fit, RunFlags& flags,
                          AnalysisUi& ui) {
  if (modes.modeCount == 0) return StageStatus::done();
  if (flags.busy != 0) return StageStatus::busy();
  if (!screenModes(data, flags, modes, fit.shapeRe, fit.shapeIm, ui, &fit))
    return StageStatus::done();
  ui.partChanged(StatePart::modes);
  setCaption(data, flags, ui, "Get initial shape", "得到初始的振型");
  if (modes.modeCount == 0) return StageStatus::done();
  fitModeList(data, modes, fit, flags, ui);
  return StageStatus::done();
}

}  // namespace zor
