#include "identification/participation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"

namespace zor {
bool estimateParticipationFactors(const StageInputs& data, int modeCount, const double* freq,
                                  const double* damp, Matrix& partRe, Matrix& partIm,
                                  AnalysisUi& ui) {
  const int inputs = data.inputCount();
  const int modes = modeCount;
  const int terms = data.model.denominatorCount;
  if (modes < 1 || inputs < 1 || terms < 1 || !(data.spectra.sampleRate > 0) ||
      static_cast<int>(data.model.denominatorMatrices.size()) < terms || !partRe || !partIm ||
      partRe.rows() < inputs || partIm.rows() < inputs || partRe.cols() < modes ||
      partIm.cols() < modes)
    return false;
  for (int m = 0; m < terms; ++m) {
    const Matrix& alpha = data.model.denominatorMatrices[m];
    if (!alpha || alpha.rows() != inputs || alpha.cols() != inputs) return false;
  }

  Matrix sumRe = allocMatrix(inputs, inputs);
  Matrix sumIm = allocMatrix(inputs, inputs);
  Matrix vecRe = allocMatrix(inputs, inputs);
  Matrix vecIm = allocMatrix(inputs, inputs);
  std::vector<double> values, scores;
  std::vector<int> byScore;
  if (!sumRe || !sumIm || !vecRe || !vecIm || !allocVector(values, inputs) ||
      !allocVector(scores, inputs) || !allocVector(byScore, inputs)) {
    ui.showMessage("out of memory");
    return false;
  }

  const double twoPi = 8.0 * std::atan(1.0);
  const Reporter reporter = data.test.reporter(ui);
  for (int mode = 0; mode < modes; ++mode) {
    const double f = freq[mode];
    const double zeta = damp[mode];
    const double sigma = (-twoPi * f * zeta - data.spectra.windowDecay) / data.spectra.sampleRate;
    const double omega =
        twoPi * f * std::sqrt(std::max(0.0, 1.0 - zeta * zeta)) / data.spectra.sampleRate;

    // S = Σ α_m·z^m with z^m = e^(m·σ)·(cos mω + i·sin mω).
    sumRe.zero();
    sumIm.zero();
    for (int m = 0; m < terms; ++m) {
      const double magnitude = std::exp(m * sigma);
      const double powerRe = magnitude * std::cos(m * omega);
      const double powerIm = magnitude * std::sin(m * omega);
      const Matrix& alpha = data.model.denominatorMatrices[m];
      for (int r = 0; r < inputs; ++r) {
        for (int c = 0; c < inputs; ++c) {
          sumRe[r][c] += alpha[r][c] * powerRe;
          sumIm[r][c] += alpha[r][c] * powerIm;
        }
      }
    }

    if (!hermitianEigen(reporter, sumRe, sumIm, inputs, vecRe, vecIm, values.data())) {
      for (int j = 0; j < inputs; ++j) partRe[j][mode] = partIm[j][mode] = 0;
      continue;
    }
    for (int k = 0; k < inputs; ++k) {
      double norm = 0;
      for (int j = 0; j < inputs; ++j)
        norm += vecRe[k][j] * vecRe[k][j] + vecIm[k][j] * vecIm[k][j];
      scores[k] = std::fabs(values[k]) * norm;
    }
    sortIndices(scores.data(), inputs, byScore.data(), false);
    const int smallest = byScore[0];
    // An exactly singular S is the ideal case: its null vector is kept unscaled.
    const double score = scores[smallest];
    const double scale = score > 0 && std::isfinite(score) ? 1.0 / std::sqrt(score) : 1.0;
    for (int j = 0; j < inputs; ++j) {
      partRe[j][mode] = vecRe[smallest][j] * scale;
      partIm[j][mode] = vecIm[smallest][j] * scale;
    }
  }
  return true;
}

}  // namespace zor
