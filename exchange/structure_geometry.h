#pragma once
// The host's structure of a test read back for export: testPath + ".xyz" (components with
// coordinate type, node count and orientation), per component j the coordinate file
// testPath + j + ".xyz" and the constraint file testPath + j + ".cnt", which ties every
// node's displacement to the measured points.
//
// Structure file: the component count (the first integer modulo 1000); per component
// "type nodes unused"; one unused integer; per component three reals taken as its origin in
// global coordinates; per component its orientation matrix M, row by row. A component's
// local vector u is global Σ_r M[r][c]·u_r (Mᵀ·u); a position is that plus the origin.
// Coordinates: x y z (type 1), r θ° z (type 2), r θ° φ° (type 3).

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <vector>

namespace zor {

struct GeometryNode {
  std::array<double, 3> coordinates{};     // as the component's coordinate file gives them
  std::array<std::string, 3> constraints;  // the three displacement expressions
};

struct GeometryComponent {
  int coordinateType = 1;  // 1 Cartesian, 2 cylindrical, 3 spherical
  std::array<double, 3> origin{};
  double orientation[3][3] = {};  // M[r][c]
  std::vector<GeometryNode> nodes;
};

struct StructureGeometry {
  std::vector<GeometryComponent> components;
  int nodeCount() const;
};

// Reads the structure of the test whose files start with testPath. std::nullopt with
// message empty when there is no structure file; with message naming the file and line when
// a file is missing or damaged, or a constraint names a point outside 1 … points.
std::optional<StructureGeometry> readStructureGeometry(const std::string& testPath, int points,
                                                       std::string& message);

// The node's position in global coordinates.
std::array<double, 3> nodePosition(const GeometryComponent& component, const GeometryNode& node);

// The node's displacement in global coordinates for complex point values (index = point − 1)
// given as their real and imaginary parts, each part taken through the constraints on its
// own as the animation file does.
std::array<std::complex<double>, 3> nodeDisplacement(const GeometryComponent& component,
                                                     const GeometryNode& node,
                                                     const std::vector<double>& re,
                                                     const std::vector<double>& im);

}  // namespace zor
