#include "identification/noise_floor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "numerics/matrix.h"

namespace zor {
namespace {

// Adds the noise floor of one row to sum: the running median of the squared second
// difference, scaled to the noise power of a line. The window's values are kept sorted as it
// slides, one value in and one out per line.
void addRowFloor(const double* re, const double* im, int lines, std::vector<double>& curvature,
                 std::vector<double>& window, double* sum) {
  for (int k = 1; k + 1 < lines; ++k) {
    const double dr = re[k - 1] - 2 * re[k] + re[k + 1];
    const double di = im[k - 1] - 2 * im[k] + im[k + 1];
    curvature[k] = dr * dr + di * di;
  }
  const double scale = 1.0 / (6.0 * std::numbers::ln2);
  int first = 1, last = 0;  // the window holds curvature[first … last], sorted
  window.clear();
  for (int k = 0; k < lines; ++k) {
    // The ends have no second difference of their own: they take their neighbour's window.
    const int centre = std::clamp(k, 1, lines - 2);
    const int wantFirst = std::max(1, centre - noiseFloorHalfWidth);
    const int wantLast = std::min(lines - 2, centre + noiseFloorHalfWidth);
    for (; last < wantLast; ++last) {
      const double value = curvature[last + 1];
      window.insert(std::upper_bound(window.begin(), window.end(), value), value);
    }
    for (; first < wantFirst; ++first)
      window.erase(std::lower_bound(window.begin(), window.end(), curvature[first]));
    sum[k] += window[window.size() / 2] * scale;
  }
}

}  // namespace

void estimateNoiseFloor(const Spectra& spectra, int rows, SpectraModel& model) {
  model.linePower.clear();
  model.lineNoise.clear();
  const int lines = spectra.lineCount;
  if (lines < 3 || rows < 1 || spectra.frfRe.rows() < rows || spectra.frfIm.rows() < rows ||
      spectra.frfRe.cols() < lines || spectra.frfIm.cols() < lines)
    return;
  std::vector<double> power, noise, curvature, window;
  if (!allocVector(power, lines) || !allocVector(noise, lines) || !allocVector(curvature, lines) ||
      !allocVector(window, 2 * noiseFloorHalfWidth + 1))
    return;
  for (int row = 0; row < rows; ++row) {
    const double* re = spectra.frfRe[row];
    const double* im = spectra.frfIm[row];
    for (int k = 0; k < lines; ++k) power[k] += re[k] * re[k] + im[k] * im[k];
    addRowFloor(re, im, lines, curvature, window, noise.data());
  }
  model.linePower = std::move(power);
  model.lineNoise = std::move(noise);
}

}  // namespace zor
