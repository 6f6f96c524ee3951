#include "input/structure_file.h"

#include "platform/text_output.h"

namespace zor {

namespace fs = std::filesystem;

bool writeStructureFiles(const fs::path& stem, const std::vector<StructureNode>& nodes,
                         std::string& error) {
  std::string structure = "1\n1 " + std::to_string(nodes.size()) + " 0\n0\n";
  structure += "0.000000 0.000000 0.000000\n";
  structure +=
      "1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n";

  std::string coordinates, constraints;
  for (const StructureNode& node : nodes) {
    for (size_t axis = 0; axis < 3; ++axis) {
      if (axis > 0) coordinates += ' ';
      appendFixed(coordinates, node.position[axis], 6);
    }
    coordinates += '\n';
    // The reader skips two bytes after each line: the line end is CR LF.
    constraints += "\"" + node.constraints[0] + "\",\"" + node.constraints[1] + "\",\"" +
                   node.constraints[2] + "\"\r\n";
  }
  const std::string base = stem.string();
  return writeFileBytes(base + ".xyz", structure, error) &&
         writeFileBytes(base + "1.xyz", coordinates, error) &&
         writeFileBytes(base + "1.cnt", constraints, error);
}
}  // namespace zor
