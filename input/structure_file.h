#pragma once
// The structure of a test as the host keeps it: testPath + ".xyz" (components), per component
// j the coordinate file testPath + j + ".xyz" and the constraint file testPath + j + ".cnt".

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace zor {

// One node of a structure of one Cartesian component with the identity orientation: its
// position (x, y, z) and the three constraint expressions of its displacement (dx, dy, dz).
struct StructureNode {
  std::array<double, 3> position{};
  std::array<std::string, 3> constraints{"0", "0", "0"};
};

// Writes stem + ".xyz" (the structure), stem + "1.xyz" (coordinates, six decimals) and
// stem + "1.cnt" (constraints, lines "\"e1\",\"e2\",\"e3\"" ending in CR LF). false with a
// message naming the file when one cannot be written.
bool writeStructureFiles(const std::filesystem::path& stem, const std::vector<StructureNode>& nodes,
                         std::string& error);

}  // namespace zor
