#pragma once
// The measurement groups of the OMA way: which point was measured in which group, which of
// them are the references, and where the reference sensors stood.

#include <array>
#include <string>
#include <vector>

namespace zor {

inline constexpr int maxGroupedPoints = 1000;
inline constexpr int maxGroupEntries = 50;

struct MeasurementGroups {
  int groupCount = 0;
  int groupedPointCount = 0;
  std::vector<std::string> pointNumbers;  // the point names, in group order
  std::array<int, maxGroupEntries> pointsInGroup{};
  std::array<int, maxGroupedPoints> pointGroup{};
  std::array<int, maxGroupedPoints> pointIsReference{};
  std::array<int, maxGroupedPoints> samePositionPoint{};
};

}  // namespace zor
