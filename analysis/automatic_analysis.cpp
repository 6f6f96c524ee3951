#include "analysis/automatic_analysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <new>
#include <numbers>
#include <system_error>

#include "analysis/modal_model.h"
#include "analysis/mode_list.h"
#include "analysis/shape_fit.h"
#include "identification/common_denominator.h"
#include "identification/polylscf.h"
#include "numerics/power_spectrum.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"

namespace zor {
namespace {

constexpr int lastRow = stabilizationRows - 1;
// The complex rows' order per mode the rows of the summed power found.
constexpr int rowOrderPerMode = 8;

int modelOrder(const StageInputs& data) {
  return data.inputCount() == 1 ? 100 : std::clamp(data.settings.multiInputOrder, 1, 199);
}

// Lines 0 … 4 and N − 5 … N − 1 never give a mode: too close to the ends of the spectrum.
bool insideSearchLines(const StageInputs& data, int line) {
  return line > 4 && line < data.spectra.lineCount - 5;
}

// The spectral line of a frequency, truncated; −1 outside 0 … lineCount − 1.
int lineOf(const StageInputs& data, double frequency) {
  const double position = frequency / data.spectra.frequencyStep;
  if (!(position >= 0 && position < data.spectra.lineCount)) return -1;
  return static_cast<int>(position);
}

// The indicator, the band and the mode arrays every way reads.
bool indicatorUsable(const StageInputs& data) {
  const int lines = data.spectra.lineCount;
  const int inputs = data.inputCount();
  return lines >= 3 && data.spectra.frequencyStep > 0 && inputs >= 1 &&
         data.model.mifTable.rows() >= inputs && data.model.mifTable.cols() >= lines &&
         data.band.lineCount() >= lines;
}

// The participation matrices every way's shape fit writes.
bool participationUsable(const StageInputs& data, const ModalFit& fit) {
  const int inputs = data.inputCount();
  return fit.participationRe.rows() >= inputs && fit.participationRe.cols() >= maxModes &&
         fit.participationIm.rows() >= inputs && fit.participationIm.cols() >= maxModes;
}

// The time responses and the power function the stabilization rows read.
bool recordsUsable(const StageInputs& data) {
  const int records = data.inputCount() * data.spectra.pointCount;
  return data.spectra.pointCount >= 1 && data.spectra.blockSize >= data.spectra.lineCount &&
         data.spectra.sampleRate > 0 && data.spectra.timeResponses.rows() >= records &&
         data.spectra.timeResponses.cols() >= data.spectra.blockSize &&
         static_cast<int>(data.spectra.lineValues.size()) >= 2 * data.spectra.lineCount;
}

// Work storage of the stabilization way: the diagram, the candidates, and per row its power
// function and the messages its estimation showed.
struct StabilizationWork {
  StabilizationDiagram diagram;
  std::vector<ModeCandidate> candidates;
  std::array<std::vector<double>, stabilizationRows> power;
  PolyLscfBasis basis;  // the same band and order in every row
  CommonDenominatorBasis complexBasis;  // the rows of the records' complex spectra
  CommonDenominatorFit complexFit;      // their fit, of which every row takes its denominator
  bool complex = false;                 // the rows being estimated fit the complex spectra
  int complexTop = 0;                   // the order of their last row
};

// Whether the rows fit the records' complex spectra with a common denominator (else the
// summed power function): rowFit 1 in the Classical way (one input or several) and with one
// input of either way, 2 always.
bool complexRows(const StageInputs& data) {
  const int fit = data.settings.rowFit;
  return fit >= 2 || (fit == 1 && (data.inputCount() == 1 || !data.spectra.halfSpectra()));
}

// The order of the complex rows' last row for `modes` modes found by the rows of the summed
// power: rowOrderPerMode per mode, between half of rowOrder and rowOrder. A few modes need no
// high order, and a high one only lends the noise near their peaks poles of its own.
int complexTopOrder(const StageInputs& data, int modes) {
  const int most = data.settings.rowOrder;
  return std::clamp(rowOrderPerMode * modes, std::max(2, most / 2), most);
}

// The order of row `row`: the rows step up to the last row's order, so that poles that follow
// the noise move from row to row while the structure's stay; the step shrinks with the order,
// rowOrderStep at rowOrder.
int complexRowOrder(const StageInputs& data, const StabilizationWork& work, int row) {
  const int top = work.complexTop;
  const int stepAtMost = data.settings.rowOrderStep;
  const int step =
      stepAtMost == 0
          ? 0
          : std::max(1, static_cast<int>(std::lround(double(stepAtMost) * top /
                                                     std::max(data.settings.rowOrder, 1))));
  return std::max(2, top - step * (lastRow - row));
}

bool allocStabilizationWork(const StageInputs& data, StabilizationWork& work) {
  // A row holds at most 2·order poles, so the tables keep every pole the estimator returns.
  if (!allocStabilizationDiagram(work.diagram, 2 * modelOrder(data))) return false;
  for (std::vector<double>& power : work.power)
    if (!allocVector(power, static_cast<size_t>(data.spectra.lineCount))) return false;
  try {
    work.candidates.reserve(maxCandidates);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return preparePolyLscfBasis(data, modelOrder(data), work.basis);
}

// The logarithm of what row `row`'s extra window falls to over a block: 1 − 0.01·row.
double rowWindowDecay(int row) { return std::log(1 - 0.01 * row); }

// The power function of every row: the records' power spectra under the row's extra window,
// weighed when the records are. The records are transformed side by side, all rows' spectra of
// a record at once, and added to the rows in record order, so the sums have the same bits for
// every thread count. false without the storage (or the transform's tables).
bool findRowPowers(const StageInputs& data, StabilizationWork& work) {
  const int samples = data.spectra.blockSize;
  const int lines = data.spectra.lineCount;
  const int records = data.inputCount() * data.spectra.pointCount;
  struct RecordSpectra {
    std::vector<double> re, im;
    std::array<std::vector<double>, stabilizationRows> rows;
    bool transformed = false;  // false when the transform's tables could not be had
  };
  const int slots = std::max(std::min(2 * workerThreads(), records), 1);
  std::array<std::vector<double>, stabilizationRows> windows;
  std::deque<RecordSpectra> spectra;
  try {
    for (int row = 0; row < stabilizationRows; ++row) {
      windows[row].assign(static_cast<size_t>(samples), 0.0);
      const double factor = std::exp(rowWindowDecay(row) / samples);
      windows[row][0] = 1;
      for (int n = 1; n < samples; ++n) windows[row][n] = windows[row][n - 1] * factor;
      std::fill(work.power[row].begin(), work.power[row].end(), 0.0);
    }
    spectra.resize(static_cast<size_t>(slots));
    for (RecordSpectra& slot : spectra) {
      slot.re.assign(static_cast<size_t>(samples), 0.0);
      slot.im.assign(static_cast<size_t>(samples), 0.0);
      for (std::vector<double>& row : slot.rows) row.assign(static_cast<size_t>(lines), 0.0);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool weighed = !data.model.recordWeight.empty();
  const int taken = parallelInOrder(
      records, slots,
      [&](int r, int slot) {
        RecordSpectra& own = spectra[static_cast<size_t>(slot)];
        const double* x = data.spectra.timeResponses[r];
        const double meanSquare = recordMeanSquare(x, samples);
        own.transformed = true;
        for (int row = 0; row < stabilizationRows && own.transformed; ++row) {
          std::fill(own.rows[row].begin(), own.rows[row].end(), 0.0);
          own.transformed =
              addNormalisedPowerSpectrum(x, meanSquare, windows[row].data(), samples, lines,
                                         own.re.data(), own.im.data(), own.rows[row].data()) >= 0;
        }
      },
      [&](int r, int slot) {
        const RecordSpectra& own = spectra[static_cast<size_t>(slot)];
        if (!own.transformed) return false;
        const double weight = weighed ? recordWeight(data, r) : 1.0;
        for (int row = 0; row < stabilizationRows; ++row) {
          double* power = work.power[row].data();
          const double* terms = own.rows[row].data();
          if (weighed)
            for (int k = 0; k < lines; ++k) power[k] += weight * terms[k];
          else
            for (int k = 0; k < lines; ++k) power[k] += terms[k];
        }
        return true;
      },
      [](int) {});
  return taken == records;
}

// Row `row` of the diagram: the poles PolyLSCF finds in the row's power function (every
// exponential window's decay removed), or those of the complex rows' fit. The data are
// only read and the row writes only its own parts of the work, so rows run side by side;
// the row's messages wait in `messages` until the row's turn to be shown.
void estimateStabilizationRow(const StageInputs& data, StabilizationWork& work, int row,
                              AnalysisUi& messages) {
  const int samples = data.spectra.blockSize;
  const double totalDecay =
      data.spectra.windowDecay - data.spectra.sampleRate * rowWindowDecay(row) / samples;
  const double* power = work.power[row].data();

  StabilizationDiagram& diagram = work.diagram;
  const Reporter reporter{&messages, data.test.englishUi};
  int count = 0;
  if (work.complex) {
    estimateCommonDenominatorPoles(data, work.complexBasis, work.complexFit,
                                   complexRowOrder(data, work, row), diagram.frequency[row],
                                   diagram.damping[row], count, diagram.capacity, reporter);
    diagram.poleCount[row] = count;
    std::fill(diagram.mark[row], diagram.mark[row] + diagram.capacity, 0.0);
    return;
  }
  estimatePolyLscfPoles(data, power, diagram.frequency[row], diagram.damping[row], count,
                        modelOrder(data), totalDecay, diagram.capacity, reporter, &work.basis);
  diagram.poleCount[row] = count;
  std::fill(diagram.mark[row], diagram.mark[row] + diagram.capacity, 0.0);
}

// The eleven rows are independent: they are estimated on up to workerThreads() threads (this
// one among them), and shown, marked and reported in row order as they complete, exactly as
// one after the other.
void estimateStabilizationRows(const StageInputs& data, const RunFlags& flags,
                               StabilizationWork& work, AnalysisUi& ui, bool progress = true) {
  std::deque<HeadlessUi> rowMessages;  // grows without moving what the rows hold
  for (int row = 0; row < stabilizationRows; ++row) rowMessages.emplace_back(nullptr);
  std::atomic<int> next{0};
  std::vector<std::promise<void>> finished(stabilizationRows);
  std::vector<std::future<void>> done;
  for (std::promise<void>& row : finished) done.push_back(row.get_future());
  auto runRow = [&](int row) {
    try {
      estimateStabilizationRow(data, work, row, rowMessages[row]);
      finished[row].set_value();
    } catch (...) {
      finished[row].set_exception(std::current_exception());  // rethrown in row order below
    }
  };
  auto worker = [&] {
    for (int row = next++; row < stabilizationRows; row = next++) runRow(row);
  };
  std::vector<std::future<void>> running;
  try {
    const int helpers = std::min(workerThreads(), stabilizationRows) - 1;
    for (int t = 0; t < helpers; ++t) running.push_back(std::async(std::launch::async, worker));
  } catch (const std::system_error&) {
    // No more threads to be had: this thread takes the rows the others leave.
  }
  for (int row = 0; row < stabilizationRows; ++row) {
    if (progress)
      ui.showProgress(formatText(data.text("%s\nComplete %.2f%%", "%s\n完成%.2f%%"),
                                 flags.progressCaption.c_str(), 10.0 * row));
    // While the row is not done, this thread estimates the rows nobody has taken yet.
    while (done[row].wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      const int unclaimed = next++;
      if (unclaimed >= stabilizationRows) break;
      runRow(unclaimed);
    }
    done[row].get();
    for (const std::string& message : rowMessages[row].messages()) ui.showMessage(message);
    if (row >= 1) markStablePoles(work.diagram, row);
  }
  for (std::future<void>& helper : running) helper.get();
}

// A copy of `from` in `to`; false when the memory cannot be had.
bool copyDiagram(const StabilizationDiagram& from, StabilizationDiagram& to) {
  if (!allocStabilizationDiagram(to, from.capacity)) return false;
  to.poleCount = from.poleCount;
  for (int row = 0; row < stabilizationRows; ++row)
    for (int k = 0; k < from.poleCount[static_cast<size_t>(row)]; ++k) {
      to.frequency[row][k] = from.frequency[row][k];
      to.damping[row][k] = from.damping[row][k];
      to.mark[row][k] = from.mark[row][k];
    }
  return true;
}

// The stabilization way; false (after the message) when the work storage cannot be had. The
// diagram and the last row's power function stay in stabilization, for the views.
bool findStableModes(const StageInputs& data, const RunFlags& flags, Modes& modes,
                     Stabilization& stabilization, AnalysisUi& ui) {
  StabilizationWork work;
  if (!allocStabilizationWork(data, work)) {
    ui.showMessage("out of memory");
    return false;
  }
  if (!recordsUsable(data)) {
    modes.modeCount = 0;
    return true;
  }
  if (!findRowPowers(data, work)) {
    ui.showMessage("out of memory");
    return false;
  }
  // With complex rows to follow, these rows only count the modes: the progress is theirs.
  estimateStabilizationRows(data, flags, work, ui, !complexRows(data));
  collectCandidates(work.diagram, data.spectra.sampleRate / 2, work.candidates,
                    data.settings.dampedPolesOnly != 0);
  selectModes(data, work.candidates, modes);
  if (complexRows(data)) {
    // The rows of the summed power tell how many modes there are; the rows of the complex
    // spectra, with an order to match, then give the diagram and the modes.
    work.complexTop = complexTopOrder(data, modes.modeCount);
    // Kept for data whose complex rows give nothing: exact spectra of many lines can leave the
    // common-denominator fit's normal matrices singular beyond what its ridge mends, and the
    // rows of the summed power then still give the modes.
    StabilizationDiagram powerDiagram;
    if (!copyDiagram(work.diagram, powerDiagram)) {
      ui.showMessage("out of memory");
      return false;
    }
    const Modes powerModes = modes;
    std::vector<double> flat;
    if (!prepareCommonDenominatorBasis(data, work.complexTop, work.complexBasis) ||
        !allocVector(flat, static_cast<size_t>(data.spectra.blockSize))) {
      ui.showMessage("out of memory");
      return false;
    }
    std::fill(flat.begin(), flat.end(), 1.0);
    if (!fitCommonDenominator(data, work.complexBasis, flat.data(), data.spectra.windowDecay,
                              work.complexFit)) {
      ui.showMessage("out of memory");
      return false;
    }
    work.complexTop = std::max(2, work.complexFit.order);
    work.complex = true;
    work.candidates.clear();
    estimateStabilizationRows(data, flags, work, ui);
    collectCandidates(work.diagram, data.spectra.sampleRate / 2, work.candidates,
                      data.settings.dampedPolesOnly != 0, true);
    selectModes(data, work.candidates, modes);
    if (modes.modeCount == 0 && powerModes.modeCount > 0) {
      work.diagram = std::move(powerDiagram);
      modes = powerModes;
      work.complex = false;
    }
  }
  addIndicatorModes(data, work.diagram, modes);
  stabilization.diagram = std::move(work.diagram);
  stabilization.lastRowPower = std::move(work.power[lastRow]);
  return true;
}

// Both ways end here: the list is shown, the shapes and the two errors estimated. false when
// the shapes could not be fitted (the fit showed why).
bool estimateInitialShapes(const StageInputs& data, const Modes& modes, ModalFit& fit,
                           RunFlags& flags, AnalysisUi& ui) {
  flags.resultsReady = 0;
  if (modes.modeCount == 0) return true;
  fit.initialErrorsShown = fit.currentErrorsShown = false;
  ui.partChanged(StatePart::modes);
  ui.partChanged(StatePart::fit);

  flags.progressCaption = data.text("Get initial shape", "得到初始的振型");
  showProgress(ui, flags);
  const bool fitted = fitModeList(data, modes, fit, flags, ui);
  fit.initialErrorsShown = true;
  flags.resultsReady = 1;
  ui.partChanged(StatePart::fit);
  return fitted;
}

}  // namespace

bool indicatorMinimumInRow(const StageInputs& data, int row, int line) {
  const double* mif = data.model.mifTable[row];
  return data.settings.mifThreshold > mif[line] && mif[line] <= mif[line - 1] &&
         mif[line] <= mif[line + 1] && !data.noModeAt(line);
}

int rowsWithPoleNear(const StabilizationDiagram& diagram, double frequency, double distance) {
  int rows = 0;
  for (int row = 0; row < stabilizationRows; ++row) {
    for (int k = 0; k < diagram.poleCount[row]; ++k) {
      if (diagram.damping[row][k] > dampedPoleRatio &&
          std::fabs(diagram.frequency[row][k] - frequency) <= distance) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

bool hasIndicatorMinimum(const StageInputs& data, int line) {
  for (int row = 0; row < data.inputCount(); ++row)
    if (indicatorMinimumInRow(data, row, line)) return true;
  return false;
}

void markStablePoles(StabilizationDiagram& diagram, int row) {
  const double* frequency = diagram.frequency[row];
  const double* damping = diagram.damping[row];
  const double* previousFrequency = diagram.frequency[row - 1];
  const double* previousDamping = diagram.damping[row - 1];
  for (int k = 0; k < diagram.poleCount[row]; ++k) {
    int mark = 0;
    for (int l = 0; l < diagram.poleCount[row - 1]; ++l) {
      if (std::fabs(1 - previousFrequency[l] / frequency[k]) < stableFrequencyTolerance &&
          mark < 2) {
        mark = 1;
        if (damping[k] != 0 &&
            std::fabs(1 - previousDamping[l] / damping[k]) < stableDampingTolerance)
          mark = 2;
      }
    }
    diagram.mark[row][k] = mark;
  }
}

void collectCandidates(const StabilizationDiagram& diagram, double halfSampleRate,
                       std::vector<ModeCandidate>& candidates, bool dampedNeighbours,
                       bool dampingJoins) {
  auto startCandidate = [&candidates](double frequency, double damping) {
    if (static_cast<int>(candidates.size()) < maxCandidates)
      candidates.push_back({frequency, damping, 1});
  };
  for (int row = lastRow; row >= 1; --row) {
    const int count = diagram.poleCount[row];
    const double* frequency = diagram.frequency[row];
    for (int k = 0; k < count; ++k) {
      if (diagram.mark[row][k] != 2) continue;
      const double f = frequency[k];
      const double damping = diagram.damping[row][k];
      if (row == lastRow) {
        startCandidate(f, damping);
        continue;
      }
      int nearest = -1;
      double distance = 100;
      for (int e = 0; e < static_cast<int>(candidates.size()); ++e) {
        const double d = std::fabs(f / candidates[e].frequency - 1);
        if (d < distance) {
          distance = d;
          nearest = e;
        }
      }
      int neighbour = -1;
      double gap = halfSampleRate;
      for (int other = 0; other < count; ++other) {
        if (dampedNeighbours && !(diagram.damping[row][other] > dampedPoleRatio)) continue;
        if (other != k && std::fabs(frequency[other] - f) < gap) {
          gap = std::fabs(frequency[other] - f);
          neighbour = other;
        }
      }
      bool joins = false;
      // The frequency tolerance alone lets noise poles of rows far apart, each stable only
      // against a mode's pole of the row before it, chain into a candidate of their own.
      if (nearest >= 0 && distance < stableFrequencyTolerance &&
          (!dampingJoins ||
           std::fabs(1 - candidates[nearest].damping / damping) < stableDampingTolerance)) {
        // The pole joins only when no pole of its own row is nearer to the candidate.
        joins = count == 1 || neighbour < 0 ||
                std::fabs(frequency[neighbour] / candidates[nearest].frequency - 1) > distance;
      }
      if (joins) {
        ModeCandidate& candidate = candidates[nearest];
        candidate.frequency = f;
        candidate.damping = damping;
        ++candidate.support;
      } else {
        startCandidate(f, damping);
      }
    }
  }
}

void selectModes(const StageInputs& data, const std::vector<ModeCandidate>& candidates,
                 Modes& modes) {
  modes.modeCount = 0;
  const double halfLine = data.spectra.frequencyStep / 2;
  for (const ModeCandidate& candidate : candidates) {
    if (candidate.support <= 1 || modes.full()) continue;
    const double f = candidate.frequency;
    const int line = lineOf(data, f);
    int supportingRows = 0;
    if (line > 5 && line < data.spectra.lineCount - 5) {
      for (int row = 0; row < data.inputCount(); ++row) {
        for (int l = line - 2; l <= line + 2; ++l) {
          if (indicatorMinimumInRow(data, row, l)) {
            ++supportingRows;
            break;
          }
        }
      }
    }
    if (supportingRows == 0 && candidate.support < 6) continue;
    if (supportingRows == 1 && modes.modeCount > 0) {
      bool nearMode = false;
      for (int m = 0; m < modes.modeCount && !nearMode; ++m) {
        const double df = f - modes.modeFrequency[m];
        const double dDecay = f * candidate.damping - modes.modeFrequency[m] * modes.modeDamping[m];
        nearMode = df * df + dDecay * dDecay < halfLine * halfLine;
      }
      if (nearMode) continue;
    }
    modes.append(f, candidate.damping);
  }
}

void addIndicatorModes(const StageInputs& data, const StabilizationDiagram& diagram, Modes& modes) {
  const double limit = 2.0 * data.spectra.lineCount / 512;
  const double poleDistance = indicatorPoleLines * data.spectra.frequencyStep;
  for (int line = 0; line <= data.spectra.lineCount - 2; ++line) {
    if (!data.band.lineSelected(line) || !insideSearchLines(data, line) ||
        !hasIndicatorMinimum(data, line))
      continue;
    const double f = line * data.spectra.frequencyStep;
    if (data.settings.dampedPolesOnly != 0 &&
        rowsWithPoleNear(diagram, f, poleDistance) < indicatorPoleRows)
      continue;
    double distance = data.spectra.sampleRate / 2;
    for (int m = 0; m < modes.modeCount; ++m)
      distance = std::min(distance, std::fabs(modes.modeFrequency[m] - f));
    if (distance / data.spectra.frequencyStep > limit) modes.append(f, indicatorModeDamping);
  }
}

StageStatus runAutomaticAnalysis(const StageInputs& data, Modes& modes, ModalFit& fit,
                                 Stabilization& stabilization, RunFlags& flags, AnalysisUi& ui) {
  flags.resultsReady = 0;
  // A new list starts from the fixed poles above the band.
  fit.upperPoles = fit.trialUpperPoles = UpperPoles{};
  flags.progressCaption = data.text("To get frequency and damping", "得到频率阻尼");
  showProgress(ui, flags);

  StageStatus status = StageStatus::done();
  if (!indicatorUsable(data) || !participationUsable(data, fit)) {
    modes.modeCount = 0;
  } else if (!findStableModes(data, flags, modes, stabilization, ui)) {
    status = StageStatus::failed("out of memory");
  }
  if (status.ok() && !estimateInitialShapes(data, modes, fit, flags, ui))
    status = StageStatus::failed("the initial shapes could not be fitted");
  return status;
}

}  // namespace zor
