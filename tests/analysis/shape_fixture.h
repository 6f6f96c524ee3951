#pragma once
// A small analysis state for the shape, screening and mode-list tests, given by its lines
// and line spacing, whose spectra, mode list and participation come from known modes
// through the modal model of tests/support/modal_synthesis.h.

#include <vector>

#include "tests/support/modal_synthesis.h"

namespace zor::testing {

struct TestMode {
  double frequency;                // Hz
  double damping;                  // fraction
  std::vector<Complex> shape;      // ψ, one per point
  std::vector<Complex> factors{};  // L, one per input; empty means 1 for every input
};

class ShapeFixture : public SyntheticState {
 public:
  // lineCount lines with frequencyStep Hz per line (sampleRate = 2·maxFrequency).
  ShapeFixture(int inputs, int points, int lineCount, double frequencyStep, double windowDecay = 0)
      : SyntheticState(inputs, points, 2 * (lineCount - 1), 2 * frequencyStep * (lineCount - 1)) {
    state->spectra.frequencyStep = frequencyStep;
    state->spectra.windowDecay = windowDecay;
  }

  int rows() const { return state->test.inputCount * state->spectra.pointCount; }

  static Complex factor(const TestMode& mode, int input) {
    return mode.factors.empty() ? Complex(1, 0) : mode.factors[input];
  }

  // Mode list, participation matrices and spectra from the modes; residual terms b + j·a/K
  // per row (zero when the vectors are empty).
  void synthesize(const std::vector<TestMode>& modes, const std::vector<double>& b = {},
                  const std::vector<double>& a = {}) {
    std::vector<SyntheticMode> synthetic;
    state->modes.modeCount = static_cast<int>(modes.size());
    for (size_t r = 0; r < modes.size(); ++r) {
      state->modes.modeFrequency[r] = modes[r].frequency;
      state->modes.modeDamping[r] = modes[r].damping;
      SyntheticMode mode{modes[r].frequency, modes[r].damping, {}, modes[r].shape};
      for (int i = 0; i < state->test.inputCount; ++i) {
        mode.participation.push_back(factor(modes[r], i));
        state->fit.participationRe[i][r] = mode.participation.back().real();
        state->fit.participationIm[i][r] = mode.participation.back().imag();
      }
      synthetic.push_back(std::move(mode));
    }
    fillModalFrfs(synthetic, b, a);
  }
};

}  // namespace zor::testing
