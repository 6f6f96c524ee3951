#pragma once
// FRFs estimated as a laboratory estimates them, from simulated time records of a structure
// (a StructureModel, real or complex modes) sampled at four times the top of the band (the
// anti-alias margin above the band), in blocks of 4·(lines − 1) samples of which the lines
// 0 … maxFrequency are kept:
//
// Shakers: one to sixteen uncorrelated band-limited random forces (Gaussian, flat from the
// lowest bin to 5 % above the band) at the reference points, one long record of every force
// and every response, cut into Hanning-windowed blocks with the given overlap, and the (MIMO) H1 estimator H = Gyx·Gxx⁻¹ over the averages.
// The record is synthesised in the frequency domain as one period of a periodic signal,
// longer than the blocks it is cut into: for a periodic band-limited force the periodic
// response Y_k = H(jω_k)·F_k is exact, and the blocks see a stationary random process, so
// leakage and the bias at sharp peaks are those of a real test.
//
// Roving hammer: every measured point is hit `averages` times; each hit is a short pulse
// (Gaussian spectrum at 20 % of its level at the band's top, tapered to zero at half the
// sampling rate as an anti-alias filter would) recorded over one block from rest by every reference accelerometer. The response
// from rest is the periodic response over the block minus each mode's free decay from the
// periodic state at the block's start, which is exact. The force gets a force window, both
// channels an exponential window of decay β that starts at the trigger (so the estimate is
// H(s + β), the window's added damping that the FRF files state); H1 over the hits.
// By reciprocity the record of hit point p at reference j is the FRF of point p for input j.
//
// Noise: white noise on the measured force and on the measured response, each of RMS the
// given fraction of its channel's RMS over the record, added after the structure responded.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "simulation/structure_models.h"

namespace zor {

enum class LabExcitation { shaker, hammer };

struct LabOptions {
  LabExcitation excitation = LabExcitation::shaker;
  int averages = 30;
  double overlap = 0.5;        // shaker blocks, fraction 0 … 0.95
  double forceNoise = 0;       // fraction of the force channel's RMS
  double responseNoise = 0;    // fraction of each response channel's RMS
  double windowDecay = -1;     // hammer: β of the exponential window (1/s); < 0 chooses it
  std::uint64_t seed = 1;
};

struct LabEstimate {
  double sampleRate = 0;   // Hz, 4·maxFrequency
  int blockSize = 0;       // samples per block, 4·(lines − 1)
  int recordLength = 0;    // shaker: samples of the periodic record the blocks are cut from
  double windowDecay = 0;  // hammer: β used (1/s), 0 for shakers
  // frf[input][point][line], lines 0 … maxFrequency.
  std::vector<std::vector<std::vector<std::complex<double>>>> frf;
};

// The DFT of re + i·im in place, of any length 2^k (k = 1 … 30): X[k] = Σ_t x[t]·e^(−2πi·kt/n)
// (direction −1, unscaled) or x[t] = (1/n)·Σ_k X[k]·e^(+2πi·kt/n) (direction +1). Lengths above
// 65536 are split into two factors (four-step).
void transformAnyLength(std::vector<double>& re, std::vector<double>& im, int direction);

// The periodic Hann window of n samples, 0.5·(1 − cos 2πt/n).
std::vector<double> hannWindow(int n);

// Hammer windows over n samples: the force window, 1 up to trigger + width samples, then a
// half-cosine over taper samples down to 0; and the exponential window, 1 up to the trigger
// and exp(−β·(t − trigger)/sampleRate) after it.
std::vector<double> forceWindow(int n, int trigger, int width, int taper);
std::vector<double> exponentialWindow(int n, int trigger, double decay, double sampleRate);

// The H1 estimate over averages: inputs[i][segment][line] and outputs[segment][line] are the
// block spectra of the inputs and of one output; the result is that output's row, H[i][line]
// = (Gyx·Gxx⁻¹)_i. A line where Gxx is singular gets 0.
std::vector<std::vector<std::complex<double>>> h1Row(
    const std::vector<std::vector<std::vector<std::complex<double>>>>& inputs,
    const std::vector<std::vector<std::complex<double>>>& outputs);

// The exponential window's decay the hammer test uses when none is given: the slowest mode
// of model below maxFrequency decays, with the window, to 1 % by the end of a block of
// blockSeconds; 0 when it does so without one.
double defaultHammerDecay(const StructureModel& model, double maxFrequency, double blockSeconds);

// Ambient excitation: the responses (responseKind) at points to independent Gaussian white
// forces of unit variance at forcePoints, band-limited to half the sampling rate (one-sided
// PSD 2/sampleRate), samples long; the forces are drawn from random. Exact for any modes,
// real or complex, and for modes above half the sampling rate: one period of a periodic
// record synthesised in the frequency domain.
class NormalGenerator;
std::vector<std::vector<double>> ambientResponses(const StructureModel& model,
                                                  const std::vector<int>& forcePoints,
                                                  const std::vector<int>& points,
                                                  int responseKind, double sampleRate,
                                                  int samples, NormalGenerator& random);

// Simulates the records and estimates the FRFs of every point for every reference (points
// from 0) in responseKind (0 displacement, 1 velocity, 2 acceleration), lines spectral lines
// over 0 … maxFrequency. false with a message when the record would be too long (above 2^30
// samples) or memory fails.
bool estimateLabFrfs(const StructureModel& model, const std::vector<int>& references,
                     int responseKind, double maxFrequency, int lines, const LabOptions& options,
                     LabEstimate& estimate, std::string& error);

}  // namespace zor
