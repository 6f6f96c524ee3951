#include "exchange/structure_geometry.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <algorithm>
#include <numbers>

#include "analysis/result_files.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool readText(const std::string& path, std::string& text, std::string& problem) {
  return readRegularFile(path, text, &problem);
}

// The lines of a text: where a count of nodes must find room.
size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The whitespace-separated numbers of a text file, each checked, with the line it stands on.
class NumberReader {
 public:
  NumberReader(std::string name, const std::string& text, std::string& message)
      : name_(std::move(name)), text_(text), message_(message) {}

  bool integer(int& value) {
    std::string_view item;
    if (!next(item)) return false;
    if (parseWholeInteger(item, value)) return true;
    return fail(formatText("\"%s\" is not a whole number", std::string(item).c_str()));
  }
  bool real(double& value) {
    std::string_view item;
    if (!next(item)) return false;
    std::string_view digits = item;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    const bool numeric =
        !digits.empty() &&
        (std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.');
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (numeric && result.ec == std::errc() && result.ptr == digits.data() + digits.size() &&
        std::isfinite(value)) {
      if (negative) value = -value;
      return true;
    }
    return fail(formatText("\"%s\" is not a number", std::string(item).c_str()));
  }
  bool fail(const std::string& what) {
    message_ = formatText("%s, line %d: %s.", name_.c_str(), line_, what.c_str());
    return false;
  }

 private:
  bool next(std::string_view& item) {
    while (at_ < text_.size() && isSpace(text_[at_])) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
    if (at_ >= text_.size()) return fail("the file ends early");
    const size_t start = at_;
    while (at_ < text_.size() && !isSpace(text_[at_])) ++at_;
    item = std::string_view(text_).substr(start, at_ - start);
    return true;
  }

  std::string name_;
  const std::string& text_;
  std::string& message_;
  size_t at_ = 0;
  int line_ = 1;
};

bool readComponentTable(const std::string& name, const std::string& text,
                        std::vector<GeometryComponent>& components, std::vector<int>& nodeCounts,
                        std::string& message) {
  NumberReader file(name, text, message);
  int first = 0;
  if (!file.integer(first)) return false;
  const int count = first % 1000;
  if (count < 0) return file.fail(formatText("component count %d", count));
  components.assign(static_cast<size_t>(count), GeometryComponent());
  long long total = 0;
  nodeCounts.clear();
  for (GeometryComponent& component : components) {
    int nodes = 0, unused = 0;
    if (!file.integer(component.coordinateType) || !file.integer(nodes) || !file.integer(unused))
      return false;
    if (component.coordinateType < 1 || component.coordinateType > 3)
      return file.fail(formatText("coordinate type %d is not 1, 2 or 3", component.coordinateType));
    total += nodes;
    if (nodes < 0 || total > INT_MAX) return file.fail(formatText("node count %d", nodes));
    nodeCounts.push_back(nodes);
  }
  int unusedInteger = 0;
  if (!file.integer(unusedInteger)) return false;
  for (GeometryComponent& component : components)
    for (double& value : component.origin)
      if (!file.real(value)) return false;
  for (GeometryComponent& component : components)
    for (auto& row : component.orientation)
      for (double& value : row)
        if (!file.real(value)) return false;
  return true;
}

bool readCoordinates(const std::string& name, const std::string& text, int nodeCount,
                     GeometryComponent& component, std::string& message) {
  NumberReader file(name, text, message);
  // Three numbers of a node take at least five bytes: a count the file cannot hold is
  // refused before anything is allocated for it.
  if (static_cast<size_t>(nodeCount) > text.size() / 5 + 1) {
    message = formatText("%s, line %zu: the file ends before node %d.", name.c_str(),
                         lineCount(text), nodeCount);
    return false;
  }
  component.nodes.resize(static_cast<size_t>(nodeCount));
  for (GeometryNode& node : component.nodes)
    for (double& value : node.coordinates)
      if (!file.real(value)) return false;
  return true;
}

bool readConstraints(const std::string& name, const std::string& text, int points,
                     GeometryComponent& component, std::string& message) {
  size_t at = 0;
  int line = 0;
  const std::vector<double> zeros(static_cast<size_t>(std::max(points, 1)), 0.0);
  for (GeometryNode& node : component.nodes) {
    ++line;
    if (at >= text.size()) {
      message = formatText("%s, line %d: the file ends before node %d.", name.c_str(), line, line);
      return false;
    }
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view lineText = std::string_view(text).substr(at, end - at);
    at = end + 1;
    // The three expressions are the texts between the line's first six double quotes.
    size_t from = 0;
    for (std::string& expression : node.constraints) {
      const size_t open = lineText.find('"', from);
      const size_t close = open == std::string_view::npos ? open : lineText.find('"', open + 1);
      if (close == std::string_view::npos) {
        message = formatText("%s, line %d: three expressions in double quotes are expected.",
                             name.c_str(), line);
        return false;
      }
      expression = std::string(lineText.substr(open + 1, close - open - 1));
      from = close + 1;
      const ConstraintValue check = evaluateConstraint(expression, zeros.data(), points);
      if (check.status == ConstraintStatus::badSyntax) {
        message = formatText("%s, line %d: \"%s\" is not a constraint expression.", name.c_str(),
                             line, expression.c_str());
        return false;
      }
      if (check.status == ConstraintStatus::pointOutOfRange) {
        message = formatText("%s, line %d: \"%s\" names point %d outside 1 ... %d.", name.c_str(),
                             line, expression.c_str(), check.point, points);
        return false;
      }
    }
  }
  return true;
}

double constraintValue(const std::string& expression, const std::vector<double>& values) {
  return evaluateConstraint(expression, values.data(), static_cast<int>(values.size())).value;
}

// The local displacement of the node for real point values, as the animation file has it.
std::array<double, 3> localDisplacement(const GeometryComponent& component,
                                        const GeometryNode& node,
                                        const std::vector<double>& values) {
  const double e1 = constraintValue(node.constraints[0], values);
  const double e2 = constraintValue(node.constraints[1], values);
  const double e3 = constraintValue(node.constraints[2], values);
  const double degree = std::numbers::pi / 180.0;
  if (component.coordinateType == 2) {
    const double r = node.coordinates[0];
    const double theta = node.coordinates[1] * degree;
    const double moved = r == 0 ? theta : theta + std::atan(e2 / r);
    return {(r + e1) * std::cos(moved) - r * std::cos(theta),
            (r + e1) * std::sin(moved) - r * std::sin(theta), e3};
  }
  if (component.coordinateType == 3) {
    const double r = node.coordinates[0];
    const double theta = node.coordinates[1] * degree;
    const double phi = node.coordinates[2] * degree;
    double movedTheta = theta, movedPhi = phi;
    if (r != 0) {
      const double ring = r * std::sin(phi);
      movedPhi = ring == 0 ? phi : phi + std::atan(e3 / ring);
      movedTheta = theta + std::atan(e2 / r);
    }
    const double radius = r + e1;
    return {
        radius * std::sin(movedTheta) * std::cos(movedPhi) - r * std::sin(theta) * std::cos(phi),
        radius * std::sin(movedTheta) * std::sin(movedPhi) - r * std::sin(theta) * std::sin(phi),
        radius * std::cos(movedTheta) - r * std::cos(theta)};
  }
  return {e1, e2, e3};
}

std::array<double, 3> toGlobal(const GeometryComponent& component,
                               const std::array<double, 3>& local) {
  std::array<double, 3> global{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) global[c] += component.orientation[r][c] * local[r];
  return global;
}

}  // namespace

int StructureGeometry::nodeCount() const {
  int count = 0;
  for (const GeometryComponent& component : components)
    count += static_cast<int>(component.nodes.size());
  return count;
}

std::optional<StructureGeometry> readStructureGeometry(const std::string& testPath, int points,
                                                       std::string& message) {
  message.clear();
  const std::string structureName = resolveFileName(testPath + ".xyz");
  std::string text, problem;
  if (fileKindAt(structureName) == FileKind::missing) return std::nullopt;
  if (!readText(structureName, text, problem)) {
    message = formatText("Cannot read the structure file: %s.", problem.c_str());
    return std::nullopt;
  }
  StructureGeometry geometry;
  std::vector<int> nodeCounts;
  if (!readComponentTable(structureName, text, geometry.components, nodeCounts, message))
    return std::nullopt;
  for (size_t j = 0; j < geometry.components.size(); ++j) {
    GeometryComponent& component = geometry.components[j];
    const int number = static_cast<int>(j) + 1;
    const std::string coordinateName =
        resolveFileName(formatText("%s%d.xyz", testPath.c_str(), number));
    const std::string constraintName =
        resolveFileName(formatText("%s%d.cnt", testPath.c_str(), number));
    std::string coordinates, constraints;
    if (!readText(coordinateName, coordinates, problem)) {
      message = formatText("Cannot read the coordinate file of component %d: %s.", number,
                           problem.c_str());
      return std::nullopt;
    }
    if (!readText(constraintName, constraints, problem)) {
      message = formatText("Cannot read the constraint file of component %d: %s.", number,
                           problem.c_str());
      return std::nullopt;
    }
    if (!readCoordinates(coordinateName, coordinates, nodeCounts[j], component, message) ||
        !readConstraints(constraintName, constraints, points, component, message))
      return std::nullopt;
  }
  return geometry;
}

std::array<double, 3> nodePosition(const GeometryComponent& component, const GeometryNode& node) {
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
  std::array<double, 3> global = toGlobal(component, local);
  for (int k = 0; k < 3; ++k) global[k] += component.origin[k];
  return global;
}

std::array<std::complex<double>, 3> nodeDisplacement(const GeometryComponent& component,
                                                     const GeometryNode& node,
                                                     const std::vector<double>& re,
                                                     const std::vector<double>& im) {
  const std::array<double, 3> real = toGlobal(component, localDisplacement(component, node, re));
  const std::array<double, 3> imag = toGlobal(component, localDisplacement(component, node, im));
  return {std::complex<double>(real[0], imag[0]), std::complex<double>(real[1], imag[1]),
          std::complex<double>(real[2], imag[2])};
}

}  // namespace zor
