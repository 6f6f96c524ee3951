/*
 * Loads a test's structure, component by component, and computes how its nodes move for complex
 * point values. readStructureGeometry first reads the list of components and then fills each one
 * from its own data, giving up at the first failure. nodeDisplacement works on components read
 * this way.
 */
#include "exchange/structure_geometry.h"

#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/regular_file.h"

namespace zor {

int StructureGeometry::nodeCount() const {
  int count = 0;
  for (const StructureComponent& component : components)
    count += static_cast<int>(component.nodes.size());
  return count;
}

std::optional<StructureGeometry> readStructureGeometry(const std::string& testPath, int points,
                                                       std::string& message) {
  message.clear();
  const std::string structureName = resolveFileName(testPath + ".xyz");
  // Returning before message is set is how callers tell a test without a structure from one whose
  // structure cannot be read.
  if (fileKindAt(structureName) == FileKind::missing) return std::nullopt;
  std::string text, problem;
  if (!readRegularFile(structureName, text, &problem)) {
    message = formatText("Cannot read the structure file: %s.", problem.c_str());
    return std::nullopt;
  }
  TestIdentity test;
  test.testPath = testPath;
  StructureGeometry geometry;
  if (!readStructure(test, structureName, text, geometry.components, message)) return std::nullopt;
  // Components are numbered from 1 for readComponent, while the vector counts from 0.
  for (size_t j = 0; j < geometry.components.size(); ++j)
    if (!readComponent(test, static_cast<int>(j) + 1, geometry.components[j], points, message))
      return std::nullopt;
  return geometry;
}

std::array<std::complex<double>, 3> nodeDisplacement(const StructureComponent& component,
                                                     const ComponentNode& node,
                                                     const std::vector<double>& re,
                                                     const std::vector<double>& im) {
  // Constraints give local displacements, which are then turned to global axes. The real and
  // imaginary parts take the same path separately and are joined at the end; re and im are passed
  // as bare pointers, so both must cover every point the node's constraints name.
  const std::array<double, 3> real = globalDisplacement(
      component, localDisplacement(component, node, constraintValues(node, re.data())));
  const std::array<double, 3> imag = globalDisplacement(
      component, localDisplacement(component, node, constraintValues(node, im.data())));
  return {std::complex<double>(real[0], imag[0]), std::complex<double>(real[1], imag[1]),
          std::complex<double>(real[2], imag[2])};
}

}  // namespace zor
