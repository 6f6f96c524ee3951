#pragma once
// Small analysis states with spectra synthesized from known modes, for the identification
// tests. The spectra follow the engine's modal model: for input i, point t and line K
// (ω = 2π·K·frequencyStep), with λ_r = −(2π·f_r·ζ_r + windowDecay) + j·2π·f_r·√(1 − ζ_r²),
//   H_it(K) = Σ_r ψ_tr·L_ir/(jω − λ_r) + conj(ψ_tr·L_ir)/(jω − conj(λ_r)) + b_it + j·a_it/K
// (the residual terms b and a only where given; j·a/K is 0 at line 0).

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "core/settings.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"

namespace zor::testing {

using Complex = std::complex<double>;

struct SyntheticMode {
  double frequency;                    // Hz
  double damping;                      // fraction
  std::vector<Complex> participation;  // one per input
  std::vector<Complex> shape;          // one per point
};

// Host, headless panel, profile and the analysis state with its arrays for the given
// sizes: lineCount = blockSize/2 + 1, maxFrequency = sampleRate/2, every lineWeight 1, the
// participation matrices (inputs × 200) and, with several inputs, the 101 denominator
// matrices.
class SyntheticState {
 public:
  SyntheticState(int inputs, int points, int blockSize, double sampleRate) {
    host.inputCount = inputs;
    state = std::make_unique<AnalysisState>();
    state->test = testIdentityOf(host);
    state->settings = loadSettings(profile);
    state->spectra.pointCount = points;
    state->spectra.blockSize = blockSize;
    state->spectra.lineCount = blockSize / 2 + 1;
    state->spectra.sampleRate = sampleRate;
    state->spectra.maxFrequency = sampleRate / 2;
    state->spectra.frequencyStep = state->spectra.maxFrequency / (state->spectra.lineCount - 1);
    ok = allocAnalysisArrays(*state) && allocParticipation(state->fit, inputs) &&
         allocDenominatorMatrices(state->model, inputs);
    if (!ok) return;
    for (int r = 0; r < state->spectra.lineWeight.rows(); ++r)
      for (int k = 0; k < state->spectra.lineWeight.cols(); ++k)
        state->spectra.lineWeight[r][k] = 1;
  }

  // Sets the band to lines first … last (inclusive).
  void selectBand(int first, int last) { state->band.selectRange(first, last + 1); }

  // Continuous-time pole of the engine's model.
  Complex pole(const SyntheticMode& mode) const {
    const double twoPi = 2 * std::numbers::pi;
    return {-(twoPi * mode.frequency * mode.damping + state->spectra.windowDecay),
            twoPi * mode.frequency * std::sqrt(1 - mode.damping * mode.damping)};
  }

  // Fills frfRe/frfIm with the modal model of the modes at every line, with the residual
  // terms b + j·a/K of each row (input·points + point) when b and a are given.
  void fillModalFrfs(const std::vector<SyntheticMode>& modes, const std::vector<double>& b = {},
                     const std::vector<double>& a = {}) {
    const int points = state->spectra.pointCount;
    for (int i = 0; i < host.inputCount; ++i) {
      for (int t = 0; t < points; ++t) {
        const int row = i * points + t;
        for (int k = 0; k < state->spectra.lineCount; ++k) {
          const Complex jw(0, 2 * std::numbers::pi * k * state->spectra.frequencyStep);
          Complex h = b.empty() ? 0.0 : b[row];
          if (!a.empty() && k > 0) h += Complex(0, a[row] / k);
          for (const SyntheticMode& mode : modes) {
            const Complex residue = mode.shape[t] * mode.participation[i];
            const Complex lambda = pole(mode);
            h += residue / (jw - lambda) + std::conj(residue) / (jw - std::conj(lambda));
          }
          state->spectra.frfRe[row][k] = h.real();
          state->spectra.frfIm[row][k] = h.imag();
        }
      }
    }
  }

  HostContext host;
  HeadlessUi ui{nullptr};
  MemoryProfile profile;
  std::unique_ptr<AnalysisState> state;
  bool ok = false;
};

}  // namespace zor::testing
