#pragma once
// The modal model every stage and view shares: a mode's pole as the records show it, the
// pole's terms in a spectrum, and the record synthesized from the modes, their modal constants
// and the residual terms.
//
// A mode of f Hz and damping ratio ζ has the pole λ = −σ + jω_r with ω_r = 2π·f·√(1 − ζ²)
// and σ = 2π·f·ζ; in records under an exponential window of decay β0 the decay is
// σ = 2π·f·ζ + β0. In a spectrum at ω (rad/s) the pole and its conjugate give
// 1/(jω − λ) = 1/(σ + j(ω − ω_r)) and 1/(jω − conj λ) = 1/(σ + j(ω + ω_r)).
//
// An FRF is the continuous system's response. The OMA way's half spectra are transforms of
// sampled correlations, whose spectrum repeats every sampling rate fs: the pole comes with its
// images λ ± j·2πk·fs, and
//   Σ_k 1/(jω − λ + j·2πk·fs) = h·coth(h·(jω − λ)),  h = 1/(2·fs).
// Near the Nyquist frequency the image of the conjugate pole, at fs − f_r, lies just above the
// band, where no residual term follows it.
//
// The model of record row (input i, point t) at line K ≥ 1 (ω = 2π·K·frequencyStep):
//   Ĥ(K) = Σ_r [Q_r/(jω − λ_r) + conj(Q_r)/(jω − conj λ_r)] + b + j·a/K [+ e·g(K)]
// with Q_r the modal constant of mode r (shapeRe + j·shapeIm in column r of the row), the
// residual terms b and a in column modeCount (real and imaginary part) and, when the fit has
// it, the third residual term e·g(K) of the response kind (ThirdResidual) in column
// modeCount + 1, then the terms of the fixed poles above the band (upperResidualPolesOf), each
// like a mode's with its own constant, in columns modeCount + 2 ….

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "core/spectra.h"
#include "numerics/matrix.h"

namespace zor {

inline constexpr double twoPiRadians = 2.0 * std::numbers::pi;

// h = 1/(2·fs) for half spectra, 0 (no images) for FRFs.
inline double poleImageHalfPeriod(const Spectra& spectra) {
  return spectra.halfSpectra() && spectra.sampleRate > 0 ? 0.5 / spectra.sampleRate : 0.0;
}

// 1/(σ + j·offset) with its images, offset = ω − ω_r (or ω + ω_r for the conjugate pole):
// h·coth(y) = h·(1 + w)/(1 − w) with y = h·(σ + j·offset) and w = e^(−2y); without images the
// complex quotient itself.
inline std::complex<double> poleTerm(double sigma, double offset, double halfPeriod) {
  if (halfPeriod > 0) {
    const std::complex<double> w =
        std::polar(std::exp(-2 * halfPeriod * sigma), -2 * halfPeriod * offset);
    return halfPeriod * (1.0 + w) / (1.0 - w);
  }
  return 1.0 / std::complex<double>(sigma, offset);
}

// 1/(σ + j·offset)² with its images, minus the derivative of poleTerm by σ:
// h²/sinh²(y) = 4h²·w/(1 − w)².
inline std::complex<double> squaredPoleTerm(double sigma, double offset, double halfPeriod) {
  if (halfPeriod > 0) {
    const std::complex<double> w =
        std::polar(std::exp(-2 * halfPeriod * sigma), -2 * halfPeriod * offset);
    const std::complex<double> gap = 1.0 - w;
    return 4 * halfPeriod * halfPeriod * w / (gap * gap);
  }
  const std::complex<double> inverse = 1.0 / std::complex<double>(sigma, offset);
  return inverse * inverse;
}

// A pole λ = −sigma + j·omega, with the sampling images of half spectra when halfPeriod > 0.
struct Pole {
  double sigma = 0;       // decay rate, 1/s
  double omega = 0;       // damped natural frequency, rad/s
  double halfPeriod = 0;  // poleImageHalfPeriod, 0 without images

  // The mode's own pole: σ = 2π·f·ζ, ω = 2π·f·√(1 − ζ²), no window, no images.
  static Pole ofMode(double frequency, double damping) {
    return {twoPiRadians * frequency * damping,
            twoPiRadians * frequency * std::sqrt(1.0 - damping * damping)};
  }
  // The pole as records under an exponential window of decay windowDecay (1/s) show it:
  // σ = 2π·f·ζ + windowDecay.
  static Pole windowed(double frequency, double damping, double windowDecay,
                       double halfPeriod = 0) {
    return {twoPiRadians * frequency * damping + windowDecay,
            twoPiRadians * frequency * std::sqrt(1.0 - damping * damping), halfPeriod};
  }
  // The pole as the spectra show it: their window's decay and, for half spectra, the images.
  static Pole measured(double frequency, double damping, const Spectra& spectra) {
    return windowed(frequency, damping, spectra.windowDecay, poleImageHalfPeriod(spectra));
  }

  std::complex<double> lambda() const { return {-sigma, omega}; }
  // |λ| = √(ω² + σ²), the undamped natural frequency in rad/s.
  double naturalOmega() const { return std::sqrt(omega * omega + sigma * sigma); }
  // The mode of this pole: f = |λ|/2π (Hz) and ζ = σ/|λ|.
  double frequency() const { return naturalOmega() / twoPiRadians; }
  double dampingRatio() const { return sigma / naturalOmega(); }

  // The fit's pair 1/(jω − λ) and 1/(jω − conj λ) at `at` rad/s: for FRFs as
  // (σ, −(ω ∓ ω_r))/(σ² + (ω ∓ ω_r)²), the form every term of the shape fit, its residual
  // spectra and the synthesis of records takes.
  void terms(double at, std::complex<double>& below, std::complex<double>& above) const {
    if (halfPeriod > 0) {
      below = poleTerm(sigma, at - omega, halfPeriod);
      above = poleTerm(sigma, at + omega, halfPeriod);
      return;
    }
    const double belowOffset = at - omega;
    const double aboveOffset = at + omega;
    const double s2 = sigma * sigma;
    const double d1 = 1.0 / (s2 + belowOffset * belowOffset);
    const double d2 = 1.0 / (s2 + aboveOffset * aboveOffset);
    below = std::complex<double>(sigma * d1, -belowOffset * d1);
    above = std::complex<double>(sigma * d2, -aboveOffset * d2);
  }
  // The same pair as complex quotients (poleTerm), as the screening's response tests and the
  // participation refit take it.
  void quotientTerms(double at, std::complex<double>& below, std::complex<double>& above) const {
    below = poleTerm(sigma, at - omega, halfPeriod);
    above = poleTerm(sigma, at + omega, halfPeriod);
  }
  // 1/(jω − λ)² and 1/(jω − conj λ)², the pair's derivatives by −σ (up to sign).
  void squaredTerms(double at, std::complex<double>& below, std::complex<double>& above) const {
    if (halfPeriod > 0) {
      below = squaredPoleTerm(sigma, at - omega, halfPeriod);
      above = squaredPoleTerm(sigma, at + omega, halfPeriod);
      return;
    }
    const std::complex<double> first = 1.0 / std::complex<double>(sigma, at - omega);
    const std::complex<double> second = 1.0 / std::complex<double>(sigma, at + omega);
    below = first * first;
    above = second * second;
  }
};

// The measured poles of n modes (Hz, fractions) in the spectra.
std::vector<Pole> measuredPoles(int n, const double* frequencies, const double* dampings,
                                const Spectra& spectra);

// The response kind's third residual term per unit coefficient at line K: g(K) = 1/K²
// (responseKind 0, displacement), j·K (1, velocity), K² (2, acceleration) on the fitted lines
// firstLine … lastLine; beyond them it keeps its value at the nearer end, so that a term that
// describes the modes outside the band stays bounded there.
struct ThirdResidual {
  int responseKind = 0;
  int firstLine = 1, lastLine = 1;
  std::complex<double> at(int line) const;
};

// The third term of a fit over the band (its selected lines within 1 … lineCount − 1); none
// without responseResidual, without such a line, or for half spectra: sums of decaying
// correlations, whose modes outside the band b and j·a/K already follow to first order.
std::optional<ThirdResidual> thirdResidualOf(const StageInputs& data);

// The fit's fixed poles above the band (the first settings.upperResidualPoles of them; none
// without a fitted line): at 3 %, 12 % and 35 % above the band's last fitted line, damped 3 %,
// 6 % and 12 %, so that together they follow a mode just above the band as well as the smooth
// sum of those far above it. Each comes with a complex constant Q per record:
// Q·1/(jω − λ) + conj(Q)·1/(jω − conj λ), in the record's columns n + 2 + k. They carry no
// sampling images, also in half spectra: there the band ends at the Nyquist frequency, where
// records taken through an anti-aliasing filter (band-limited) lack the images of the modes'
// poles that the model gives them, and these poles take up that misfit at the band's top
// (an imaged pole above the Nyquist frequency would be a pole inside the band).
// With freeUpperPole the first of them is the one the optimization moves, the fixed ones
// taking the places after it. Where the optimization placed them (data.upperPoles, when it
// holds as many as the fit has, for the same band), each is the pole Pole::measured gives for
// its frequency and damping instead.
std::vector<Pole> upperResidualPolesOf(const StageInputs& data);

// Half spectra whose estimation error is known (Spectra::errorVariance) and omaErrorWeight: per
// line (lineCount values) the factor u = 1/√v that the fit gives every row's measured value and
// model, v that error's variance summed over the rows, with its mean over the fitted lines
// scaled to 1; empty otherwise (every line weighs alike). The error grows with the spectrum:
// unweighed, the sums are those of the sharp peaks' lines, where the estimate's own error is
// largest, and a broad mode beside them is bent to gain there what that error holds anyway.
std::vector<double> errorLineScale(const StageInputs& data);
// Whether the first of the fit's poles above the band is one the optimization steps move
// (upperPolesFree), the fixed ones following it in the places after its own: with one input
// and the projected step, which fit its constants anew to every move, and with
// upperResidualPoles at least 1.
bool freeUpperPole(const StageInputs& data);

// The frequencies and dampings of the fit's poles above the band: the placed ones, or the
// fixed ones' (count 0 without such poles).
UpperPoles upperPoleValuesOf(const StageInputs& data);

// The frequency (Hz) of the band's last fitted line (selected, within 1 … lineCount − 1); 0
// without one.
double fittedTopFrequency(const StageInputs& data);

// rows[j][w] += x[j]·first[w] + y[j]·second[w] for j < count (at most synthesisRowBlock) and
// from ≤ w < to. Four rows share each load of first and second; every element still
// receives its terms one at a time and in call order, as a plain row-by-row loop would.
inline constexpr int synthesisRowBlock = 4;
void addScaledPairs(double* const* rows, int count, const double* x, const double* y,
                    const double* first, const double* second, int from, int to);

// The synthesis of records from a fit, a block of lines at a time: the modes' pole terms at
// the block's lines are computed once and serve every row.
class RecordSynthesis {
 public:
  static constexpr int blockLines = 32;

  // n modes with their measured poles; the fit's constants in shapeRe/shapeIm (columns
  // 0 … n − 1, the residual terms after them). third: the fit's third residual term, if any.
  // upper: the fit's poles above the band, whose constants follow in columns n + 2 ….
  RecordSynthesis(std::vector<Pole> poles, double frequencyStep, const Matrix& shapeRe,
                  const Matrix& shapeIm, std::optional<ThirdResidual> third,
                  std::vector<Pole> upper = {});

  // Takes lines first … first + count − 1 (count ≤ blockLines, first ≥ 1).
  void setLines(int first, int count);

  // The modes' part Σ_r of rows row0 … row0 + rowCount − 1 (rowCount ≤ synthesisRowBlock) at
  // the block's lines, added to re[j][k] and im[j][k] (k from 0), mode by mode in order.
  void addModes(int row0, int rowCount, double* const* re, double* const* im) const;

  // The whole model Ĥ of one row at the block's lines: the modes' part, then b + j·a/K, then
  // the third term and the poles above the band (residualTerms).
  void record(int row, double* re, double* im) const;

  // Adds the residual terms of one row at the block's lines (all but the modes' part).
  void addResidualTerms(int row, double* re, double* im) const;

  // The term of upper pole u with constant q at the block's line k.
  std::complex<double> upperTerm(int u, int k, std::complex<double> q) const {
    const size_t at = static_cast<size_t>(u) * blockLines + k;
    return q * upperBelow_[at] + std::conj(q) * upperAbove_[at];
  }
  int upperCount() const { return static_cast<int>(upper_.size()); }

  int modeCount() const { return static_cast<int>(poles_.size()); }
  int firstLine() const { return first_; }
  int lineCount() const { return count_; }
  const std::optional<ThirdResidual>& third() const { return third_; }

 private:
  std::vector<Pole> poles_;
  double frequencyStep_;
  const Matrix& shapeRe_;
  const Matrix& shapeIm_;
  std::optional<ThirdResidual> third_;
  std::vector<Pole> upper_;
  int first_ = 1, count_ = 0;
  // Per mode and line of the block: sums and differences of the pair of pole terms.
  std::vector<double> sumRe_, sumIm_, diffRe_, diffIm_;
  // Per pole above the band and line of the block: its pair of pole terms.
  std::vector<std::complex<double>> upperBelow_, upperAbove_;
};

// The model Ĥ of row (input·pointCount + point) at line ≥ 1, synthesized from a fit: the modal
// constants of modeCount modes at their poles (Hz, fractions) in columns 0 … modeCount − 1 of
// shapeRe/shapeIm, and the row's residual terms after them. Measured minus this is the
// residual spectrum the fit writes.
std::complex<double> modelValue(const StageInputs& data, int modeCount, const double* frequencies,
                                const double* dampings, const Matrix& shapeRe,
                                const Matrix& shapeIm, int row, int line);

}  // namespace zor
