#include "input/structure_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <numbers>

#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/regular_file.h"
#include "platform/text_output.h"

namespace zor {

namespace fs = std::filesystem;

namespace {

using Vector3 = std::array<double, 3>;

// A read in progress: the test's language, and the message of the first problem.
struct ReadJob {
  const TestIdentity& test;
  std::string& message;
  void report(const std::string& text) { message = text; }
};

// The whole file at path; false after `missing` when there is none, or after the reason when
// what stands there is no readable regular file.
bool readTestFile(ReadJob& job, const std::string& path, std::string& contents,
                  const std::string& missing) {
  std::string why;
  if (readRegularFile(path, contents, job.test.englishUi != 0, missing, why)) return true;
  job.report(why);
  return false;
}

// ---------------------------------------------------------------------------------------
// Numbers of the structure and coordinate files, one whitespace-separated item at a time,
// with the line each item stands on.

class NumberItems {
 public:
  explicit NumberItems(std::string_view text) : text_(text) {}

  bool next(std::string_view& item) {
    while (at_ < text_.size() && isSpace(text_[at_])) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
    if (at_ >= text_.size()) return false;
    const size_t start = at_;
    while (at_ < text_.size() && !isSpace(text_[at_])) ++at_;
    item = text_.substr(start, at_ - start);
    return true;
  }
  int line() const { return line_; }

 private:
  static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  std::string_view text_;
  size_t at_ = 0;
  int line_ = 1;
};

bool parseInteger(std::string_view item, int& value) {
  if (!item.empty() && item.front() == '+') item.remove_prefix(1);
  const auto result = std::from_chars(item.data(), item.data() + item.size(), value);
  return result.ec == std::errc() && result.ptr == item.data() + item.size() && !item.empty();
}

// Reads the numbers of one text file and names the file and line of the first problem.
class NumberFile {
 public:
  NumberFile(ReadJob& job, const char* englishKind, const char* chineseKind, std::string name,
             std::string_view text)
      : job_(job),
        kind_(job_.test.text(englishKind, chineseKind)),
        name_(std::move(name)),
        items_(text) {}

  bool integer(int& value) {
    std::string_view item;
    if (!nextItem(item)) return false;
    if (parseInteger(item, value)) return true;
    return fail(items_.line(),
                formatText(job_.test.text("\"%s\" is not a whole number", "\"%s\" 不是整数"),
                           std::string(item).c_str()));
  }

  bool real(double& value) {
    std::string_view item;
    if (!nextItem(item)) return false;
    if (parseDecimalReal(item, value)) return true;
    return fail(items_.line(),
                formatText(job_.test.text("\"%s\" is not a number", "\"%s\" 不是数值"),
                           std::string(item).c_str()));
  }

  int line() const { return items_.line(); }

  bool fail(int line, const std::string& detail) {
    job_.report(formatText(job_.test.text("%s %s, line %d: %s!", "%s %s, 第 %d 行: %s!"), kind_,
                           name_.c_str(), line, detail.c_str()));
    return false;
  }

 private:
  bool nextItem(std::string_view& item) {
    if (items_.next(item)) return true;
    return fail(items_.line(), job_.test.text("the file ends early", "文件提前结束"));
  }

  ReadJob& job_;
  const char* kind_;
  std::string name_;
  NumberItems items_;
};

bool readStructureComponents(ReadJob& job, const std::string& name, std::string_view text,
                             std::vector<StructureComponent>& components) {
  NumberFile file(job, "Structure file", "几何结构文件", name, text);
  int first = 0;
  if (!file.integer(first)) return false;
  const int count = first % 1000;
  if (count < 0)
    return file.fail(file.line(),
                     formatText(job.test.text("component count %d", "部件数 %d"), count));
  components.assign(static_cast<size_t>(count), StructureComponent());
  long long totalNodes = 0;
  for (StructureComponent& component : components) {
    int unused = 0;
    if (!file.integer(component.coordinateType)) return false;
    const int typeLine = file.line();
    if (!file.integer(component.nodeCount) || !file.integer(unused)) return false;
    if (component.coordinateType < 1 || component.coordinateType > 3)
      return file.fail(typeLine, formatText(job.test.text("coordinate type %d is not 1, 2 or 3",
                                                          "坐标类型 %d 不是 1、2 或 3"),
                                            component.coordinateType));
    totalNodes += component.nodeCount;
    if (component.nodeCount < 0 || totalNodes > INT_MAX)
      return file.fail(
          typeLine, formatText(job.test.text("node count %d", "节点数 %d"), component.nodeCount));
  }
  int unusedInteger = 0;
  if (!file.integer(unusedInteger)) return false;
  for (StructureComponent& component : components)
    for (double& value : component.origin)
      if (!file.real(value)) return false;
  for (StructureComponent& component : components) {
    component.structureName = name;
    for (int r = 0; r < 3; ++r)
      for (double& value : component.orientation[r]) {
        if (!file.real(value)) return false;
        if (component.orientationLines[r] == 0) component.orientationLines[r] = file.line();
      }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Components: constraints and coordinates of every node.

// The three expressions of a constraint line: the texts between the first six double quotes.
bool splitConstraintLine(std::string_view line, std::array<std::string_view, 3>& expressions) {
  size_t at = 0;
  for (std::string_view& expression : expressions) {
    const size_t open = line.find('"', at);
    if (open == std::string_view::npos) return false;
    const size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    expression = line.substr(open + 1, close - open - 1);
    at = close + 1;
  }
  return true;
}

std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads a constraint line per node into nodes, sized here: a node count the file has no lines
// for is refused before anything is allocated for it.
bool readConstraints(ReadJob& job, const std::string& name, std::string_view text, int valueCount,
                     int nodeCount, std::vector<ComponentNode>& nodes) {
  const std::vector<std::string_view> lines = textLines(text);
  auto fail = [&](int line, const std::string& detail) {
    job.report(formatText(job.test.text("%s %s, line %d: %s!", "%s %s, 第 %d 行: %s!"),
                          job.test.text("Constraint file", "约束文件"), name.c_str(), line,
                          detail.c_str()));
    return false;
  };
  const size_t count = static_cast<size_t>(std::max(nodeCount, 0));
  const size_t available = std::min(lines.size(), count);
  nodes.assign(available, ComponentNode());
  for (size_t k = 0; k < count; ++k) {
    const int line = static_cast<int>(k) + 1;
    if (k >= lines.size())
      return fail(
          line, formatText(job.test.text("the file ends before node %d", "文件在节点 %d 之前结束"),
                           line));
    std::array<std::string_view, 3> expressions;
    if (!splitConstraintLine(lines[k], expressions))
      return fail(line, job.test.text("three expressions in double quotes are expected",
                                      "应有三个带双引号的表达式"));
    for (size_t e = 0; e < 3; ++e) {
      int badPoint = 0;
      const std::string expression(expressions[e]);
      switch (parseConstraint(expressions[e], valueCount, nodes[k].constraints[e], badPoint)) {
        case ConstraintStatus::ok:
          break;
        case ConstraintStatus::badSyntax:
          return fail(line, formatText(job.test.text("\"%s\" is not a constraint expression",
                                                     "\"%s\" 不是约束表达式"),
                                       expression.c_str()));
        case ConstraintStatus::pointOutOfRange:
          return fail(line, formatText(job.test.text("\"%s\" names point %d outside 1 ... %d",
                                                     "\"%s\" 中的测点 %d 不在 1 ... %d 之内"),
                                       expression.c_str(), badPoint, valueCount));
      }
    }
  }
  return true;
}

bool readCoordinates(ReadJob& job, const std::string& name, std::string_view text,
                     std::vector<ComponentNode>& nodes) {
  NumberFile file(job, "Coordinate file", "坐标文件", name, text);
  for (ComponentNode& node : nodes)
    for (double& value : node.coordinates) {
      if (!file.real(value)) return false;
      if (node.coordinateLine == 0) node.coordinateLine = file.line();
    }
  return true;
}

bool readComponentNodes(ReadJob& job, int number, StructureComponent& component, int valueCount) {
  const std::string constraintName =
      resolveFileName(formatText("%s%d.cnt", job.test.testPath.c_str(), number));
  const std::string coordinateName =
      resolveFileName(formatText("%s%d.xyz", job.test.testPath.c_str(), number));
  std::string constraintText;
  if (!readTestFile(job, constraintName, constraintText,
                    job.test.text("Constrain Information needed!", "需要输入约束信息!")))
    return false;
  std::string coordinateText;
  if (!readTestFile(
          job, coordinateName, coordinateText,
          formatText(job.test.text("Coordinate file %s can't be opened!", "无法打开坐标文件 %s!"),
                     coordinateName.c_str())))
    return false;
  component.constraintName = constraintName;
  component.coordinateName = coordinateName;
  return readConstraints(job, constraintName, constraintText, valueCount, component.nodeCount,
                         component.nodes) &&
         readCoordinates(job, coordinateName, coordinateText, component.nodes);
}

}  // namespace

bool readStructure(const TestIdentity& test, const std::string& name, std::string_view text,
                   std::vector<StructureComponent>& components, std::string& message) {
  ReadJob job{test, message};
  return readStructureComponents(job, name, text, components);
}

bool readComponent(const TestIdentity& test, int number, StructureComponent& component,
                   int valueCount, std::string& message) {
  ReadJob job{test, message};
  return readComponentNodes(job, number, component, valueCount);
}

// The node's three constraint expressions on the per-point values.
Vector3 constraintValues(const ComponentNode& node, const double* values) {
  return {evaluateParsed(node.constraints[0], values), evaluateParsed(node.constraints[1], values),
          evaluateParsed(node.constraints[2], values)};
}

// The displacement in the component's Cartesian coordinates of a node moved by the
// constraint values e = (e1, e2, e3) in its own coordinates.
Vector3 localDisplacement(const StructureComponent& component, const ComponentNode& node,
                          const Vector3& e) {
  const auto [e1, e2, e3] = e;
  const double degree = std::numbers::pi / 180.0;
  Vector3 local{e1, e2, e3};
  if (component.coordinateType == 2) {
    const double r = node.coordinates[0];
    const double theta = node.coordinates[1] * degree;
    const double moved = r == 0 ? theta : theta + std::atan(e2 / r);
    local = {(r + e1) * std::cos(moved) - r * std::cos(theta),
             (r + e1) * std::sin(moved) - r * std::sin(theta), e3};
  } else if (component.coordinateType == 3) {
    const double r = node.coordinates[0];
    const double theta = node.coordinates[1] * degree;
    const double phi = node.coordinates[2] * degree;
    double movedTheta = theta;
    double movedPhi = phi;
    if (r != 0) {
      const double ring = r * std::sin(phi);
      movedPhi = ring == 0 ? phi : phi + std::atan(e3 / ring);
      movedTheta = theta + std::atan(e2 / r);
    }
    const double radius = r + e1;
    local = {
        radius * std::sin(movedTheta) * std::cos(movedPhi) - r * std::sin(theta) * std::cos(phi),
        radius * std::sin(movedTheta) * std::sin(movedPhi) - r * std::sin(theta) * std::sin(phi),
        radius * std::cos(movedTheta) - r * std::cos(theta)};
  }
  return local;
}

// The local displacement in global coordinates: Mᵀ·local.
Vector3 globalDisplacement(const StructureComponent& component, const Vector3& local) {
  Vector3 global{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) global[c] += component.orientation[r][c] * local[r];
  return global;
}

std::array<double, 3> nodePosition(const StructureComponent& component, const ComponentNode& node) {
  const double degree = std::numbers::pi / 180.0;
  const std::array<double, 3>& c = node.coordinates;
  std::array<double, 3> local = c;
  if (component.coordinateType == 2) {
    local = {c[0] * std::cos(c[1] * degree), c[0] * std::sin(c[1] * degree), c[2]};
  } else if (component.coordinateType == 3) {
    const double theta = c[1] * degree, phi = c[2] * degree;
    local = {c[0] * std::sin(theta) * std::cos(phi), c[0] * std::sin(theta) * std::sin(phi),
             c[0] * std::cos(theta)};
  }
  std::array<double, 3> global = globalDisplacement(component, local);
  for (int k = 0; k < 3; ++k) global[k] += component.origin[k];
  return global;
}

std::vector<std::pair<std::string, std::string>> structureFiles(
    const std::vector<StructureNode>& nodes) {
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
  return {{".xyz", structure}, {"1.xyz", coordinates}, {"1.cnt", constraints}};
}

bool writeStructureFiles(const fs::path& stem, const std::vector<StructureNode>& nodes,
                         std::string& error) {
  for (const auto& [suffix, bytes] : structureFiles(nodes))
    if (!writeFileBytes(stem.string() + suffix, bytes, error)) return false;
  return true;
}

}  // namespace zor
