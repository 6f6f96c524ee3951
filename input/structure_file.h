#pragma once
// The structure of a test as the host keeps it, read by the result files and the UFF export
// and written by the simulator and the UFF import.
//
// Structure file testPath + ".xyz" (text): an integer whose value modulo 1000 is the number
// of components C; C lines "type nodes unused" (type 1 Cartesian, 2 cylindrical, 3
// spherical); an unused integer; C lines of three reals, the component's origin in global
// coordinates; for every component three lines of three reals, its orientation matrix M
// row by row. A component's local vector u is global Σ_r M[r][c]·u_r (Mᵀ·u).
// Component coordinate file "%s%d.xyz" (testPath, component from 1): one line of three reals
// per node: x, y, z (type 1), r, θ°, z (type 2) or r, θ°, φ° (type 3).
// Component constraint file "%s%d.cnt": one line per node with three expressions in double
// quotes (see constraint_expression.h), the node's displacement in the component's
// coordinates (type 1: dx, dy, dz; type 2: dr, arc along θ, dz; type 3: dr, arc along θ, arc
// along φ).

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/test_identity.h"
#include "input/constraint_expression.h"

namespace zor {

struct ComponentNode {
  std::array<ParsedConstraint, 3> constraints;
  std::array<double, 3> coordinates{};  // as in the coordinate file, angles in degrees
  int coordinateLine = 0;               // the line of the coordinate file it starts on
};

struct StructureComponent {
  int coordinateType = 1;         // 1 Cartesian, 2 cylindrical, 3 spherical
  int nodeCount = 0;              // from the structure file
  std::array<double, 3> origin{};  // in global coordinates
  double orientation[3][3] = {};  // M[r][c]: value c of line r
  int orientationLines[3] = {};   // the structure file's line of each row of M
  std::vector<ComponentNode> nodes;
  // Where the component came from, for the messages (the node's constraint is on line
  // node + 1 of its file).
  std::string structureName, constraintName, coordinateName;
};

// The components of the structure file `name` with its text; false with message naming the
// file and line, in the test's language (coordinate types other than 1 … 3 are refused).
bool readStructure(const TestIdentity& test, const std::string& name, std::string_view text,
                   std::vector<StructureComponent>& components, std::string& message);

// Reads the nodes of component `number` (from 1) from its constraint and coordinate files
// beside test.testPath; valueCount is the number of points the expressions may name. A missing
// constraint file gives "Constrain Information needed!"; anything else is named with its file
// and line. False with message.
bool readComponent(const TestIdentity& test, int number, StructureComponent& component,
                   int valueCount, std::string& message);

// The node's three constraint expressions on the per-point values.
std::array<double, 3> constraintValues(const ComponentNode& node, const double* values);

// The displacement in the component's Cartesian coordinates of a node moved by the
// constraint values e = (e1, e2, e3) in its own coordinates.
std::array<double, 3> localDisplacement(const StructureComponent& component,
                                        const ComponentNode& node, const std::array<double, 3>& e);

// A local vector of the component in global coordinates: Mᵀ·local.
std::array<double, 3> globalDisplacement(const StructureComponent& component,
                                         const std::array<double, 3>& local);

// The node's position in global coordinates: its coordinates as a local vector, turned and
// moved to the component's origin.
std::array<double, 3> nodePosition(const StructureComponent& component, const ComponentNode& node);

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

// The structure, coordinate and constraint files of writeStructureFiles: suffix and bytes.
std::vector<std::pair<std::string, std::string>> structureFiles(
    const std::vector<StructureNode>& nodes);

}  // namespace zor
