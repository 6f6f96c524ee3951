#include "input/structure_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/regular_file.h"
#include "support/test_support.h"

namespace zor {
namespace {

// The structure the simulator and the importer write reads back node by node: positions to
// the six decimals written, the constraint expressions as given, the identity orientation.
TEST(StructureFile, WrittenStructureReadsBack) {
  testing::ScratchDir dir;
  TestIdentity test;
  test.testPath = dir.file("beam#");
  const std::vector<StructureNode> written = {
      {{0.0, 0.0, 0.0}, {"0", "0", "1"}},
      {{0.25, -1.5, 2.0}, {"0", "2^0.5&&-3^0.5", "2"}},
      {{1.0, 0.125, 0.0}, {"", "0", "3"}}};
  std::string error;
  ASSERT_TRUE(writeStructureFiles(test.testPath, written, error)) << error;

  std::string text, message;
  ASSERT_TRUE(readRegularFile(test.testPath + ".xyz", text));
  std::vector<StructureComponent> components;
  ASSERT_TRUE(readStructure(test, test.testPath + ".xyz", text, components, message)) << message;
  ASSERT_EQ(components.size(), 1u);
  ASSERT_TRUE(readComponent(test, 1, components[0], 3, message)) << message;
  const StructureComponent& component = components[0];
  EXPECT_EQ(component.coordinateType, 1);
  ASSERT_EQ(component.nodes.size(), written.size());
  const double values[3] = {10, 20, 30};
  const std::array<std::array<double, 3>, 3> displacements = {
      {{0, 0, 10}, {0, 0.5 * 20 - 0.5 * 30, 20}, {0, 0, 30}}};
  for (size_t n = 0; n < written.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(nodePosition(component, component.nodes[n]), written[n].position);
    const std::array<double, 3> local = constraintValues(component.nodes[n], values);
    EXPECT_EQ(globalDisplacement(component, localDisplacement(component, component.nodes[n], local)),
              displacements[n]);
  }
}

// A damaged file is named with its line in the test's language; a missing constraint file
// asks for the constraints.
TEST(StructureFile, ProblemsNameTheFileAndLine) {
  testing::ScratchDir dir;
  TestIdentity test;
  test.testPath = dir.file("beam#");
  std::vector<StructureComponent> components;
  std::string message;
  EXPECT_FALSE(readStructure(test, "beam#.xyz", "1\n4 2 0\n", components, message));
  EXPECT_EQ(message, "Structure file beam#.xyz, line 2: coordinate type 4 is not 1, 2 or 3!");
  test.englishUi = 0;
  EXPECT_FALSE(readStructure(test, "beam#.xyz", "1\n1 2 0\n0\n0 0 0\n1 0 0\n", components, message));
  EXPECT_EQ(message, "几何结构文件 beam#.xyz, 第 6 行: 文件提前结束!");

  test.englishUi = 1;
  ASSERT_TRUE(readStructure(test, "beam#.xyz", "1\n1 2 0\n0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n",
                            components, message))
      << message;
  EXPECT_FALSE(readComponent(test, 1, components[0], 3, message));
  EXPECT_EQ(message, "Constrain Information needed!");
  std::ofstream(test.testPath + "1.cnt") << "\"1\",\"2\",\"3\"\r\n\"1\",\"7\",\"0\"\r\n";
  std::ofstream(test.testPath + "1.xyz") << "0 0 0\n1 0 0\n";
  EXPECT_FALSE(readComponent(test, 1, components[0], 3, message));
  EXPECT_NE(message.find("1.cnt, line 2: \"7\" names point 7 outside 1 ... 3!"), std::string::npos)
      << message;
}

}  // namespace
}  // namespace zor
