/*
 * Simulates a modal test on a StructureModel and estimates its frequency response functions from
 * the simulated records. estimateLabFrfs fixes the sampling rate and block size, then runs either
 * the shaker or the hammer simulation. Both build force and response spectra from the same modal
 * pole terms, turn them into time signals, add noise, cut windowed blocks and pass the block
 * spectra to h1Row. ambientResponses shares the modal synthesis but returns the time series
 * themselves. Random numbers are drawn outside the threaded loops, so the order of the draws, not
 * the number of threads, decides the result for a given seed.
 */
#include "simulation/lab_records.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <thread>

#include "numerics/fft.h"
#include "platform/format.h"
#include "platform/text_output.h"
#include "simulation/normal_generator.h"

namespace zor {

namespace {

using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;
constexpr double kPi = std::numbers::pi;

// Longer transforms are split into two shorter passes by transformAnyLength.
constexpr int kLargestDirectLength = 65536;
// Checked in long long before the record length is narrowed to int, so the cast in estimateShakers
// cannot overflow.
constexpr long long kLargestRecord = 1LL << 30;
// Hammer: the trigger lies this fraction of a block after its start (at least 16 samples);
// the force window keeps kForceWindowSamples after it and tapers over kForceTaperSamples.
constexpr int kPretriggerDivisor = 128;
// With the trigger at sample 32 the force window is 1 up to sample 56, falls through 0.5 at sample
// 60 and is 0 from sample 64.
constexpr int kForceWindowSamples = 24;
constexpr int kForceTaperSamples = 8;
// The records are sampled at four times the band's top, so that the anti-alias roll-off
// lies above the band. Shakers drive up to kDriveTop times the band's top. Hammer pulse:
// Gaussian spectrum that falls to kPulseEdge of its level at the band's top, tapered by a
// half cosine from kTaperStart times the band's top to zero at half the sampling rate.
constexpr double kDriveTop = 1.05;
// Sets the Gaussian's width: 0.2 = exp(−x²/2) gives x = 1.794, so ω_c is about 0.557 of the band's
// top.
constexpr double kPulseEdge = 0.2;
// Half the sampling rate is twice the band's top here, so the taper begins at 0.625 of it and
// leaves the band itself untouched.
constexpr double kTaperStart = 1.25;
// The window makes the slowest mode decay to this fraction by the end of the block.
constexpr double kHammerEndLevel = 0.01;
constexpr int kMaxThreads = 8;

// Both pole factors of a mode at s = jω, such that the response of a point p to modal
// inputs u = Σ_j ψ(j)·F_j and v = Σ_j conj(ψ(j))·F_j is ψ(p)·u·first + conj(ψ(p))·v·second;
// they hold the mode's share of the acceleration's constant term (see modeResponse).
struct PoleFactors {
  Complex first, second;
};

// Per-mode values in the order of model.modes; index r means the same mode in all four arrays.
// Each mode is stored once, and its conjugate partner is formed where it is needed.
struct ModalTerms {
  std::vector<Complex> poles;                // λ_r
  std::vector<Complex> poleScale;            // λ_r^k/(2j·Im λ_r)
  std::vector<Complex> constant;             // k = 2: λ_r/(2j·Im λ_r), else 0
  std::vector<std::vector<Complex>> shapes;  // shapes[r][point]
};

// responseKind counts the time derivatives: 0 displacement, 1 velocity, 2 acceleration. Each pole
// needs a non-zero imaginary part, because the scale divides by it.
ModalTerms modalTerms(const StructureModel& model, int responseKind) {
  ModalTerms terms;
  for (const StructureMode& mode : model.modes) {
    const Complex pole = modePole(mode);
    const Complex base = 1.0 / Complex(0, 2 * pole.imag());
    Complex scale = base;
    for (int k = 0; k < responseKind; ++k) scale *= pole;
    terms.poles.push_back(pole);
    terms.poleScale.push_back(scale);
    // Differentiating twice leaves λ²/(s − λ) + λ = λ·s/(s − λ) for each pole, so with this
    // constant the acceleration vanishes at s = 0, as it must for a steady force.
    terms.constant.push_back(responseKind == 2 ? pole * base : Complex(0));
    std::vector<Complex> shape;
    for (int p = 0; p < model.pointCount; ++p) shape.push_back(complexShape(mode, p));
    terms.shapes.push_back(std::move(shape));
  }
  return terms;
}

// second at ω equals the conjugate of first at −ω. That symmetry makes the response spectrum that
// of a real signal, so callers need to compute the non-negative bins only. A pole on the imaginary
// axis at exactly jω would divide by zero.
PoleFactors poleFactors(const ModalTerms& terms, size_t r, double omega) {
  const Complex s(0, omega);
  const Complex pole = terms.poles[r];
  return {terms.poleScale[r] / (s - pole) + terms.constant[r],
          std::conj(terms.poleScale[r]) / (s - std::conj(pole)) + std::conj(terms.constant[r])};
}

// The real signal of n samples whose DFT has the bins half[0 … n/2] (and their conjugates).
std::vector<double> realSignal(const Spectrum& half, int n) {
  // n must be even. The inverse transform divides by n, so the bins are unnormalised DFT values.
  std::vector<double> re(static_cast<size_t>(n), 0.0), im(static_cast<size_t>(n), 0.0);
  for (int k = 0; k <= n / 2; ++k) {
    re[static_cast<size_t>(k)] = half[static_cast<size_t>(k)].real();
    im[static_cast<size_t>(k)] = half[static_cast<size_t>(k)].imag();
    // For n = 8, bins 1, 2, 3 are mirrored into 7, 6, 5, while 0 and 4 are their own partners. An
    // imaginary part in those two ends up in im, which is dropped.
    if (k > 0 && k < n / 2) {
      re[static_cast<size_t>(n - k)] = half[static_cast<size_t>(k)].real();
      im[static_cast<size_t>(n - k)] = -half[static_cast<size_t>(k)].imag();
    }
  }
  transformAnyLength(re, im, +1);
  return re;
}

double rootMeanSquare(const std::vector<double>& values) {
  double power = 0;
  for (const double value : values) power += value * value;
  return values.empty() ? 0 : std::sqrt(power / static_cast<double>(values.size()));
}

// The noise level is relative to the RMS of the whole record passed in, quiet stretches included.
// A fraction of zero draws nothing, so turning noise on or off also shifts whatever is drawn from
// the same generator afterwards.
void addNoise(std::vector<double>& values, double fraction, NormalGenerator& random) {
  if (fraction <= 0) return;
  const double scale = fraction * rootMeanSquare(values);
  for (double& value : values) value += scale * random.next();
}

// The spectrum, lines 0 … count − 1, of a block of window.size() samples from start, times
// window.
Spectrum blockSpectrum(const std::vector<double>& signal, size_t start,
                       const std::vector<double>& window, int count) {
  // The signal must hold start + window.size() samples, and count may not exceed the window's
  // length. The spectrum is not corrected for the window's gain, which is common to input and
  // output and cancels in h1Row.
  const size_t n = window.size();
  std::vector<double> re(n), im(n, 0.0);
  for (size_t t = 0; t < n; ++t) re[t] = signal[start + t] * window[t];
  transformAnyLength(re, im, -1);
  Spectrum lines(static_cast<size_t>(count));
  for (size_t k = 0; k < lines.size(); ++k) lines[k] = Complex(re[k], im[k]);
  return lines;
}

// Solves the small complex system a·x = b (n × n, row-major) with partial pivoting; false
// when a is singular to working precision.
bool solveSmall(std::vector<Complex> a, std::vector<Complex>& b, int n) {
  // a is a copy, since elimination destroys it; b is overwritten with the solution. After a return
  // of false b may be half eliminated and must not be used.
  double scale = 0;
  for (const Complex& value : a) scale = std::max(scale, std::abs(value));
  if (!(scale > 0)) return false;
  for (int k = 0; k < n; ++k) {
    int best = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::abs(a[static_cast<size_t>(i * n + k)]) > std::abs(a[static_cast<size_t>(best * n + k)])) best = i;
    }
    // The threshold is relative to the largest entry of the original matrix, so the units or level
    // of the forces do not affect what counts as singular.
    if (std::abs(a[static_cast<size_t>(best * n + k)]) <= 1e-13 * scale) return false;
    if (best != k) {
      for (int j = 0; j < n; ++j) std::swap(a[static_cast<size_t>(k * n + j)], a[static_cast<size_t>(best * n + j)]);
      std::swap(b[static_cast<size_t>(k)], b[static_cast<size_t>(best)]);
    }
    for (int i = k + 1; i < n; ++i) {
      const Complex factor = a[static_cast<size_t>(i * n + k)] / a[static_cast<size_t>(k * n + k)];
      for (int j = k; j < n; ++j) a[static_cast<size_t>(i * n + j)] -= factor * a[static_cast<size_t>(k * n + j)];
      b[static_cast<size_t>(i)] -= factor * b[static_cast<size_t>(k)];
    }
  }
  // Back substitution from the last row up: every b[j] with j > i already holds a solved unknown.
  for (int i = n - 1; i >= 0; --i) {
    for (int j = i + 1; j < n; ++j) b[static_cast<size_t>(i)] -= a[static_cast<size_t>(i * n + j)] * b[static_cast<size_t>(j)];
    b[static_cast<size_t>(i)] /= a[static_cast<size_t>(i * n + i)];
  }
  return true;
}

int threadCount(size_t work) {
  // hardware_concurrency may return 0 when the number is unknown; one thread is then assumed,
  // which also keeps the upper clamp bound at least 1.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::clamp<size_t>(work, 1, std::min<unsigned>(hardware, kMaxThreads)));
}

// Runs body(begin, end) over [0, count) split into contiguous ranges, one per thread.
template <typename Body>
void parallelRanges(size_t count, Body body) {
  // Fewer than 256 items run on the calling thread. With 600 items and enough cores there are 3
  // threads, taking 0 … 199, 200 … 399 and 400 … 599. The body must write only to places belonging
  // to its own indices, as nothing is locked.
  const int threads = threadCount(count / 256 + 1);
  if (threads <= 1) {
    body(size_t{0}, count);
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const size_t begin = count * static_cast<size_t>(t) / static_cast<size_t>(threads);
    const size_t end = count * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
    pool.emplace_back([=] { body(begin, end); });
  }
  // The copied bodies still refer to the caller's local variables, so every thread has to finish
  // before this function returns.
  for (std::thread& thread : pool) thread.join();
}

// All shakers drive at once with independent random forces. One long periodic record is
// synthesised for every input and point, and the averages are overlapping Hann-windowed blocks of
// it. As the record is in steady state, there is no start-up transient to discard.
bool estimateShakers(const StructureModel& model, const std::vector<int>& references, int kind,
                     int lines, const LabOptions& o, LabEstimate& estimate, std::string& error) {
  const int n = estimate.blockSize;
  const int inputs = static_cast<int>(references.size());
  const int points = model.pointCount;
  // With n = 4096 and an overlap of 0.5 the blocks start 2048 samples apart. The lower bound of 1
  // keeps them advancing when the overlap reaches 1.
  const int hop = std::max(1, n - static_cast<int>(std::lround(o.overlap * n)));
  const long long needed = n + static_cast<long long>(hop) * (o.averages - 1);
  // Ten averages with n = 4096 and a hop of 2048 need 4096 + 9·2048 = 22528 samples; doubling from
  // n gives 32768. The record is thus n times a power of two and holds the last block completely.
  long long length = n;
  while (length < needed) length *= 2;
  if (length > kLargestRecord) {
    error = formatText("%d averages of %d samples need a record longer than 2^30 samples",
                       o.averages, n);
    return false;
  }
  const int record = static_cast<int>(length);
  estimate.recordLength = record;
  const int half = record / 2;
  const double binStep = 2 * kPi * estimate.sampleRate / record;  // rad/s per bin
  NormalGenerator random(o.seed);

  // The forces: flat complex Gaussian bins from the first to the top of the drive.
  const int driven = std::min(half - 1, static_cast<int>(kDriveTop * 2 * kPi * estimate.sampleRate / 4 / binStep));
  std::vector<Spectrum> forces(static_cast<size_t>(inputs), Spectrum(static_cast<size_t>(half + 1)));
  for (Spectrum& force : forces) {
    // Bin 0 and the bins above driven stay zero, so the forces have no mean. A record of 32768
    // samples has driven = 8601, 5 % beyond the band's top at bin 8192.
    for (int k = 1; k <= driven; ++k) {
      // Two initialisers are evaluated in order, whereas two draws as arguments of one Complex
      // call could be swapped by the compiler and change the result of a seed.
      const double re = random.next(), im = random.next();
      force[static_cast<size_t>(k)] = Complex(re, im);
    }
  }
  // The responses' bins: Y_p = Σ_r ψ_r(p)·u_r·first_r + conj(ψ_r(p))·v_r·second_r.
  const ModalTerms terms = modalTerms(model, kind);
  const size_t modes = terms.poles.size();
  std::vector<Spectrum> responses;
  // This is the largest allocation, 16 bytes per bin and point over the long record, so it is
  // caught here to give its own message.
  try {
    responses.assign(static_cast<size_t>(points), Spectrum(static_cast<size_t>(half + 1)));
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the response records";
    return false;
  }
  // Each bin is independent and is written by one thread only. Item 0 stands for bin 1, since bin
  // 0 is not driven.
  parallelRanges(static_cast<size_t>(driven), [&](size_t begin, size_t end) {
    std::vector<Complex> first(modes), second(modes);
    for (size_t index = begin; index < end; ++index) {
      const int k = static_cast<int>(index) + 1;
      const double omega = binStep * k;
      for (size_t r = 0; r < modes; ++r) {
        // Summing over the inputs first costs modes·(inputs + points) per bin instead of
        // modes·inputs·points. v is not the conjugate of u, because the force is complex and only
        // the shape is conjugated.
        Complex u = 0, v = 0;
        for (int j = 0; j < inputs; ++j) {
          const Complex shape = terms.shapes[r][static_cast<size_t>(references[static_cast<size_t>(j)])];
          const Complex force = forces[static_cast<size_t>(j)][static_cast<size_t>(k)];
          u += shape * force;
          v += std::conj(shape) * force;
        }
        const PoleFactors factors = poleFactors(terms, r, omega);
        first[r] = u * factors.first;
        second[r] = v * factors.second;
      }
      for (int p = 0; p < points; ++p) {
        Complex sum = 0;
        for (size_t r = 0; r < modes; ++r) {
          const Complex shape = terms.shapes[r][static_cast<size_t>(p)];
          sum += shape * first[r] + std::conj(shape) * second[r];
        }
        responses[static_cast<size_t>(p)][static_cast<size_t>(k)] = sum;
      }
    }
  });

  const std::vector<double> window = hannWindow(n);
  // inputSpectra[i][segment][line]
  std::vector<std::vector<Spectrum>> inputSpectra(static_cast<size_t>(inputs));
  for (int j = 0; j < inputs; ++j) {
    std::vector<double> signal = realSignal(forces[static_cast<size_t>(j)], record);
    // The noise stands for the force sensor only: the responses were already computed from the
    // clean force bins.
    addNoise(signal, o.forceNoise, random);
    for (int s = 0; s < o.averages; ++s) {
      inputSpectra[static_cast<size_t>(j)].push_back(
          blockSpectrum(signal, static_cast<size_t>(s) * static_cast<size_t>(hop), window, lines));
    }
  }
  estimate.frf.assign(static_cast<size_t>(inputs),
                      std::vector<Spectrum>(static_cast<size_t>(points), Spectrum(static_cast<size_t>(lines))));
  for (int p = 0; p < points; ++p) {
    std::vector<double> signal = realSignal(responses[static_cast<size_t>(p)], record);
    // Swapping with an empty vector really frees the bins, which clear() would not do. Only one
    // point's time signal is then held at a time while the spectra shrink.
    Spectrum().swap(responses[static_cast<size_t>(p)]);
    addNoise(signal, o.responseNoise, random);
    std::vector<Spectrum> outputSpectra;
    for (int s = 0; s < o.averages; ++s) {
      outputSpectra.push_back(
          blockSpectrum(signal, static_cast<size_t>(s) * static_cast<size_t>(hop), window, lines));
    }
    // Every point is solved against the same input spectra, so row[j] is the response at p per
    // unit force at references[j].
    const std::vector<Spectrum> row = h1Row(inputSpectra, outputSpectra);
    for (int j = 0; j < inputs; ++j) {
      estimate.frf[static_cast<size_t>(j)][static_cast<size_t>(p)] = row[static_cast<size_t>(j)];
    }
  }
  return true;
}

// The hammer visits every point while the accelerometers stay at the references. The product
// ψ(at)·ψ(hit) is symmetric, so frf[j][hit] equals the response at hit to a force at
// references[j], the same layout as the shakers give.
bool estimateHammer(const StructureModel& model, const std::vector<int>& references, int kind,
                    int lines, const LabOptions& o, LabEstimate& estimate) {
  const int n = estimate.blockSize;
  const int halfBlock = n / 2;
  const int accelerometers = static_cast<int>(references.size());
  const int points = model.pointCount;
  const double fs = estimate.sampleRate;
  const double binStep = 2 * kPi * fs / n;
  // A block of 4096 samples triggers at sample 32; one of 1024 would give 8 and is raised to 16,
  // which leaves room for the pulse's rising half.
  const int trigger = std::max(16, n / kPretriggerDivisor);
  const double nyquist = kPi * fs;  // rad/s
  const double bandTop = nyquist / 2;
  // Solves exp(−½·(bandTop/ω_c)²) = kPulseEdge for ω_c.
  const double pulseWidth = bandTop / std::sqrt(-2 * std::log(kPulseEdge));  // ω_c
  // The exponential window on both channels: the force's (over its short window) makes the
  // ratio exactly H(s + β) however long the pulse.
  const std::vector<double> decay = exponentialWindow(n, trigger, estimate.windowDecay, fs);
  std::vector<double> force = forceWindow(n, trigger, kForceWindowSamples, kForceTaperSamples);
  for (size_t t = 0; t < force.size(); ++t) force[t] *= decay[t];
  const ModalTerms terms = modalTerms(model, kind);
  const size_t modes = terms.poles.size();
  NormalGenerator random(o.seed);

  // e^{λ_r·Δt}: each mode's free decay over one sample; per bin and mode the pole factors
  // and 1/(±jω_k − λ_r).
  std::vector<Complex> stepDecay(modes);
  for (size_t r = 0; r < modes; ++r) stepDecay[r] = std::exp(terms.poles[r] / fs);
  // These tables depend on neither the hit nor the average, so they are built once, indexed
  // [bin][mode]. The bin at half the sampling rate is left out because the pulse is zero there.
  std::vector<std::vector<PoleFactors>> factors(static_cast<size_t>(halfBlock));
  std::vector<std::vector<Complex>> above(static_cast<size_t>(halfBlock)), below(static_cast<size_t>(halfBlock));
  for (int k = 0; k < halfBlock; ++k) {
    const Complex s(0, binStep * k);
    for (size_t r = 0; r < modes; ++r) {
      factors[static_cast<size_t>(k)].push_back(poleFactors(terms, r, binStep * k));
      above[static_cast<size_t>(k)].push_back(1.0 / (s - terms.poles[r]));
      below[static_cast<size_t>(k)].push_back(1.0 / (-s - terms.poles[r]));
    }
  }

  estimate.frf.assign(static_cast<size_t>(accelerometers),
                      std::vector<Spectrum>(static_cast<size_t>(points), Spectrum(static_cast<size_t>(lines))));
  for (int hit = 0; hit < points; ++hit) {
    // inputSpectra[0][average], outputSpectra[j][average]
    std::vector<std::vector<Spectrum>> inputSpectra(1);
    std::vector<std::vector<Spectrum>> outputSpectra(static_cast<size_t>(accelerometers));
    for (int average = 0; average < o.averages; ++average) {
      // A hit of varying strength and width, a fraction of a sample after the trigger.
      const double strength = 1 + 0.15 * random.next();
      const double width = pulseWidth * (1 + 0.05 * random.next());
      const double delay = (trigger + std::min(0.9, 0.3 * std::fabs(random.next()))) / fs;
      Spectrum pulse(static_cast<size_t>(halfBlock + 1));
      for (int k = 0; k < halfBlock; ++k) {
        const double omega = binStep * k;
        double level = strength * std::exp(-0.5 * (omega / width) * (omega / width));
        // The factor is 1 at 1.25 times the band's top, 0.5 at 1.625 times and 0 at half the
        // sampling rate, so the spectrum runs smoothly into the last bin, which is left at zero.
        if (omega > kTaperStart * bandTop) {
          level *= 0.5 * (1 + std::cos(kPi * (omega - kTaperStart * bandTop) /
                                       (nyquist - kTaperStart * bandTop)));
        }
        // The linear phase moves the pulse to delay seconds, which need not be a whole number of
        // samples.
        pulse[static_cast<size_t>(k)] = std::polar(level, -omega * delay);
      }
      std::vector<double> measuredForce = realSignal(pulse, n);
      addNoise(measuredForce, o.forceNoise, random);
      inputSpectra[0].push_back(blockSpectrum(measuredForce, 0, force, lines));

      // Each mode's periodic state at t = 0: w_r(0) = (1/n)·Σ over every bin of
      // ψ_r(hit)·F_k·λ^kind/(2j·Im λ·(jω_k − λ)), the negative bins with conj(F_k).
      std::vector<Complex> start(modes);
      for (size_t r = 0; r < modes; ++r) {
        const Complex shape = terms.shapes[r][static_cast<size_t>(hit)];
        Complex sum = 0;
        for (int k = 0; k < halfBlock; ++k) {
          sum += pulse[static_cast<size_t>(k)] * above[static_cast<size_t>(k)][r];
          // Bin 0 is its own partner and must be counted once, hence the test on k.
          if (k > 0) sum += std::conj(pulse[static_cast<size_t>(k)]) * below[static_cast<size_t>(k)][r];
        }
        // The acceleration's constant term is left out on purpose: it follows the force instantly
        // and stores no motion that could decay.
        start[r] = shape * terms.poleScale[r] * sum / static_cast<double>(n);
      }
      for (int j = 0; j < accelerometers; ++j) {
        const size_t at = static_cast<size_t>(references[static_cast<size_t>(j)]);
        Spectrum bins(static_cast<size_t>(halfBlock + 1));
        std::vector<Complex> residues(modes);
        // The residues are the same for every bin, so they are formed before the bin loop.
        for (size_t r = 0; r < modes; ++r) {
          residues[r] = terms.shapes[r][at] * terms.shapes[r][static_cast<size_t>(hit)];
        }
        // Every bin below half the sampling rate, DC included (the acceleration's is 0).
        for (int k = 0; k < halfBlock; ++k) {
          Complex sum = 0;
          const std::vector<PoleFactors>& line = factors[static_cast<size_t>(k)];
          for (size_t r = 0; r < modes; ++r) {
            sum += residues[r] * line[r].first + std::conj(residues[r]) * line[r].second;
          }
          bins[static_cast<size_t>(k)] = sum * pulse[static_cast<size_t>(k)];
        }
        std::vector<double> response = realSignal(bins, n);
        // From rest: less each mode's free decay from its periodic state at t = 0.
        for (size_t r = 0; r < modes; ++r) {
          // The bins describe a hit repeated every n samples, so the block still carries ringing
          // from earlier hits. Removing that decay leaves the response of a structure at rest
          // before this hit.
          Complex state = terms.shapes[r][at] * start[r];
          for (int t = 0; t < n; ++t) {
            // state covers one pole of the pair; its conjugate adds the conjugate value, so the
            // two together are twice the real part.
            response[static_cast<size_t>(t)] -= 2 * state.real();
            state *= stepDecay[r];
          }
        }
        // Added after the subtraction, so the noise level refers to the response actually
        // measured.
        addNoise(response, o.responseNoise, random);
        outputSpectra[static_cast<size_t>(j)].push_back(blockSpectrum(response, 0, decay, lines));
      }
    }
    // With a single input h1Row reduces to Σ Y·conj(X) / Σ |X|² over this point's hits.
    for (int j = 0; j < accelerometers; ++j) {
      const std::vector<Spectrum> row = h1Row(inputSpectra, outputSpectra[static_cast<size_t>(j)]);
      estimate.frf[static_cast<size_t>(j)][static_cast<size_t>(hit)] = row[0];
    }
  }
  return true;
}

}  // namespace

// Gives one series of samples values per entry of points, in that order, under independent white
// forces at forcePoints. The forces are not returned, and random is left advanced by their draws.
// The series are cut from a longer periodic record: 1000 samples come from 1024.
std::vector<std::vector<double>> ambientResponses(const StructureModel& model,
                                                  const std::vector<int>& forcePoints,
                                                  const std::vector<int>& points,
                                                  int responseKind, double sampleRate,
                                                  int samples, NormalGenerator& random) {
  long long length = 2;
  while (length < samples) length *= 2;
  const int record = static_cast<int>(length);
  const int half = record / 2;
  const double binStep = 2 * kPi * sampleRate / record;
  // Unit variance per sample: E|F_k|² = record over the bins of both halves.
  const double scale = std::sqrt(record / 2.0);
  std::vector<Spectrum> forces(forcePoints.size(), Spectrum(static_cast<size_t>(half + 1)));
  for (Spectrum& force : forces) {
    // Bin 0 and the bin at half the sampling rate stay zero, so the forces have no mean.
    for (int k = 1; k < half; ++k) {
      const double re = random.next(), im = random.next();
      force[static_cast<size_t>(k)] = scale * Complex(re, im);
    }
  }
  const ModalTerms terms = modalTerms(model, responseKind);
  const size_t modes = terms.poles.size();
  std::vector<std::vector<double>> series;
  // Points in chunks, so that their spectra stay within about 256 MB.
  const size_t chunk = std::max<size_t>(1, (size_t{1} << 28) / (16 * static_cast<size_t>(half + 1)));
  // A record of 2^20 samples gives chunks of 31 points. The forces were drawn before this loop and
  // are reused by every chunk, so the chunk size affects memory and time but not the series, and
  // simultaneous points stay coherent.
  for (size_t first = 0; first < points.size(); first += chunk) {
    const size_t last = std::min(points.size(), first + chunk);
    std::vector<Spectrum> spectra(last - first, Spectrum(static_cast<size_t>(half + 1)));
    parallelRanges(static_cast<size_t>(half - 1), [&](size_t begin, size_t end) {
      for (size_t index = begin; index < end; ++index) {
        const int k = static_cast<int>(index) + 1;
        std::vector<Complex> firsts(modes), seconds(modes);
        for (size_t r = 0; r < modes; ++r) {
          Complex u = 0, v = 0;
          for (size_t j = 0; j < forcePoints.size(); ++j) {
            const Complex shape = terms.shapes[r][static_cast<size_t>(forcePoints[j])];
            u += shape * forces[j][static_cast<size_t>(k)];
            v += std::conj(shape) * forces[j][static_cast<size_t>(k)];
          }
          const PoleFactors factors = poleFactors(terms, r, binStep * k);
          firsts[r] = u * factors.first;
          seconds[r] = v * factors.second;
        }
        for (size_t i = first; i < last; ++i) {
          Complex sum = 0;
          for (size_t r = 0; r < modes; ++r) {
            const Complex shape = terms.shapes[r][static_cast<size_t>(points[i])];
            sum += shape * firsts[r] + std::conj(shape) * seconds[r];
          }
          spectra[i - first][static_cast<size_t>(k)] = sum;
        }
      }
    });
    for (Spectrum& spectrum : spectra) {
      std::vector<double> signal = realSignal(spectrum, record);
      Spectrum().swap(spectrum);
      signal.resize(static_cast<size_t>(samples));
      series.push_back(std::move(signal));
    }
  }
  return series;
}

// Transforms re and im in place: a negative direction is the forward DFT without scaling, a
// positive one the inverse including the factor 1/n. The inverse calls the forward transform once,
// so the long-record split exists in one direction only.
void transformAnyLength(std::vector<double>& re, std::vector<double>& im, int direction) {
  const size_t n = re.size();
  if (direction > 0) {
    // x = conj(DFT(conj X))/n.
    for (double& value : im) value = -value;
    transformAnyLength(re, im, -1);
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
      re[i] *= scale;
      im[i] = -im[i] * scale;
    }
    return;
  }
  if (n <= static_cast<size_t>(kLargestDirectLength)) {
    fftInPlace(re.data(), im.data(), static_cast<int>(n), -1);
    return;
  }
  // n = n1·n2, t = t1 + n1·t2, k = k2 + n2·k1: transforms of length n2 over t2 for each t1,
  // the twiddles e^(−2πi·t1·k2/n), then transforms of length n1 over t1 for each k2.
  size_t n2 = 1;
  while (n2 * n2 < n) n2 *= 2;
  // n2 is the smallest power of two whose square reaches n, and it must divide n. For n = 131072
  // this gives n2 = 512 and n1 = 256, both short enough for a direct transform.
  const size_t n1 = n / n2;
  std::vector<double> rowRe(n2), rowIm(n2);
  std::vector<double> tableRe(n), tableIm(n);
  for (size_t t1 = 0; t1 < n1; ++t1) {
    for (size_t t2 = 0; t2 < n2; ++t2) {
      rowRe[t2] = re[t1 + n1 * t2];
      rowIm[t2] = im[t1 + n1 * t2];
    }
    fftInPlace(rowRe.data(), rowIm.data(), static_cast<int>(n2), -1);
    for (size_t k2 = 0; k2 < n2; ++k2) {
      const double angle = -2 * kPi * static_cast<double>(t1 * k2) / static_cast<double>(n);
      const double c = std::cos(angle), s = std::sin(angle);
      // Stored with t1 running fastest, so that each k2's values lie side by side for the second
      // pass.
      tableRe[k2 * n1 + t1] = rowRe[k2] * c - rowIm[k2] * s;
      tableIm[k2 * n1 + t1] = rowRe[k2] * s + rowIm[k2] * c;
    }
  }
  std::vector<double> columnRe(n1), columnIm(n1);
  // All input now lives in the tables, so re and im can be overwritten, directly in natural order
  // k = k2 + n2·k1.
  for (size_t k2 = 0; k2 < n2; ++k2) {
    std::copy_n(tableRe.begin() + static_cast<std::ptrdiff_t>(k2 * n1), n1, columnRe.begin());
    std::copy_n(tableIm.begin() + static_cast<std::ptrdiff_t>(k2 * n1), n1, columnIm.begin());
    fftInPlace(columnRe.data(), columnIm.data(), static_cast<int>(n1), -1);
    for (size_t k1 = 0; k1 < n1; ++k1) {
      re[k2 + n2 * k1] = columnRe[k1];
      im[k2 + n2 * k1] = columnIm[k1];
    }
  }
}

// Periodic form, dividing by n rather than n − 1: n = 4 gives 0, 0.5, 1, 0.5. Copies shifted by
// half a block then add up to exactly 1.
std::vector<double> hannWindow(int n) {
  std::vector<double> window(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) window[static_cast<size_t>(t)] = 0.5 * (1 - std::cos(2 * kPi * t / n));
  return window;
}

// The samples before the trigger are kept at 1 as well, so the start of a pulse is not cut. A
// taper of 0 ends the window abruptly and never reaches the division.
std::vector<double> forceWindow(int n, int trigger, int width, int taper) {
  std::vector<double> window(static_cast<size_t>(n), 0.0);
  for (int t = 0; t < n; ++t) {
    const int after = t - trigger - width;
    if (after <= 0) {
      window[static_cast<size_t>(t)] = 1;
    } else if (after < taper) {
      window[static_cast<size_t>(t)] = 0.5 * (1 + std::cos(kPi * after / taper));
    }
  }
  return window;
}

// decay is a rate in 1/s and 0 gives a window of ones. Applied to both channels it shifts every
// pole from λ to λ − decay, so the estimated modes look more damped by that known amount.
std::vector<double> exponentialWindow(int n, int trigger, double decay, double sampleRate) {
  std::vector<double> window(static_cast<size_t>(n), 1.0);
  for (int t = trigger; t < n; ++t) {
    window[static_cast<size_t>(t)] = std::exp(-decay * (t - trigger) / sampleRate);
  }
  return window;
}

// Least-squares estimate over the segments, line by line. inputs is indexed
// [input][segment][line], outputs [segment][line] and the result [input][line]. The sums are not
// divided by the number of segments, as that factor cancels.
std::vector<std::vector<Complex>> h1Row(const std::vector<std::vector<Spectrum>>& inputs,
                                        const std::vector<Spectrum>& outputs) {
  const int count = static_cast<int>(inputs.size());
  const size_t lines = outputs.empty() ? 0 : outputs.front().size();
  std::vector<Spectrum> row(static_cast<size_t>(count), Spectrum(lines));
  std::vector<Complex> gxx(static_cast<size_t>(count * count)), gyx(static_cast<size_t>(count));
  for (size_t k = 0; k < lines; ++k) {
    std::fill(gxx.begin(), gxx.end(), Complex(0));
    std::fill(gyx.begin(), gyx.end(), Complex(0));
    for (size_t s = 0; s < outputs.size(); ++s) {
      for (int i = 0; i < count; ++i) {
        const Complex xi = inputs[static_cast<size_t>(i)][s][k];
        gyx[static_cast<size_t>(i)] += outputs[s][k] * std::conj(xi);
        for (int j = 0; j < count; ++j) {
          gxx[static_cast<size_t>(i * count + j)] += xi * std::conj(inputs[static_cast<size_t>(j)][s][k]);
        }
      }
    }
    // H·Gxx = Gyx, that is Gxxᵀ·Hᵀ = Gyxᵀ.
    std::vector<Complex> transposed(gxx.size());
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < count; ++j) transposed[static_cast<size_t>(i * count + j)] = gxx[static_cast<size_t>(j * count + i)];
    }
    std::vector<Complex> solution = gyx;
    // Gxx is a sum of one rank-one term per segment, so fewer segments than inputs make it
    // singular. Such a line is reported as zero for every input rather than as noise blown up by
    // the solve.
    if (!solveSmall(transposed, solution, count)) std::fill(solution.begin(), solution.end(), Complex(0));
    for (int i = 0; i < count; ++i) row[static_cast<size_t>(i)][k] = solution[static_cast<size_t>(i)];
  }
  return row;
}

// Returns only the decay that the slowest mode inside the band lacks. A block of 2 s needs 4.605/2
// = 2.303 1/s; a 20 Hz mode with 1 % damping supplies 1.257, so the window adds 1.046. It is 0
// when the mode is fast enough, and the full rate when no mode lies in the band.
double defaultHammerDecay(const StructureModel& model, double maxFrequency, double blockSeconds) {
  double slowest = 0;
  for (const StructureMode& mode : model.modes) {
    if (mode.frequency <= 0 || mode.frequency >= maxFrequency) continue;
    const double rate = mode.damping * 2 * kPi * mode.frequency;
    slowest = slowest == 0 ? rate : std::min(slowest, rate);
  }
  const double needed = -std::log(kHammerEndLevel) / blockSeconds;
  return std::max(0.0, needed - slowest);
}

// Resets estimate before anything else, so earlier results are lost even when the call fails. On
// false, estimate may be partly filled and error holds the reason.
bool estimateLabFrfs(const StructureModel& model, const std::vector<int>& references,
                     int responseKind, double maxFrequency, int lines, const LabOptions& options,
                     LabEstimate& estimate, std::string& error) {
  estimate = LabEstimate();
  estimate.sampleRate = 4 * maxFrequency;
  // Makes the last line fall on maxFrequency: 1025 lines to 1000 Hz give 4096 samples at 4000 Hz,
  // hence a spacing of 1000/1024 Hz. lines must be at least 2 for the block to hold any samples.
  estimate.blockSize = 4 * (lines - 1);
  try {
    if (options.excitation == LabExcitation::hammer) {
      // A negative option asks for the default decay, while 0 explicitly means no exponential
      // window. The rate used is kept in estimate, since the damping it adds has to be known to
      // recover the structure's own.
      estimate.windowDecay =
          options.windowDecay >= 0
              ? options.windowDecay
              : defaultHammerDecay(model, maxFrequency, estimate.blockSize / estimate.sampleRate);
      return estimateHammer(model, references, responseKind, lines, options, estimate);
    }
    return estimateShakers(model, references, responseKind, lines, options, estimate, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the time records";
    return false;
  }
}

}  // namespace zor
