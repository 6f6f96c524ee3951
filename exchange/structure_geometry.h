#pragma once
// The host's structure of a test read back for export (input/structure_file.h reads it): the
// components with their nodes, and the nodes' displacements for complex point values.

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "input/structure_file.h"

namespace zor {

struct StructureGeometry {
  std::vector<StructureComponent> components;
  int nodeCount() const;
};

// Reads the structure of the test whose files start with testPath. std::nullopt with
// message empty when there is no structure file; with message naming the file and line when
// a file is missing or damaged, or a constraint names a point outside 1 … points.
std::optional<StructureGeometry> readStructureGeometry(const std::string& testPath, int points,
                                                       std::string& message);

// The node's displacement in global coordinates for complex point values (index = point − 1)
// given as their real and imaginary parts, each part taken through the constraints on its
// own as the animation file does.
std::array<std::complex<double>, 3> nodeDisplacement(const StructureComponent& component,
                                                     const ComponentNode& node,
                                                     const std::vector<double>& re,
                                                     const std::vector<double>& im);

}  // namespace zor
