#include "identification/noise_floor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "numerics/matrix.h"
#include "platform/parallel.h"

namespace zor {
namespace {

const double floorScale = 1.0 / (6.0 * std::numbers::ln2);
// A line whose power is below this many times its record's noise level lies in the noise.
constexpr double inNoiseFactor = 4.0;
// The records are weighed when more than this share of all their lines lies in the noise
// (chosen from the simulated tests: 0.29 … 0.33 in beams whose upper modes the weights would
// split, 0.46 and more where loud records bury what quiet ones show).
constexpr double weighedShare = 0.4;
// The floors of a chunk of rows held at once (16 MB), and the lines of one block of their sums.
constexpr int floorsPerChunk = 1 << 21;
constexpr int sumBlockLines = 512;

// The squared second difference of one row into curvature[1 … lines − 2].
void rowCurvature(const double* re, const double* im, int lines, std::vector<double>& curvature) {
  for (int k = 1; k + 1 < lines; ++k) {
    const double dr = re[k - 1] - 2 * re[k] + re[k + 1];
    const double di = im[k - 1] - 2 * im[k] + im[k + 1];
    curvature[k] = dr * dr + di * di;
  }
}

// The row's noise power per line over all its lines: the median of its curvature, scaled.
double rowNoiseLevel(const std::vector<double>& curvature, int lines,
                     std::vector<double>& scratch) {
  scratch.assign(curvature.begin() + 1, curvature.begin() + (lines - 1));
  const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
  std::nth_element(scratch.begin(), middle, scratch.end());
  return *middle * floorScale;
}

// Weight times the noise floor of one row into floor[0 … lines − 1]: the running median of
// the squared second difference, scaled to the noise power of a line. The window's values are
// kept sorted as it slides, one value in and one out per line.
void rowFloor(const std::vector<double>& curvature, int lines, double weight,
              std::vector<double>& window, double* floor) {
  const double scale = weight * floorScale;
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
    floor[k] = window[window.size() / 2] * scale;
  }
}

// How many of the row's lines lie within inNoiseFactor times its noise level.
long long linesInNoise(const double* re, const double* im, int lines, double level) {
  const double limit = inNoiseFactor * level;
  long long inNoise = 0;
  for (int k = 0; k < lines; ++k)
    if (re[k] * re[k] + im[k] * im[k] < limit) ++inNoise;
  return inNoise;
}

// Noise levels into weights: each row by the inverse of its own level, scaled so that the
// weights average 1. A row without a measurable level (a silent or perfectly smooth record)
// weighs as much as the most heavily weighted of the others; with no level anywhere every row
// weighs 1.
void toRecordWeights(std::vector<double>& levels) {
  double lowest = HUGE_VAL;
  for (const double level : levels)
    if (level > 0 && level < lowest) lowest = level;
  if (!(lowest < HUGE_VAL)) {
    std::fill(levels.begin(), levels.end(), 1.0);
    return;
  }
  double sum = 0;
  for (double& level : levels) {
    level = 1.0 / (level > 0 && std::isfinite(level) ? level : lowest);
    sum += level;
  }
  const double mean = sum / static_cast<double>(levels.size());
  for (double& level : levels) level /= mean;
}

}  // namespace

void estimateNoiseFloor(const Spectra& spectra, int rows, bool weighRecords, SpectraModel& model) {
  model.linePower.clear();
  model.lineNoise.clear();
  model.recordWeight.clear();
  const int lines = spectra.lineCount;
  if (lines < 3 || rows < 1 || spectra.frfRe.rows() < rows || spectra.frfIm.rows() < rows ||
      spectra.frfRe.cols() < lines || spectra.frfIm.cols() < lines)
    return;
  // The rows are taken side by side, each thread with its own scratch, a chunk of rows at a
  // time; the chunk's floors are then added line block by line block, each line's sum in row
  // order, so the sums have the same bits for every thread count.
  struct RowScratch {
    std::vector<double> curvature, window, scratch;
  };
  const int chunk = std::clamp(floorsPerChunk / lines, 1, rows);
  const int slots = std::max(std::min(workerThreads(), rows), 1);
  std::vector<double> power, noise, weights;
  std::vector<long long> inNoise;
  std::vector<RowScratch> scratch;
  Matrix floors = allocMatrix(chunk, lines);
  if (!floors || !allocVector(power, lines) || !allocVector(noise, lines) ||
      !allocVector(weights, rows) || !allocVector(inNoise, rows) ||
      !allocVector(scratch, static_cast<size_t>(slots)))
    return;
  for (RowScratch& own : scratch)
    if (!allocVector(own.curvature, lines) ||
        !allocVector(own.window, 2 * noiseFloorHalfWidth + 1) || !allocVector(own.scratch, lines))
      return;
  // body(row, scratch) for every row in [first, end), the rows taken in turn by the threads.
  auto eachRow = [&](int first, int end, const auto& body) {
    std::atomic<int> next{first};
    parallelFor(std::min(slots, end - first), [&](int slot) {
      RowScratch& own = scratch[static_cast<size_t>(slot)];
      for (int row = next++; row < end; row = next++) body(row, own);
    });
  };
  if (weighRecords) {
    eachRow(0, rows, [&](int row, RowScratch& own) {
      const double* re = spectra.frfRe[row];
      const double* im = spectra.frfIm[row];
      rowCurvature(re, im, lines, own.curvature);
      weights[row] = rowNoiseLevel(own.curvature, lines, own.scratch);
      inNoise[row] = linesInNoise(re, im, lines, weights[row]);
    });
  }
  long long totalInNoise = 0;
  for (int row = 0; row < rows; ++row) totalInNoise += inNoise[row];
  // Only when more than weighedShare of all the rows' lines lie in their row's noise do the
  // loud rows' noise bury what the quiet ones show.
  const bool weighed = weighRecords && static_cast<double>(totalInNoise) >
                                           weighedShare * static_cast<double>(rows) * lines;
  if (weighed)
    toRecordWeights(weights);
  else
    std::fill(weights.begin(), weights.end(), 1.0);
  const int blocks = (lines + sumBlockLines - 1) / sumBlockLines;
  for (int first = 0; first < rows; first += chunk) {
    const int end = std::min(rows, first + chunk);
    eachRow(first, end, [&](int row, RowScratch& own) {
      rowCurvature(spectra.frfRe[row], spectra.frfIm[row], lines, own.curvature);
      rowFloor(own.curvature, lines, weights[row], own.window, floors[row - first]);
    });
    parallelFor(blocks, [&](int block) {
      const int from = block * sumBlockLines, to = std::min(lines, from + sumBlockLines);
      for (int row = first; row < end; ++row) {
        const double* re = spectra.frfRe[row];
        const double* im = spectra.frfIm[row];
        const double weight = weights[row];
        const double* floor = floors[row - first];
        for (int k = from; k < to; ++k) power[k] += weight * (re[k] * re[k] + im[k] * im[k]);
        for (int k = from; k < to; ++k) noise[k] += floor[k];
      }
    });
  }
  model.linePower = std::move(power);
  model.lineNoise = std::move(noise);
  if (weighed) model.recordWeight = std::move(weights);
}

}  // namespace zor
