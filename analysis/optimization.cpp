#include "analysis/optimization.h"

#include <algorithm>
#include <cmath>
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

void setCaption(const StageInputs& data, RunFlags& flags, AnalysisUi& ui, const char* english,
                const char* chinese) {
  flags.progressCaption = data.text(english, chinese);
  showProgress(ui, flags);
}

// Keeps, in order, the modes whose line trunc(f/Δf) − 1 lies in the band; a line outside the
// spectrum counts as outside the band.
void keepModesInBand(const StageInputs& data, Modes& modes) {
  auto inBand = [&data](double frequency) {
    const double position =
        data.spectra.frequencyStep > 0 ? frequency / data.spectra.frequencyStep : -1.0;
    // A frequency beyond the spectrum is outside the band, and has no integer line.
    if (!(position >= 0 && position < data.spectra.lineCount + 1.0)) return false;
    return data.band.lineSelected(static_cast<long long>(std::trunc(position)) - 1);
  };
  for (int i = modes.modeCount - 1; i >= 0; --i)
    if (!inBand(modes.modeFrequency[i])) modes.erase(i);
}

// A damped mode whose trial step went past zero decay (the step left it damping 0) takes the
// current damping over zeroDecayStepFactor instead, when that is above 1: the step is linear
// in the decay rate, and so far beyond its reach says only that the damping should fall.
void limitStepPastZeroDecay(const StageInputs& data, const Modes& modes, ModalFit& fit) {
  const double factor = data.settings.zeroDecayStepFactor;
  if (!(factor > 1)) return;
  for (int r = 0; r < modes.modeCount; ++r)
    if (fit.trialDamping[r] == 0 && modes.modeDamping[r] > 0)
      fit.trialDamping[r] = modes.modeDamping[r] / factor;
}

// A moved pole above the band stays at least this fraction above the band's top, damped
// within these bounds: closer to the top it would take the place of a mode of the band. Each
// step moves it by at most its own half-power half-width and changes its damping by at most a
// factor of 2: the band's lines see little of a pole outside it, and an unbounded first step,
// taken while the modes are still off, throws it onto a bound far from where it belongs, from
// where it creeps back over hundreds of steps.
constexpr double upperPoleFloor = 1.005;
constexpr double minUpperDamping = 0.001;
constexpr double maxUpperDamping = 0.2;

// The number of poles above the band the step moves with the modes (freeUpperPole): only where
// the step projects the constants out, since a pole whose peak lies outside the band moves its
// constants far more than itself, and a step that cannot refit them creeps along its valley
// for hundreds of steps.
int freeUpperPoles(const StageInputs& data, int n) {
  return freeUpperPole(data) && n < maxModes ? 1 : 0;
}

// The refinement of the modes' poles and of the free poles above the band, whose trial values
// go to fit.trialUpperPoles. The refinement takes each pole above the band for one more mode:
// its constants, columns n + 2 + k of the shapes, stand in columns n + k while it runs, and
// the columns they cover are put back after it.
bool refineWithUpperPoles(const StageInputs& data, ModalFit& fit, int n, const RunFlags& flags,
                          AnalysisUi& ui, double levenberg) {
  fit.trialUpperPoles = data.upperPoles != nullptr ? *data.upperPoles : UpperPoles{};
  const int count = freeUpperPoles(data, n);
  if (count == 0)
    return refinePoles(data, fit, n, flags.progressCaption, fit.trialFrequency.data(),
                       fit.trialDamping.data(), ui, levenberg);
  const UpperPoles start = upperPoleValuesOf(data);
  const int rows = data.rowCount();
  std::vector<double> coveredRe(static_cast<size_t>(rows) * count);
  std::vector<double> coveredIm(coveredRe.size());
  auto swapColumns = [&](bool in) {
    for (int row = 0; row < rows; ++row)
      for (int k = 0; k < count; ++k) {
        const size_t at = static_cast<size_t>(row) * count + k;
        if (in) {
          coveredRe[at] = fit.shapeRe[row][n + k];
          coveredIm[at] = fit.shapeIm[row][n + k];
          fit.shapeRe[row][n + k] = fit.shapeRe[row][n + 2 + k];
          fit.shapeIm[row][n + k] = fit.shapeIm[row][n + 2 + k];
        } else {
          fit.shapeRe[row][n + k] = coveredRe[at];
          fit.shapeIm[row][n + k] = coveredIm[at];
        }
      }
  };
  for (int k = 0; k < count; ++k) {
    fit.trialFrequency[n + k] = start.frequency[k];
    fit.trialDamping[n + k] = start.damping[k];
  }
  // The poles above the band that stay where they are remain in the refinement as such.
  UpperPoles fixed;
  fixed.top = start.top;
  for (int k = count; k < start.count; ++k) {
    fixed.frequency[fixed.count] = start.frequency[k];
    fixed.damping[fixed.count++] = start.damping[k];
  }
  Settings modesOnly = data.settings;
  modesOnly.upperResidualPoles = fixed.count;
  modesOnly.upperPolesFree = 0;
  const StageInputs asModes{data.test, modesOnly, data.spectra, data.model, data.band, &fixed};
  swapColumns(true);
  const bool refined =
      refinePoles(asModes, fit, n + count, flags.progressCaption, fit.trialFrequency.data(),
                  fit.trialDamping.data(), ui, levenberg, true);
  swapColumns(false);
  if (!refined) return false;
  const double top = fittedTopFrequency(data);
  fit.trialUpperPoles = start;
  for (int k = 0; k < count; ++k) {
    const double f = start.frequency[k], zeta = start.damping[k];
    const double reach = zeta * f;  // half the pole's half-power width
    fit.trialUpperPoles.frequency[k] =
        std::max(std::clamp(fit.trialFrequency[n + k], f - reach, f + reach), upperPoleFloor * top);
    fit.trialUpperPoles.damping[k] = std::clamp(
        std::clamp(fit.trialDamping[n + k], zeta / 2, 2 * zeta), minUpperDamping, maxUpperDamping);
  }
  return true;
}

// One trial step: refined poles and their shapes in the trial part of the fit. false when the
// correction could not be computed or the shapes not fitted; the trial errors then stay at
// infinity, so such a trial is never taken for a gain.
bool tryStep(const StageInputs& data, const Modes& modes, ModalFit& fit, const RunFlags& flags,
             AnalysisUi& ui, double levenberg) {
  const int n = modes.modeCount;
  std::copy_n(modes.modeFrequency.begin(), n, fit.trialFrequency.begin());
  std::copy_n(modes.modeDamping.begin(), n, fit.trialDamping.begin());
  fit.trialErrorF = fit.trialErrorT = HUGE_VAL;
  if (!refineWithUpperPoles(data, fit, n, flags, ui, levenberg)) return false;
  limitStepPastZeroDecay(data, modes, fit);
  StageInputs trial = data;
  trial.upperPoles = &fit.trialUpperPoles;
  return fitShapes(trial, n, fit.trialFrequency.data(), fit.trialDamping.data(), fit,
                   trialShapes(fit), ui, flags.progressCaption);
}

// Takes the trial poles, shapes and errors as the current ones. The residual-term column goes
// along, so shapes and residual terms stay one fit.
void acceptStep(const StageInputs& data, Modes& modes, ModalFit& fit) {
  const int n = modes.modeCount;
  fit.bestErrorF = fit.trialErrorF;
  fit.bestErrorT = fit.trialErrorT;
  fit.currentErrorsShown = true;
  const int columns =
      std::min({n + 2 + maxUpperResidualPoles, fit.shapeRe.cols(), fit.trialShapeRe.cols()});
  for (int row = 0; row < data.rowCount(); ++row) {
    std::copy_n(fit.trialShapeRe[row], columns, fit.shapeRe[row]);
    std::copy_n(fit.trialShapeIm[row], columns, fit.shapeIm[row]);
  }
  std::copy_n(fit.trialFrequency.begin(), n, modes.modeFrequency.begin());
  std::copy_n(fit.trialDamping.begin(), n, modes.modeDamping.begin());
  fit.upperPoles = fit.trialUpperPoles;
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

// The error with every line weighed as the fit weighs it (errorLineScale, squared): the
// residual spectra's power over the measured half spectra's, both in those weights.
double weighedLineError(const StageInputs& data, const ModalFit& fit,
                        const std::vector<double>& lineScale) {
  double residual = 0, measured = 0;
  for (int row = 0; row < data.rowCount(); ++row)
    for (const int line : data.band.selectedLines()) {
      if (line < 1 || line >= data.spectra.lineCount) continue;
      const double weight = lineScale[line] * lineScale[line];
      residual += weight * (fit.residualRe[row][line] * fit.residualRe[row][line] +
                            fit.residualIm[row][line] * fit.residualIm[row][line]);
      measured += weight * (data.spectra.frfRe[row][line] * data.spectra.frfRe[row][line] +
                            data.spectra.frfIm[row][line] * data.spectra.frfIm[row][line]);
    }
  return measured > 0 ? std::sqrt(residual / measured) : 0.0;
}

// The error the steps are judged by: errorF of the last fit's residual spectra, or, where the
// records are weighed by their noise level, the same sums with every row weighed, so that the
// loud records' noise does not outvote what the quiet ones show.
double judgedError(const StageInputs& data, const ModalFit& fit, double errorF) {
  const std::vector<double> lineScale = errorLineScale(data);
  if (!lineScale.empty()) return weighedLineError(data, fit, lineScale);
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

// A rejected step is tried again with the normal matrix's diagonal raised, from 1e-3 of
// itself tenfold each time, up to levenbergRetries times, before the loop ends.
constexpr double firstLevenberg = 1e-3;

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
  double levenberg = 0;
  int retries = 0;
  for (;;) {
    const double errorBefore = fit.bestErrorF;
    const double trial = tryStep(data, modes, fit, flags, ui, levenberg)
                             ? judgedError(data, fit, fit.trialErrorF)
                             : HUGE_VAL;
    bool keepGoing = true;
    if (!(trial <= best) || !std::isfinite(fit.trialErrorF) || !std::isfinite(trial) ||
        stepGrowsTooMuch(data, modes, fit)) {
      keepGoing = false;
      if (retries < data.settings.levenbergRetries && flags.stopRequested == 0) {
        levenberg = levenberg > 0 ? 10 * levenberg : firstLevenberg;
        ++retries;
        continue;
      }
    } else {
      retries = 0;
      levenberg = levenberg > firstLevenberg ? levenberg / 10 : 0.0;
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
    if (flags.permitInteraction != 0 &&
        !ui.askYesNoToAll(
            formatText(data.text("Step %d of the optimization took the fitting error (f) from "
                                 "%.4f%% to %.4f%%.\nContinue?",
                                 "第 %d 次优化使频域吻合误差从 %.4f%% 变为 %.4f%%。\n继续优化?"),
                       iteration, 100 * errorBefore, 100 * fit.bestErrorF),
            questionKind::continueOptimization))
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

StageStatus runOptimization(const StageInputs& inputs, const MeasurementGroups& groups,
                            Modes& modes, ModalFit& fit, RunFlags& flags, AnalysisUi& ui) {
  // Every fit of the run takes the poles above the band where the steps placed them.
  StageInputs data = inputs;
  data.upperPoles = &fit.upperPoles;
  if (modes.modeCount == 0) return StageStatus::done();
  fit.bestErrorF = fit.fitErrorF;
  fit.bestErrorT = fit.fitErrorT;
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
  // How the run ended: STOP keeps the list as it stands, and says so.
  showProgress(ui, flags,
               flags.stopRequested != 0
                   ? data.text("Stopped by the user; the list is kept", "已被用户停止，保留当前模态列表")
                   : data.text("Optimization finished!", "优化结束!"));
  flags.optimizationEnabled = 1;
  ui.partChanged(StatePart::modes);
  ui.partChanged(StatePart::fit);
  ui.partChanged(StatePart::flags);
  return status;
}

StageStatus rescreenModes(const StageInputs& inputs, Modes& modes, ModalFit& fit, RunFlags& flags,
                          AnalysisUi& ui) {
  StageInputs data = inputs;
  data.upperPoles = &fit.upperPoles;
  if (modes.modeCount == 0) return StageStatus::done();
  if (!screenModes(data, flags, modes, fit.shapeRe, fit.shapeIm, ui, &fit))
    return StageStatus::done();
  ui.partChanged(StatePart::modes);
  setCaption(data, flags, ui, "Get initial shape", "得到初始的振型");
  if (modes.modeCount == 0) return StageStatus::done();
  fitModeList(data, modes, fit, flags, ui);
  return StageStatus::done();
}

}  // namespace zor
