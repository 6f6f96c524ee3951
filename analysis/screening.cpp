#include "analysis/screening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "analysis/modal_model.h"
#include "analysis/shape_fit.h"
#include "numerics/dense_kernels.h"
#include "platform/format.h"
#include "platform/headless_ui.h"

namespace zor {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr int correlationSamples = 50;
constexpr int partnerLines = 5;  // a pwMAC partner lies closer than this many lines
constexpr int maxCarriedModes = 120;

// Unnormalised modal energy of mode i (see screenModes).
double modalEnergy(const StageInputs& data, double frequency, double damping, const Matrix& shapeRe,
                   const Matrix& shapeIm, int column, int points) {
  const double measuredDamping =
      Pole::windowed(frequency, damping, data.spectra.windowDecay).dampingRatio();
  double amplitude = 0;
  for (int t = 0; t < points; ++t) amplitude += std::hypot(shapeRe[t][column], shapeIm[t][column]);
  const double a = frequency / data.spectra.frequencyStep;
  const double cosine = 2.0 * a * std::sqrt(1.0 - measuredDamping * measuredDamping);
  double sum = 0;
  for (int k = 0; k < data.spectra.lineCount; ++k)
    sum += 1.0 / (a * a + double(k) * k - cosine * k);
  return amplitude * std::sqrt(sum);
}

// The measured spectra's counterpart of the modal energy: 2π·frequencyStep times the sum over
// the rows of input 0 of √(Σ over all lines of |H|²). A mode's energy A·√S is the same sum of
// its own response, so a mode cannot reach it without others that cancel it.
double measuredEnergy(const StageInputs& data, int points) {
  const Spectra& spectra = data.spectra;
  if (spectra.frfRe.rows() < points || spectra.frfIm.rows() < points ||
      spectra.frfRe.cols() < spectra.lineCount || spectra.frfIm.cols() < spectra.lineCount)
    return 0;
  double total = 0;
  for (int t = 0; t < points; ++t) {
    double power = 0;
    for (int k = 0; k < spectra.lineCount; ++k)
      power +=
          spectra.frfRe[t][k] * spectra.frfRe[t][k] + spectra.frfIm[t][k] * spectra.frfIm[t][k];
    total += std::sqrt(power);
  }
  return twoPi * spectra.frequencyStep * total;
}

}  // namespace

// |λ_h − λ_m| over the measured decay rate σ_m of mode m (the half-width of its half-power
// band, rad/s), the poles as the fit uses them (window decay included).
double poleDistance(const StageInputs& data, double frequencyH, double dampingH, double frequencyM,
                    double dampingM) {
  const Pole h = Pole::windowed(frequencyH, dampingH, data.spectra.windowDecay);
  const Pole m = Pole::windowed(frequencyM, dampingM, data.spectra.windowDecay);
  if (!(m.sigma > 0)) return HUGE_VAL;
  return std::abs(h.lambda() - m.lambda()) / m.sigma;
}

namespace {

// How far mode `column`'s own response stands above what cannot be told from a mode: its power
// summed over the rows, at the better of the two lines around its damped natural frequency,
// over the records' summed noise floor there (overNoise) and over the summed power of the
// fit's residual spectra there (overResidual, when residuals are given). Infinite where
// nothing is known to compare with.
struct ResponseMargin {
  double overNoise = HUGE_VAL;
  double overResidual = HUGE_VAL;
};

ResponseMargin responseMargin(const StageInputs& data, double frequency, double damping,
                              const Matrix& shapeRe, const Matrix& shapeIm, int column, int rows,
                              const ModalFit* residuals) {
  const std::vector<double>& noise = data.model.lineNoise;
  const Pole pole = Pole::measured(frequency, damping, data.spectra);
  const double position = pole.omega / (twoPi * data.spectra.frequencyStep);
  ResponseMargin margin;
  double bestNoise = -1, bestResidual = -1;
  for (const double at : {std::floor(position), std::floor(position) + 1}) {
    if (!(at >= 1 && at < static_cast<double>(data.spectra.lineCount))) continue;
    const int line = static_cast<int>(at);
    const double omega = twoPi * line * data.spectra.frequencyStep;
    std::complex<double> below, above;
    pole.quotientTerms(omega, below, above);
    double power = 0, residual = 0;
    for (int row = 0; row < rows; ++row) {
      const std::complex<double> q(shapeRe[row][column], shapeIm[row][column]);
      const double weight = recordWeight(data, row);
      power += weight * std::norm(q * below + std::conj(q) * above);
      if (residuals != nullptr)
        residual += weight * std::norm(std::complex<double>(residuals->residualRe[row][line],
                                                            residuals->residualIm[row][line]));
    }
    if (line < static_cast<int>(noise.size()) && noise[line] > 0)
      bestNoise = std::max(bestNoise, power / noise[line]);
    if (residual > 0) bestResidual = std::max(bestResidual, power / residual);
  }
  if (bestNoise >= 0) margin.overNoise = bestNoise;
  if (bestResidual >= 0) margin.overResidual = bestResidual;
  return margin;
}

// The power of mode `column`'s response over its half-power band (lines within 2·ζ·f of its
// frequency, at least two lines either side), summed over the rows, over that of the half
// spectra's estimation error there (Spectra::errorVariance) or, where larger, of the residual
// spectra of fit (the fit the shapes come from, when given); infinite without a known error.
double overEstimateError(const StageInputs& data, double frequency, double damping,
                         const Matrix& shapeRe, const Matrix& shapeIm, int column, int rows,
                         const ModalFit* fit) {
  const Spectra& spectra = data.spectra;
  if (spectra.errorVariance.rows() < rows || spectra.errorVariance.cols() < spectra.lineCount)
    return HUGE_VAL;
  const Pole pole = Pole::measured(frequency, damping, spectra);
  const double reach = std::max(2 * damping * frequency, 2 * spectra.frequencyStep);
  double response = 0, error = 0, misfit = 0;
  for (const int line : data.band.selectedLines()) {
    if (line < 1 || line >= spectra.lineCount ||
        std::fabs(line * spectra.frequencyStep - frequency) > reach)
      continue;
    std::complex<double> below, above;
    pole.quotientTerms(twoPi * line * spectra.frequencyStep, below, above);
    for (int row = 0; row < rows; ++row) {
      const std::complex<double> q(shapeRe[row][column], shapeIm[row][column]);
      response += std::norm(q * below + std::conj(q) * above);
      if (fit != nullptr)
        misfit += fit->residualRe[row][line] * fit->residualRe[row][line] +
                  fit->residualIm[row][line] * fit->residualIm[row][line];
      error += spectra.errorVariance[row][line];
    }
  }
  // A mode must stand above the fit's own misfit there too, where that exceeds the error: a
  // mode between two close ones that the fit leaves poorly followed takes up their misfit.
  error = std::max(error, misfit);
  return error > 0 ? response / error : HUGE_VAL;
}

// What the fit gains from mode h over its half-power band (lines within 2·ζ·f, at least two
// either side): the residual spectra's power weighed by the half spectra's error variance
// (Spectra::errorVariance), with the list refitted without h, less that of the fit with it
// (`with`; the list refitted when null), per two unknowns of every row (a constant's real and
// imaginary part). A copy of a stronger mode gains the fit about nothing its neighbour does
// not give it as well; a mode of its own gains many times the error. −1 when a fit fails.
double refitGain(const StageInputs& data, const Modes& modes, int h, const ModalFit* with) {
  const Spectra& spectra = data.spectra;
  const int rows = data.rowCount();
  ModalFit without, refitted;
  if (!allocFitArrays(without, spectra, data.inputCount()) ||
      !allocParticipation(without, data.inputCount()))
    return -1;
  HeadlessUi quiet(nullptr);
  if (with == nullptr) {
    if (!allocFitArrays(refitted, spectra, data.inputCount()) ||
        !allocParticipation(refitted, data.inputCount()) ||
        !fitShapes(data, modes.modeCount, modes.modeFrequency.data(), modes.modeDamping.data(),
                   refitted, currentShapes(refitted), quiet))
      return -1;
    with = &refitted;
  }
  std::vector<double> frequencies, dampings;
  for (int m = 0; m < modes.modeCount; ++m)
    if (m != h) {
      frequencies.push_back(modes.modeFrequency[m]);
      dampings.push_back(modes.modeDamping[m]);
    }
  if (!fitShapes(data, static_cast<int>(frequencies.size()), frequencies.data(), dampings.data(),
                 without, currentShapes(without), quiet))
    return -1;
  const double frequency = modes.modeFrequency[h], damping = modes.modeDamping[h];
  const double reach = std::max(2 * damping * frequency, 2 * spectra.frequencyStep);
  double gain = 0;
  for (const int line : data.band.selectedLines()) {
    if (line < 1 || line >= spectra.lineCount ||
        std::fabs(line * spectra.frequencyStep - frequency) > reach)
      continue;
    for (int row = 0; row < rows; ++row) {
      const double variance = spectra.errorVariance[row][line];
      if (!(variance > 0)) continue;
      gain += (std::norm(std::complex<double>(without.residualRe[row][line],
                                              without.residualIm[row][line])) -
               std::norm(std::complex<double>(with->residualRe[row][line],
                                              with->residualIm[row][line]))) /
              variance;
    }
  }
  return gain / (2.0 * rows);
}

}  // namespace

// The amplitude share of the measured spectra that mode h makes, together with the modes on
// nearly its pole (nearer than one half-width of either), at the better of the two lines
// around its damped natural frequency, every row's power weighed as in the noise floor's sums.
// Infinite where nothing is measured there.
double peakShare(const StageInputs& data, const Modes& modes, const Matrix& shapeRe,
                 const Matrix& shapeIm, int h, int rows) {
  const double* frequencies = modes.modeFrequency.data();
  const double* dampings = modes.modeDamping.data();
  std::vector<int> group;
  for (int m = 0; m < modes.modeCount; ++m)
    if (m == h ||
        poleDistance(data, frequencies[h], dampings[h], frequencies[m], dampings[m]) < 1 ||
        poleDistance(data, frequencies[m], dampings[m], frequencies[h], dampings[h]) < 1)
      group.push_back(m);
  std::vector<Pole> poles;
  for (const int m : group)
    poles.push_back(Pole::measured(frequencies[m], dampings[m], data.spectra));
  const double position = Pole::measured(frequencies[h], dampings[h], data.spectra).omega /
                          (twoPi * data.spectra.frequencyStep);
  double best = -1;
  std::vector<std::complex<double>> below(group.size()), above(group.size());
  for (const double at : {std::floor(position), std::floor(position) + 1}) {
    if (!(at >= 1 && at < static_cast<double>(data.spectra.lineCount))) continue;
    const int line = static_cast<int>(at);
    const double omega = twoPi * line * data.spectra.frequencyStep;
    for (size_t g = 0; g < group.size(); ++g) poles[g].quotientTerms(omega, below[g], above[g]);
    double power = 0, measured = 0;
    for (int row = 0; row < rows; ++row) {
      std::complex<double> response;
      for (size_t g = 0; g < group.size(); ++g) {
        const std::complex<double> q(shapeRe[row][group[g]], shapeIm[row][group[g]]);
        response += q * below[g] + std::conj(q) * above[g];
      }
      const double weight = recordWeight(data, row);
      power += weight * std::norm(response);
      measured += weight * std::norm(std::complex<double>(data.spectra.frfRe[row][line],
                                                          data.spectra.frfIm[row][line]));
    }
    if (measured > 0) best = std::max(best, std::sqrt(power / measured));
  }
  return best >= 0 ? best : HUGE_VAL;
}

namespace {

// The MAC |Σ ψ_h·conj ψ_m|²/(Σ|ψ_h|²·Σ|ψ_m|²) of shape columns h and m over the given rows; 0
// for a zero shape.
double shapeMac(const Matrix& shapeRe, const Matrix& shapeIm, int rows, int h, int m) {
  double crossRe = 0, crossIm = 0, normH = 0, normM = 0;
  for (int row = 0; row < rows; ++row) {
    const double hr = shapeRe[row][h], hi = shapeIm[row][h];
    const double mr = shapeRe[row][m], mi = shapeIm[row][m];
    crossRe += hr * mr + hi * mi;
    crossIm += hi * mr - hr * mi;
    normH += hr * hr + hi * hi;
    normM += mr * mr + mi * mi;
  }
  if (normH == 0 || normM == 0) return 0;
  return (crossRe * crossRe + crossIm * crossIm) / (normH * normM);
}

// Shape correlation (the root of the MAC) of columns h and m over the given rows times the
// pole correlation; a zero shape correlates with nothing.
double pwmac(const StageInputs& data, const double* frequencies, const double* dampings,
             const Matrix& shapeRe, const Matrix& shapeIm, int rows, int h, int m) {
  const double mac = shapeMac(shapeRe, shapeIm, rows, h, m);
  if (mac == 0) return 0;
  return std::sqrt(mac) * poleCorrelation(frequencies[h], dampings[h], frequencies[m],
                                          dampings[m], data.spectra.sampleRate);
}

// Deletes mode `mode` of the list with its shape column in all rows (the later columns move
// down one place; the residual column stays).
void deleteMode(Modes& modes, Matrix& shapeRe, Matrix& shapeIm, int rows, int mode) {
  for (int k = mode; k + 1 < modes.modeCount; ++k)
    for (int row = 0; row < rows; ++row) {
      shapeRe[row][k] = shapeRe[row][k + 1];
      shapeIm[row][k] = shapeIm[row][k + 1];
    }
  modes.erase(mode);
}

}  // namespace

double poleCorrelation(double frequency1, double damping1, double frequency2, double damping2,
                       double sampleRate) {
  // The mode's own pole, without the window: e^(−σ·t)·e^(j(ω·t + φ)) at t = i/fs.
  auto sample = [sampleRate](double frequency, double damping, int i, double& re, double& im) {
    const Pole pole = Pole::ofMode(frequency, damping);
    const double phase = std::atan2(damping, std::sqrt(1.0 - damping * damping));
    const double decay = std::exp(-pole.sigma * i / sampleRate);
    const double angle = pole.omega * i / sampleRate + phase;
    re = decay * std::cos(angle);
    im = decay * std::sin(angle);
  };
  double crossRe = 0, crossIm = 0, norm1 = 0, norm2 = 0;
  for (int i = 0; i < correlationSamples; ++i) {
    double re1, im1, re2, im2;
    sample(frequency1, damping1, i, re1, im1);
    sample(frequency2, damping2, i, re2, im2);
    crossRe += re1 * re2 + im1 * im2;
    crossIm += im1 * re2 - re1 * im2;
    norm1 += re1 * re1 + im1 * im1;
    norm2 += re2 * re2 + im2 * im2;
  }
  return (crossRe * crossRe + crossIm * crossIm) / (norm1 * norm2);
}

namespace {

// The questions of the reasons, in the order the screening asks them: the first Yes deletes the
// mode, a No passes to the next reason that holds.
struct ReasonQuestion {
  ScreeningReason reason;
  const char* english;
  const char* chinese;
  std::string (*text)(const char* format, const Settings& settings, const ModeVerdict& v);
};

constexpr ReasonQuestion reasonQuestions[] = {
    {ScreeningReason::weakEnergy,
     "The mode whose frequency is %.2fHz  wiil be deleted for energy 1/%e less than 1/%e?",
     "模态频率为 %.2fHz  的模态因能量为1/%e 小于1/%e将被删去?",
     [](const char* format, const Settings& settings, const ModeVerdict& v) {
       return formatText(format, v.frequency, 1.0 / v.energy, settings.energyThreshold);
     }},
    {ScreeningReason::belowNoise,
     "The mode whose frequency is %.2fHz will be deleted for its response %.2f times the noise "
     "less than %.2f?",
     "模态频率为 %.2fHz 的模态因响应为噪声的 %.2f 倍, 小于 %.2f, 将被删去?",
     [](const char* format, const Settings& settings, const ModeVerdict& v) {
       return formatText(format, v.frequency, v.overNoise, settings.noiseFloorFactor);
     }},
    {ScreeningReason::belowResidual,
     "The mode whose frequency is %.2fHz will be deleted for its response %.2f times the fitting "
     "residual less than 1?",
     "模态频率为 %.2fHz 的模态因响应为拟合残差的 %.2f 倍, 小于 1, 将被删去?",
     [](const char* format, const Settings&, const ModeVerdict& v) {
       return formatText(format, v.frequency, v.overResidual);
     }},
    {ScreeningReason::inEstimateError,
     "The mode whose frequency is %.2fHz will be deleted for its response %.2f of the measured "
     "half spectra at its peak (where their estimation error is known: of that error over its "
     "half-power band) less than %.2f?",
     "模态频率为 %.2fHz 的模态因其峰值处响应为实测半谱的 %.2f (已知估计误差时: 为其半功率带内估计误差的倍数), "
     "小于 %.2f, 将被删去?",
     [](const char* format, const Settings& settings, const ModeVerdict& v) {
       return std::isfinite(v.overError)
                  ? formatText(format, v.frequency, v.overError, settings.omaErrorFloor)
                  : formatText(format, v.frequency, v.peakShare, settings.omaPeakShare);
     }},
    {ScreeningReason::pwmacPartner,
     "the mode whose frequency is %.2fHz is regarded as the some mode with mode whose frequency "
     "is %.2fHz for pwMAC=%.2f > %.2f,  will be deleted?",
     "模态频率为 %.2fHz 的模态和模态频率为 %.2fHz的模态 因 pwMAC=%.2f > %.2f "
     "被认为是同一模态将被删去?",
     [](const char* format, const Settings& settings, const ModeVerdict& v) {
       return formatText(format, v.frequency, v.partnerFrequency, v.partnerPwmac,
                         settings.pwmacThreshold);
     }},
    {ScreeningReason::sharedPole,
     "The mode whose frequency is %.2fHz lies on the pole of the mode whose frequency is %.2fHz "
     "(%.2f of its half-power width < %.2f) and will be deleted?",
     "模态频率为 %.2fHz 的模态与模态频率为 %.2fHz 的模态极点重合 (距离为其半功率"
     "带宽的 %.2f 倍, 小于 %.2f), 将被删去?",
     [](const char* format, const Settings&, const ModeVerdict& v) {
       return formatText(format, v.frequency, v.sharerFrequency, v.sharedDistance, v.overlapLimit);
     }},
    {ScreeningReason::overdamped,
     "The mode whose frequency is %.2fHz for damping  %.3f%%  > permitted max damping %.3f%% "
     "will be deleted?",
     "模态频率为 %.2fHz 的模态阻尼为 %.3f%%  > 允许最大阻尼 %.3f%% 将被删去?",
     [](const char* format, const Settings& settings, const ModeVerdict& v) {
       return formatText(format, v.frequency, 100.0 * v.damping, 100.0 * settings.maxDamping);
     }},
    {ScreeningReason::undamped,
     "The mode whose frequency is %.2fHz does not decay (damping 0) and will be deleted?",
     "模态频率为 %.2fHz 的模态不衰减 (阻尼为 0), 将被删去?",
     [](const char* format, const Settings&, const ModeVerdict& v) {
       return formatText(format, v.frequency);
     }},
    {ScreeningReason::leastEnergy,
     "The mode whose frequency is %.2fHz for energy  1/%e is least will be deleted?",
     "模态频率为 %.2fHz  的模态因能量为1/%e 为最小 将被删去?",
     [](const char* format, const Settings&, const ModeVerdict& v) {
       return formatText(format, v.frequency, 1.0 / v.energy);
     }},
};
static_assert(std::size(reasonQuestions) == screeningReasonCount);

// modeEnergy of every mode, normalised (see screenModes); false when every energy is zero and
// the energies say nothing.
bool setModalEnergies(const StageInputs& data, Modes& modes, const Matrix& shapeRe,
                      const Matrix& shapeIm) {
  const int n = modes.modeCount;
  const int points = data.spectra.pointCount;
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    modes.modeEnergy[i] = modalEnergy(data, modes.modeFrequency[i], modes.modeDamping[i], shapeRe,
                                      shapeIm, i, points);
    if (modes.modeEnergy[i] > largest) largest = modes.modeEnergy[i];
  }
  // With every shape of input 0 zero the energies carry no information.
  if (!(largest > 0)) return false;
  double reference = largest;
  if (data.settings.energyReferenceMeasured != 0) {
    const double measured = measuredEnergy(data, points);
    if (measured > 0) reference = std::min(largest, measured);
  }
  for (int i = 0; i < n; ++i) modes.modeEnergy[i] /= reference;
  return true;
}

// Whether the mode of the verdict goes: unasked without interaction or outside the band, else on
// the first Yes to the questions of its reasons.
bool deletionConfirmed(const StageInputs& data, const RunFlags& flags, const ModeVerdict& verdict,
                       AnalysisUi& ui) {
  if (flags.permitInteraction == 0 || !verdict.inBand) return true;
  for (const ReasonQuestion& question : reasonQuestions)
    if (verdict.holds(question.reason) &&
        ui.askYesNoToAll(screeningQuestion(data, question.reason, verdict),
                         questionKind::deleteMode + static_cast<int>(question.reason)))
      return true;
  return false;
}

// While more modes remain than the band carries, the least energetic go (not in the OMA way
// with several inputs), each asked with permitInteraction; a No passes to the next weakest.
void deleteLeastEnergetic(const StageInputs& data, const RunFlags& flags, Modes& modes,
                          Matrix& shapeRe, Matrix& shapeIm, int rows, AnalysisUi& ui) {
  const int& n = modes.modeCount;
  const int carried = data.band.selectedLineCount() * 100 / 512;
  std::array<int, maxModes> order{};
  for (int rank = 0; rank < n;) {
    if (n <= carried && n <= maxCarriedModes) break;
    if (data.spectra.omaWay != 0 && data.inputCount() != 1) break;
    sortIndices(modes.modeEnergy.data(), n, order.data(), false);
    ModeVerdict verdict;
    verdict.mode = order[rank];
    verdict.frequency = modes.modeFrequency[verdict.mode];
    verdict.damping = modes.modeDamping[verdict.mode];
    verdict.energy = modes.modeEnergy[verdict.mode];
    verdict.reasons[static_cast<int>(ScreeningReason::leastEnergy)] = true;
    if (!deletionConfirmed(data, flags, verdict, ui)) {
      ++rank;
      continue;
    }
    deleteMode(modes, shapeRe, shapeIm, rows, verdict.mode);
  }
}

}  // namespace

std::string screeningQuestion(const StageInputs& data, ScreeningReason reason,
                              const ModeVerdict& verdict) {
  for (const ReasonQuestion& question : reasonQuestions)
    if (question.reason == reason)
      return question.text(data.text(question.english, question.chinese), data.settings, verdict);
  return {};
}

ScreeningContext screeningContext(const StageInputs& data, const Modes& modes,
                                  const Matrix& shapeRe, const Matrix& shapeIm,
                                  const ModalFit* residuals, bool energiesKnown) {
  ScreeningContext context{data, nullptr, false, 0, {}, 0, nullptr};
  if (!upperResidualPolesOf(data).empty()) context.upperTop = fittedTopFrequency(data);
  // The half spectra of the OMA way carry an estimation error that grows with the modes' own
  // response, so their residual near a mode is no measure of what a mode cannot explain.
  context.residuals = data.spectra.omaWay == 0 ? residuals : nullptr;
  context.halfSpectraFit = data.spectra.halfSpectra() ? residuals : nullptr;
  context.energiesKnown = energiesKnown;
  context.overlapLimit =
      data.spectra.halfSpectra() ? data.settings.omaPoleOverlap : data.settings.poleOverlap;
  // Judged on the list as fitted, before any mode goes: the modes that share a peak hold it
  // together until the list is fitted again.
  if (data.spectra.halfSpectra() && data.settings.omaPeakShare > 0)
    for (int i = 0; i < modes.modeCount; ++i)
      context.peakShares.push_back(peakShare(data, modes, shapeRe, shapeIm, i, data.rowCount()));
  return context;
}

ModeVerdict judgeMode(const ScreeningContext& context, const Modes& modes, const Matrix& shapeRe,
                      const Matrix& shapeIm, int h) {
  const StageInputs& data = context.data;
  const Settings& settings = data.settings;
  const int n = modes.modeCount;
  const int rows = data.rowCount();
  const double* frequencies = modes.modeFrequency.data();
  const double* dampings = modes.modeDamping.data();
  const double* energy = modes.modeEnergy.data();
  ModeVerdict v;
  v.mode = h;
  v.frequency = frequencies[h];
  v.damping = dampings[h];
  v.energy = energy[h];
  v.overlapLimit = context.overlapLimit;
  auto set = [&v](ScreeningReason reason, bool holds) {
    v.reasons[static_cast<int>(reason)] = holds;
  };

  // A weaker copy of a neighbour: the first stronger mode whose pwMAC exceeds the threshold,
  // within partnerLines lines or, with partnerHalfPower, nearer than the sum of the two
  // half-power half-widths (ζ·f):
  // two broad modes of one shape whose half-power bands overlap make one peak of that shape,
  // whose constants the fit shares between them however many lines apart their frequencies lie.
  for (int m = 0; m < n && v.partner < 0; ++m) {
    const double lines = partnerLines * data.spectra.frequencyStep;
    const double reach =
        settings.partnerHalfPower != 0
            ? std::max(lines, frequencies[h] * dampings[h] + frequencies[m] * dampings[m])
            : lines;
    if (m == h || !(std::fabs(frequencies[h] - frequencies[m]) < reach) ||
        !(energy[h] < energy[m]))
      continue;
    const double value = pwmac(data, frequencies, dampings, shapeRe, shapeIm, rows, h, m);
    v.highestPwmac = std::max(v.highestPwmac, value);
    if (value > settings.pwmacThreshold) {
      v.partner = m;
      v.partnerFrequency = frequencies[m];
      v.partnerPwmac = value;
    }
  }
  // A stronger mode on nearly the same pole: the fit cannot tell two such modes apart, and
  // their constants grow and cancel to follow what one mode leaves, so that the two shapes
  // are nearly one. Of FRFs, two close modes whose fitted shapes differ (MAC at most
  // poleOverlapMac) are two modes, however close their poles.
  const double distinctMac = data.spectra.halfSpectra() ? 0.0 : settings.poleOverlapMac;
  for (int m = 0; m < n && v.sharer < 0 && context.overlapLimit > 0; ++m) {
    if (m == h || !(energy[h] < energy[m])) continue;
    const double distance =
        poleDistance(data, frequencies[h], dampings[h], frequencies[m], dampings[m]);
    // A pole no nearer than one already seen can be neither the sharer nor the margin's.
    if (!(distance < v.nearestShared) ||
        (distinctMac > 0 && shapeMac(shapeRe, shapeIm, rows, h, m) <= distinctMac))
      continue;
    v.nearestShared = distance;
    if (distance < context.overlapLimit) {
      v.sharer = m;
      v.sharerFrequency = frequencies[m];
      v.sharedDistance = distance;
    }
  }
  // A line outside the spectrum lies outside the band.
  const double line = std::trunc(frequencies[h] / data.spectra.frequencyStep);
  v.inBand = line >= 0 && line < data.spectra.lineCount &&
             data.band.lineSelected(static_cast<long long>(line));
  // Where the fit follows the modes above the band with poles of its own, a mode is told from
  // them only when the band holds its peak and a quarter of its half-power half-width (ζ·f)
  // above it; nearer the band's top it is one of them as much as a mode of the band.
  if (v.inBand && context.upperTop > 0 &&
      frequencies[h] * (1 + dampings[h] / 4) > context.upperTop)
    v.inBand = false;
  if (settings.noiseFloorFactor > 0) {
    const ResponseMargin margin = responseMargin(data, frequencies[h], dampings[h], shapeRe,
                                                 shapeIm, h, rows, context.residuals);
    v.overNoise = margin.overNoise;
    v.overResidual = margin.overResidual;
  }
  if (!context.peakShares.empty()) v.peakShare = context.peakShares[h];
  if (data.spectra.halfSpectra())
    v.overError = overEstimateError(data, frequencies[h], dampings[h], shapeRe, shapeIm, h, rows,
                                    context.halfSpectraFit);

  set(ScreeningReason::weakEnergy,
      context.energiesKnown && energy[h] < 1.0 / settings.energyThreshold);
  // Below the noise, or explaining less at its own peak than the fit leaves unexplained.
  set(ScreeningReason::belowNoise, v.overNoise < settings.noiseFloorFactor);
  set(ScreeningReason::belowResidual, v.overResidual < 1);
  // A half spectrum's estimation error grows with the spectrum itself: a mode that makes
  // only a small share of the measured peak it sits in cannot be told from that error.
  // Where that error is known (the half spectra's spread over batches of the record), the mode
  // is measured against it instead: over its half-power band, where a broad mode beside strong
  // ones makes a small share of their peak and yet stands far above the error.
  set(ScreeningReason::inEstimateError,
      std::isfinite(v.overError)
          ? v.overError < settings.omaErrorFloor
          : !context.peakShares.empty() && context.peakShares[h] < settings.omaPeakShare);
  set(ScreeningReason::pwmacPartner, v.partner >= 0);
  set(ScreeningReason::sharedPole, v.sharer >= 0);
  set(ScreeningReason::overdamped, dampings[h] > settings.maxDamping);
  // A mode that does not decay of its own (the refinement took its decay to 0, where it
  // stops, leaving at most the window's) is no mode of a structure: of FRFs the fit following
  // the noise, of a half spectrum the estimate's error.
  set(ScreeningReason::undamped, !(dampings[h] > 0));
  return v;
}

bool screenModes(const StageInputs& data, const RunFlags& flags, Modes& modes, Matrix& shapeRe,
                 Matrix& shapeIm, AnalysisUi& ui, const ModalFit* residuals) {
  if (modes.modeCount <= 0) return false;
  // The mode arrays hold maxModes entries.
  modes.modeCount = std::min(modes.modeCount, maxModes);
  const int before = modes.modeCount;
  const int rows = data.rowCount();
  const bool energiesKnown = setModalEnergies(data, modes, shapeRe, shapeIm);
  const ScreeningContext context =
      screeningContext(data, modes, shapeRe, shapeIm, residuals, energiesKnown);
  // The frequencies of the modes that kept their place against a weaker copy deleted in this
  // pass. Their fitted shapes still hold the share the copy's cancelling constants took, so a
  // mode judged a copy only by shape and pole with such a mode on either side waits for the
  // list's next fit, which the deletion brings about: two close modes of different shapes
  // beside two copies are otherwise judged on the copies' blend and one of them goes too.
  std::vector<double> keptAgainstCopy;
  auto keptOne = [&keptAgainstCopy](double frequency) {
    return std::find(keptAgainstCopy.begin(), keptAgainstCopy.end(), frequency) !=
           keptAgainstCopy.end();
  };
  for (int h = modes.modeCount - 1; h >= 0 && modes.modeCount > 1; --h) {
    const ModeVerdict verdict = judgeMode(context, modes, shapeRe, shapeIm, h);
    if (!verdict.deletes()) continue;
    bool onlyACopy = verdict.inBand;
    for (int k = 0; k < screeningReasonCount; ++k)
      if (verdict.reasons[k] && k != static_cast<int>(ScreeningReason::pwmacPartner) &&
          k != static_cast<int>(ScreeningReason::sharedPole))
        onlyACopy = false;
    const double stronger =
        verdict.partner >= 0 ? verdict.partnerFrequency : verdict.sharerFrequency;
    if (onlyACopy && data.settings.copiesOnePerFit != 0 &&
        (keptOne(stronger) || keptOne(verdict.frequency)))
      continue;
    // Of half spectra whose error is known, a mode near a stronger one's pole (and of another
    // shape) stays when the fit needs it: refitted without it, the misfit over its band grows
    // by omaOverlapGain times the error per unknown it had.
    if (onlyACopy && verdict.partner < 0 && data.spectra.halfSpectra() &&
        data.settings.omaOverlapGain > 0 && residuals != nullptr &&
        data.spectra.errorVariance.rows() >= rows &&
        data.spectra.errorVariance.cols() >= data.spectra.lineCount &&
        refitGain(data, modes, h, modes.modeCount == before ? residuals : nullptr) >=
            data.settings.omaOverlapGain)
      continue;
    if (!deletionConfirmed(data, flags, verdict, ui)) continue;
    deleteMode(modes, shapeRe, shapeIm, rows, h);
    if (onlyACopy) keptAgainstCopy.push_back(stronger);
  }
  if (energiesKnown) deleteLeastEnergetic(data, flags, modes, shapeRe, shapeIm, rows, ui);
  return modes.modeCount < before;
}

}  // namespace zor
