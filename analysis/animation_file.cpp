#include "analysis/animation_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "platform/atomic_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"

namespace zor {
namespace {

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

// A decimal number with optional sign, point and exponent; "inf", "nan" and hexadecimal
// forms are refused.
bool parseReal(std::string_view item, double& value) {
  bool negative = false;
  if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
    negative = item.front() == '-';
    item.remove_prefix(1);
  }
  if (item.empty() ||
      !(std::isdigit(static_cast<unsigned char>(item.front())) || item.front() == '.'))
    return false;
  const auto result =
      std::from_chars(item.data(), item.data() + item.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != item.data() + item.size()) return false;
  if (negative) value = -value;
  return true;
}

// Reads the numbers of one text file and names the file and line of the first problem.
class NumberFile {
 public:
  NumberFile(ResultJob& job, const char* englishKind, const char* chineseKind, std::string name,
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
    if (parseReal(item, value)) return true;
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

  ResultJob& job_;
  const char* kind_;
  std::string name_;
  NumberItems items_;
};

}  // namespace

bool readStructure(ResultJob& job, const std::string& name, std::string_view text,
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
  double unusedReal = 0;
  for (int k = 0; k < 3 * count; ++k)
    if (!file.real(unusedReal)) return false;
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

namespace {

// ---------------------------------------------------------------------------------------
// Constraint expressions.

class ExpressionCursor {
 public:
  explicit ExpressionCursor(std::string_view text) : text_(text) {}
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool atEnd() const { return at_ >= text_.size(); }
  bool take(std::string_view token) {
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  // The longest run of characters that can make up a number.
  std::string_view numberRun(bool decimal) {
    const size_t start = at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const bool digit = c >= '0' && c <= '9';
      const bool exponentSign =
          (c == '+' || c == '-') && at_ > start && (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E');
      if (!(digit || (decimal && (c == '.' || c == 'e' || c == 'E' || exponentSign)))) break;
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// One term "k" or "k^c"; false on bad syntax.
bool parseTerm(ExpressionCursor& cursor, ConstraintTerm& term, long long& point) {
  cursor.skipSpace();
  std::string_view digits = cursor.numberRun(false);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), point);
  if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
    return false;
  cursor.skipSpace();
  term.factor = 1;
  if (cursor.take("^")) {
    cursor.skipSpace();
    if (!parseReal(cursor.numberRun(true), term.factor)) return false;
    cursor.skipSpace();
  }
  return true;
}

ConstraintStatus parseConstraint(std::string_view expression, int valueCount,
                                 ParsedConstraint& parsed, int& badPoint) {
  ExpressionCursor cursor(expression);
  parsed = ParsedConstraint();
  cursor.skipSpace();
  if (cursor.atEnd()) return ConstraintStatus::ok;
  for (;;) {
    ConstraintTerm term;
    long long point = 0;
    if (!parseTerm(cursor, term, point)) return ConstraintStatus::badSyntax;
    if (point > valueCount || point < -static_cast<long long>(valueCount)) {
      badPoint = static_cast<int>(std::clamp<long long>(point, INT_MIN, INT_MAX));
      return ConstraintStatus::pointOutOfRange;
    }
    term.point = static_cast<int>(point);
    parsed.terms[parsed.termCount++] = term;
    if (cursor.atEnd()) return ConstraintStatus::ok;
    if (parsed.termCount == 2 || !cursor.take("&&")) return ConstraintStatus::badSyntax;
  }
}

double evaluateParsed(const ParsedConstraint& parsed, const double* values) {
  double sum = 0;
  for (int k = 0; k < parsed.termCount; ++k) {
    const ConstraintTerm& term = parsed.terms[k];
    if (term.point > 0) sum += term.factor * values[term.point - 1];
    if (term.point < 0) sum -= term.factor * values[-term.point - 1];
  }
  return sum;
}

}  // namespace

ConstraintValue evaluateConstraint(std::string_view expression, const double* values,
                                   int valueCount) {
  ConstraintValue result;
  ParsedConstraint parsed;
  result.status = parseConstraint(expression, valueCount, parsed, result.point);
  if (result.status == ConstraintStatus::ok) result.value = evaluateParsed(parsed, values);
  return result;
}

// ---------------------------------------------------------------------------------------
// Components: constraints and coordinates of every node.

namespace {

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
bool readConstraints(ResultJob& job, const std::string& name, std::string_view text, int valueCount,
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

bool readCoordinates(ResultJob& job, const std::string& name, std::string_view text,
                     std::vector<ComponentNode>& nodes) {
  NumberFile file(job, "Coordinate file", "坐标文件", name, text);
  for (ComponentNode& node : nodes)
    for (double& value : node.coordinates) {
      if (!file.real(value)) return false;
      if (node.coordinateLine == 0) node.coordinateLine = file.line();
    }
  return true;
}

}  // namespace

bool readComponent(ResultJob& job, int number, StructureComponent& component, int valueCount) {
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

namespace {

using Vector3 = std::array<double, 3>;

bool finite(const Vector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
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

// The row of M whose products with the local displacement are not finite (the first row
// when only their sum is not).
int overflowingRow(const StructureComponent& component, const Vector3& local) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(component.orientation[r][c] * local[r])) return r;
  return 0;
}

// The local displacement in global coordinates: Mᵀ·local.
Vector3 globalDisplacement(const StructureComponent& component, const Vector3& local) {
  Vector3 global{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) global[c] += component.orientation[r][c] * local[r];
  return global;
}

}  // namespace

namespace {

// Writes one line, formatted once, into every output.
void writeLine(const std::vector<AtomicFile*>& outputs, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void writeLine(const std::vector<AtomicFile*>& outputs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatTextV(format, args);
  va_end(args);
  for (AtomicFile* output : outputs) output->write(text);
}

// The mode's normalised shape and the nodes' displacements of one mode, checked for numbers
// that are not finite; the message names their cause.
class ModeDisplacements {
 public:
  ModeDisplacements(ResultJob& job, const std::string& summaryName, const ModalSummary& summary,
                    int rank)
      : job_(job), summaryName_(summaryName), summary_(summary), rank_(rank) {}

  // The shape over the points; false after a message when a value is not finite.
  bool shape(int points, int reference) {
    const std::vector<std::complex<double>> shape =
        normalisedModeShape(summary_, rank_, points, reference, job_.test.responseKind);
    re_.resize(shape.size());
    im_.resize(shape.size());
    for (size_t k = 0; k < shape.size(); ++k) {
      re_[k] = shape[k].real();
      im_[k] = shape[k].imag();
    }
    for (int k = 0; k < points; ++k)
      if (!std::isfinite(re_[k]) || !std::isfinite(im_[k]))
        return fail(formatText(
            job_.test.text("Modal summary %s: the shape of mode %d (%g Hz) at point %d is not "
                           "a finite number!",
                           "模态结果文件 %s: 第 %d 阶模态 (%g Hz) 在测点 %d 的振型不是有限数值!"),
            summaryName_.c_str(), rank_ + 1, summary_.frequencies[rank_], k + 1));
    return true;
  }

  // The real and imaginary global displacement of a node; false after a message naming the
  // file and line at fault when one is not finite.
  bool node(const StructureComponent& component, size_t index, Vector3& real, Vector3& imag) {
    const ComponentNode& node = component.nodes[index];
    for (int part = 0; part < 2; ++part) {
      const Vector3 e = constraintValues(node, part == 0 ? re_.data() : im_.data());
      if (!finite(e))
        return fail(component.constraintName, static_cast<int>(index) + 1, "Constraint file",
                    "约束文件");
      const Vector3 local = localDisplacement(component, node, e);
      if (!finite(local))
        return fail(component.coordinateName, node.coordinateLine, "Coordinate file", "坐标文件");
      (part == 0 ? real : imag) = globalDisplacement(component, local);
      if (!finite(part == 0 ? real : imag))
        return fail(component.structureName,
                    component.orientationLines[overflowingRow(component, local)], "Structure file",
                    "几何结构文件");
    }
    return true;
  }

 private:
  bool fail(const std::string& text) {
    job_.report(text);
    return false;
  }
  bool fail(const std::string& name, int line, const char* english, const char* chinese) {
    const std::string detail =
        formatText(job_.test.text("the displacement of mode %d (%g Hz) is not a finite number",
                                  "第 %d 阶模态 (%g Hz) 的位移不是有限数值"),
                   rank_ + 1, summary_.frequencies[rank_]);
    return fail(formatText(job_.test.text("%s %s, line %d: %s!", "%s %s, 第 %d 行: %s!"),
                           job_.test.text(english, chinese), name.c_str(), line, detail.c_str()));
  }

  ResultJob& job_;
  const std::string& summaryName_;
  const ModalSummary& summary_;
  int rank_;
  std::vector<double> re_, im_;
};

}  // namespace

bool writeAnimationFile(ResultJob& job, const std::vector<AtomicFile*>& outputs,
                        const std::string& summaryName, const ModalSummary& summary,
                        const std::vector<StructureComponent>& components, int points,
                        int reference) {
  int totalNodes = 0;
  for (const StructureComponent& component : components) totalNodes += component.nodeCount;
  writeLine(outputs, "%d %d\n", summary.modeCount, -totalNodes);
  for (double f : summary.frequencies) writeLine(outputs, "%f\n", f);
  for (double zeta : summary.dampings) writeLine(outputs, "%f\n", zeta);
  for (int rank = 0; rank < summary.modeCount; ++rank) {
    ModeDisplacements mode(job, summaryName, summary, rank);
    if (!mode.shape(points, reference)) return false;
    for (const StructureComponent& component : components)
      for (size_t node = 0; node < component.nodes.size(); ++node) {
        Vector3 real, imag;
        if (!mode.node(component, node, real, imag)) return false;
        writeLine(outputs, "%e %e %e %e %e %e\n", real[0], imag[0], real[1], imag[1], real[2],
                  imag[2]);
      }
  }
  return true;
}

}  // namespace zor
