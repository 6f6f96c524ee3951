#pragma once
// The stabilization diagram of the last automatic analysis: the eleven PolyLSCF rows, the
// marks of their stable poles, and the power function of the last row, which the views show.

#include <array>
#include <vector>

#include "numerics/matrix.h"

namespace zor {

inline constexpr int stabilizationRows = 11;

// Row Q holds poleCount[Q] poles in ascending frequency: frequency[Q][k] (Hz), damping[Q][k]
// (fraction) and mark[Q][k] (0 not stable, 1 stable in frequency, 2 stable in frequency and
// damping, against row Q − 1).
struct StabilizationDiagram {
  Matrix frequency, damping, mark;  // stabilizationRows × capacity
  std::array<int, stabilizationRows> poleCount{};
  int capacity = 0;
};

// Tables for capacity poles per row, zero-filled; false when the memory cannot be had.
bool allocStabilizationDiagram(StabilizationDiagram& diagram, int capacity);

struct Stabilization {
  StabilizationDiagram diagram;      // empty until a stabilization way ran
  std::vector<double> lastRowPower;  // one value per line: the last row's power function
};

}  // namespace zor
