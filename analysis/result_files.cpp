#include "analysis/result_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "numerics/dense_kernels.h"
#include "platform/atomic_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;

constexpr std::int32_t methodCode = 2;
constexpr int maxRecordPointNumber = 9999;
constexpr size_t headerBytes = 8;
constexpr size_t modeEntryBytes = 16;

double pi() { return 4.0 * std::atan(1.0); }

// responseKind modulo 3: 0 displacement, 1 velocity, 2 acceleration.
int responseOrder(int responseKind) {
  const int order = responseKind % 3;
  return order < 0 ? order + 3 : order;
}

// ---------------------------------------------------------------------------------------
// Little-endian fields of the modal summary.

void putInt32(std::string& bytes, size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (size_t b = 0; b < 4; ++b) bytes[offset + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

void putDouble(std::string& bytes, size_t offset, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (size_t b = 0; b < 8; ++b) bytes[offset + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

std::int32_t getInt32(const std::string& bytes, size_t offset) {
  std::uint32_t bits = 0;
  for (size_t b = 0; b < 4; ++b)
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + b])) << (8 * b);
  return static_cast<std::int32_t>(bits);
}

double getDouble(const std::string& bytes, size_t offset) {
  std::uint64_t bits = 0;
  for (size_t b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + b])) << (8 * b);
  return std::bit_cast<double>(bits);
}

// ---------------------------------------------------------------------------------------
// Whole files.

bool readWholeFile(const std::string& path, std::string& contents) {
  FilePtr file = openFile(path, "rb");
  if (!file) return false;
  contents.clear();
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) contents.append(buffer, got);
  return std::ferror(file.get()) == 0;
}

// What writing the results works on. Every message shown is kept: the first is the reason
// the writing failed.
struct ResultJob {
  const TestIdentity& test;
  AnalysisUi& ui;
  std::string firstMessage;

  void report(const std::string& text) {
    ui.showMessage(text);
    if (firstMessage.empty()) firstMessage = text;
  }
  StageStatus status() const {
    return firstMessage.empty() ? StageStatus::done() : StageStatus::failed(firstMessage);
  }
};

// What the summary is made of.
struct SummaryInput {
  const Spectra& spectra;
  int omaWay;
  const MeasurementGroups& groups;
  const Modes& modes;
  const ModalFit& fit;
};

void writeShapeFiles(ResultJob& job);

void showCannotWrite(ResultJob& job, const std::string& path) {
  job.report(formatText(job.test.text("Can't write %s!", "无法写入 %s!"), path.c_str()));
}

// Replaces path by bytes; a message naming the file when that fails.
bool writeWholeFile(ResultJob& job, const std::string& path, const std::string& bytes) {
  AtomicFile out(path, true);
  const bool written = out.isOpen() &&
                       std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                       out.commit();
  if (!written) showCannotWrite(job, path);
  return written;
}

// ---------------------------------------------------------------------------------------
// The modal summary.

struct ShapePair {
  double amplitude = 0;
  double phase = 0;  // degrees
};

// The summary's amplitude and phase of mode m at shape row `row`.
ShapePair summaryPair(const ResultJob& job, const SummaryInput& in, int row, int m) {
  const double f = in.modes.modeFrequency[m];
  const double zeta = in.modes.modeDamping[m];
  const Complex lambda = 2.0 * pi() * f * Complex(-zeta, std::sqrt(1.0 - zeta * zeta));
  Complex s(in.fit.shapeRe[row][m], in.fit.shapeIm[row][m]);
  for (int k = responseOrder(job.test.responseKind); k > 0; --k) s /= lambda;
  double amplitude = std::abs(s);
  if (job.test.inputCount == 1)
    amplitude = in.omaWay != 0 ? amplitude / 2.0 : amplitude * 2.0 * in.spectra.maxFrequency;
  return {amplitude, std::atan2(s.imag(), s.real()) * 180.0 / pi() + 90.0};
}

// The record numbers of the OMA way's points (0: no record); false after a message when a
// point name cannot be used.
bool omaPointNumbers(ResultJob& job, const SummaryInput& in, int points, std::vector<int>& numbers) {
  numbers.assign(static_cast<size_t>(points), 0);
  for (int t = 0; t < points; ++t) {
    const std::string name =
        static_cast<size_t>(t) < in.groups.pointNumbers.size() ? in.groups.pointNumbers[t] : std::string();
    const int number = integerPrefixValue(name);
    if (!isSafeFileNamePart(name) || number < 0 || number > maxRecordPointNumber) {
      job.report(formatText(
          job.test.text("Point name %s can't be used for the modal results (numbers 0 ... %d)!",
                    "测点名 %s 不能用于模态结果 (编号 0 ... %d)!"),
          name.c_str(), maxRecordPointNumber));
      return false;
    }
    numbers[t] = number;
  }
  return true;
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
  NumberFile(ResultJob& job, const char* englishKind, const char* chineseKind,
             std::string name, std::string_view text)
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
    return fail(items_.line(), formatText(job_.test.text("\"%s\" is not a number", "\"%s\" 不是数值"),
                                          std::string(item).c_str()));
  }

  int line() const { return items_.line(); }

  bool fail(int line, const std::string& detail) {
    job_.report(formatText(job_.test.text("%s %s, line %d: %s!", "%s %s, 第 %d 行: %s!"),
                                     kind_, name_.c_str(), line, detail.c_str()));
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

struct Component {
  int coordinateType = 1;  // 1 Cartesian, 2 cylindrical, 3 spherical
  int nodeCount = 0;
  double orientation[3][3] = {};  // M[r][c]: value c of line r
};

bool readStructure(ResultJob& job, const std::string& name, std::string_view text,
                   std::vector<Component>& components) {
  NumberFile file(job, "Structure file", "几何结构文件", name, text);
  int first = 0;
  if (!file.integer(first)) return false;
  const int count = first % 1000;
  if (count < 0)
    return file.fail(file.line(), formatText(job.test.text("component count %d", "部件数 %d"), count));
  components.assign(static_cast<size_t>(count), Component());
  long long totalNodes = 0;
  for (Component& component : components) {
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
      return file.fail(typeLine,
                       formatText(job.test.text("node count %d", "节点数 %d"), component.nodeCount));
  }
  int unusedInteger = 0;
  if (!file.integer(unusedInteger)) return false;
  double unusedReal = 0;
  for (int k = 0; k < 3 * count; ++k)
    if (!file.real(unusedReal)) return false;
  for (Component& component : components)
    for (auto& row : component.orientation)
      for (double& value : row)
        if (!file.real(value)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// Constraint expressions.

struct ConstraintTerm {
  int point = 0;
  double factor = 1;
};

struct ParsedConstraint {
  int termCount = 0;
  std::array<ConstraintTerm, 2> terms{};
};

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

// ---------------------------------------------------------------------------------------
// Components: constraints and coordinates of every node.

struct Node {
  std::array<ParsedConstraint, 3> constraints;
  std::array<double, 3> coordinates{};
};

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

bool readConstraints(ResultJob& job, const std::string& name, std::string_view text,
                     int valueCount, std::vector<Node>& nodes) {
  const std::vector<std::string_view> lines = textLines(text);
  auto fail = [&](int line, const std::string& detail) {
    job.report(formatText(job.test.text("%s %s, line %d: %s!", "%s %s, 第 %d 行: %s!"),
                                    job.test.text("Constraint file", "约束文件"), name.c_str(), line,
                                    detail.c_str()));
    return false;
  };
  for (size_t k = 0; k < nodes.size(); ++k) {
    const int line = static_cast<int>(k) + 1;
    if (k >= lines.size())
      return fail(
          line,
          formatText(job.test.text("the file ends before node %d", "文件在节点 %d 之前结束"), line));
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
                     std::vector<Node>& nodes) {
  NumberFile file(job, "Coordinate file", "坐标文件", name, text);
  for (Node& node : nodes)
    for (double& value : node.coordinates)
      if (!file.real(value)) return false;
  return true;
}

// The nodes of component `number` (from 1); false after a message.
bool readComponent(ResultJob& job, int number, const Component& component, int valueCount,
                   std::vector<Node>& nodes) {
  const std::string constraintName =
      resolveFileName(formatText("%s%d.cnt", job.test.testPath.c_str(), number));
  const std::string coordinateName =
      resolveFileName(formatText("%s%d.xyz", job.test.testPath.c_str(), number));
  std::string constraintText;
  if (!readWholeFile(constraintName, constraintText)) {
    job.report(job.test.text("Constrain Information needed!", "需要输入约束信息!"));
    return false;
  }
  std::string coordinateText;
  if (!readWholeFile(coordinateName, coordinateText)) {
    job.report(
        formatText(job.test.text("Coordinate file %s can't be opened!", "无法打开坐标文件 %s!"),
                   coordinateName.c_str()));
    return false;
  }
  nodes.assign(static_cast<size_t>(component.nodeCount), Node());
  return readConstraints(job, constraintName, constraintText, valueCount, nodes) &&
         readCoordinates(job, coordinateName, coordinateText, nodes);
}

// Displacement of a node in global coordinates for the per-point values.
std::array<double, 3> nodeDisplacement(const Component& component, const Node& node,
                                       const double* values) {
  const double e1 = evaluateParsed(node.constraints[0], values);
  const double e2 = evaluateParsed(node.constraints[1], values);
  const double e3 = evaluateParsed(node.constraints[2], values);
  const double degree = pi() / 180.0;
  std::array<double, 3> local{e1, e2, e3};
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
  std::array<double, 3> global{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) global[c] += component.orientation[r][c] * local[r];
  return global;
}

// The modal summary as read back: header, mode table and records.
struct Summary {
  std::string bytes;
  int modeCount = 0;
  bool oma = false;
  std::int32_t code = 0;
  size_t recordBytes = 16;
  std::vector<double> frequency, damping;

  size_t tableEnd() const { return headerBytes + modeEntryBytes * modeCount; }
  size_t record(int point, int rank) const {
    return tableEnd() + (static_cast<size_t>(modeCount) * point + rank) * recordBytes;
  }
};

// Parses the summary; false after a message when it is too short for its count and points.
bool parseSummary(ResultJob& job, const std::string& name, int points, Summary& summary) {
  const std::string& bytes = summary.bytes;
  auto damaged = [&]() {
    job.report(formatText(
        job.test.text("Modal summary %s is damaged or too short!", "模态结果文件 %s 已损坏或长度不足!"),
        name.c_str()));
    return false;
  };
  if (bytes.size() < headerBytes) return damaged();
  const std::int32_t count = getInt32(bytes, 0);
  if (count == INT32_MIN) return damaged();
  summary.oma = count < 0;
  summary.modeCount = std::abs(count);
  summary.code = getInt32(bytes, 4);
  summary.recordBytes = summary.oma ? 32 : 16;
  const size_t n = static_cast<size_t>(summary.modeCount);
  if ((bytes.size() - headerBytes) / modeEntryBytes < n) return damaged();
  const size_t recordRow = n * summary.recordBytes;
  if (points > 0 && n > 0 &&
      (bytes.size() - summary.tableEnd()) / recordRow < static_cast<size_t>(points))
    return damaged();
  summary.frequency.resize(n);
  summary.damping.resize(n);
  for (size_t i = 0; i < n; ++i) {
    summary.frequency[i] = getDouble(bytes, headerBytes + modeEntryBytes * i);
    summary.damping[i] = getDouble(bytes, headerBytes + modeEntryBytes * i + 8);
  }
  return true;
}

// The mass-normalised complex shape of mode `rank` over the points 0 … points − 1.
void normalisedShape(const ResultJob& job, const Summary& summary, int rank, int points,
                     int reference, std::vector<double>& re, std::vector<double>& im) {
  const double f = summary.frequency[rank];
  const double zeta = summary.damping[rank];
  const double omega = 2.0 * pi() * f;
  const int exponent = 1 - responseOrder(job.test.responseKind);
  std::vector<double> amplitude(static_cast<size_t>(points)), phase(static_cast<size_t>(points));
  for (int k = 0; k < points; ++k) {
    const size_t at = summary.record(k, rank);
    double a = getDouble(summary.bytes, at);
    double phi = getDouble(summary.bytes, at + 8);
    if (summary.oma) {
      // A point without a reference pair carries no shape information.
      const double referenceAmplitude = getDouble(summary.bytes, at + 16);
      a = referenceAmplitude == 0 ? 0 : a / referenceAmplitude;
      phi -= getDouble(summary.bytes, at + 24);
    }
    amplitude[k] = a * 2.0 * std::pow(omega, exponent);
    phase[k] = phi;
  }
  const double referenceAmplitude = amplitude[reference] == 0 ? 1e-12 : amplitude[reference];
  const double degree = pi() / 180.0;
  double scale = std::sqrt(omega * std::sqrt(1.0 - zeta * zeta) / referenceAmplitude);
  if (std::cos(phase[reference] * degree) < 0) scale = -scale;
  re.resize(static_cast<size_t>(points));
  im.resize(static_cast<size_t>(points));
  for (int k = 0; k < points; ++k) {
    const double angle = (phase[k] - phase[reference]) * degree;
    re[k] = scale * amplitude[k] * std::cos(angle);
    im[k] = scale * amplitude[k] * std::sin(angle);
  }
}

bool writeAnimationFile(ResultJob& job, const std::string& path, const Summary& summary,
                        const std::vector<Component>& components,
                        const std::vector<std::vector<Node>>& nodes, int points, int reference) {
  AtomicFile out(path);
  if (!out.isOpen()) {
    showCannotWrite(job, path);
    return false;
  }
  std::FILE* file = out.get();
  int totalNodes = 0;
  for (const Component& component : components) totalNodes += component.nodeCount;
  std::fprintf(file, "%d %d\n", summary.modeCount, -totalNodes);
  for (double f : summary.frequency) std::fprintf(file, "%f\n", f);
  for (double zeta : summary.damping) std::fprintf(file, "%f\n", zeta);
  std::vector<double> re, im;
  for (int rank = 0; rank < summary.modeCount; ++rank) {
    normalisedShape(job, summary, rank, points, reference, re, im);
    for (size_t j = 0; j < components.size(); ++j)
      for (const Node& node : nodes[j]) {
        const std::array<double, 3> real = nodeDisplacement(components[j], node, re.data());
        const std::array<double, 3> imag = nodeDisplacement(components[j], node, im.data());
        std::fprintf(file, "%e %e %e %e %e %e\n", real[0], imag[0], real[1], imag[1], real[2],
                     imag[2]);
      }
  }
  if (out.commit()) return true;
  showCannotWrite(job, path);
  return false;
}

bool writeMassStiffnessFile(ResultJob& job, const std::string& path, const Summary& summary) {
  AtomicFile out(path);
  bool written = out.isOpen();
  if (written) {
    std::fprintf(out.get(), "%d %d\n", summary.modeCount, summary.code);
    for (double f : summary.frequency) {
      const double omega = 2.0 * pi() * f;
      std::fprintf(out.get(), "%e %e\n", 1.0, omega * omega);
    }
    written = out.commit();
  }
  if (!written) showCannotWrite(job, path);
  return written;
}

void copyResult(ResultJob& job, const std::string& from, const std::string& to) {
  std::string bytes;
  if (!readWholeFile(from, bytes)) {
    job.report(formatText(job.test.text("Can't read %s!", "无法读取 %s!"), from.c_str()));
    return;
  }
  writeWholeFile(job, resolveFileName(to), bytes);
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

StageStatus writeModalResults(const DataView& data, int omaWay, const MeasurementGroups& groups,
                              const Modes& modes, const ModalFit& fit, AnalysisUi& ui) {
  ResultJob job{data.test, ui, {}};
  const SummaryInput in{data.spectra, omaWay, groups, modes, fit};
  const int n = in.modes.modeCount;
  const int points = in.spectra.pointCount;
  if (n <= 0 || points < 1) return StageStatus::done();
  const int rows = job.test.inputCount * points;
  if (in.fit.shapeRe.rows() < rows || in.fit.shapeIm.rows() < rows || in.fit.shapeRe.cols() < n ||
      in.fit.shapeIm.cols() < n || n > modeArraySize)
    return StageStatus::done();
  const bool oma = in.omaWay != 0;
  const size_t recordBytes = oma ? 32 : 16;

  // In the OMA way records go by point number, and the file reaches the highest one.
  std::vector<int> numbers;
  int recordRows = points;
  const int omaPoints = std::min(points, maxGroupedPoints);
  if (oma) {
    if (!omaPointNumbers(job, in, omaPoints, numbers)) return job.status();
    for (int number : numbers) recordRows = std::max(recordRows, number);
  }

  const size_t tableEnd = headerBytes + modeEntryBytes * static_cast<size_t>(n);
  std::string bytes(tableEnd + static_cast<size_t>(recordRows) * n * recordBytes, '\0');
  putInt32(bytes, 0, oma ? -n : n);
  putInt32(bytes, 4, methodCode);

  std::vector<int> order(static_cast<size_t>(n));
  sortIndices(in.modes.modeFrequency.data(), n, order.data(), false);
  for (int i = 0; i < n; ++i) {
    putDouble(bytes, headerBytes + modeEntryBytes * i, in.modes.modeFrequency[order[i]]);
    putDouble(bytes, headerBytes + modeEntryBytes * i + 8, in.modes.modeDamping[order[i]]);
  }
  auto recordAt = [&](int recordRow, int rank) {
    return tableEnd + (static_cast<size_t>(n) * recordRow + rank) * recordBytes;
  };
  auto putPair = [&](size_t offset, const ShapePair& pair) {
    putDouble(bytes, offset, pair.amplitude);
    putDouble(bytes, offset + 8, pair.phase);
  };

  if (!oma) {
    for (int t = 0; t < points; ++t)
      for (int i = 0; i < n; ++i) putPair(recordAt(t, i), summaryPair(job, in, t, order[i]));
  } else {
    for (int t = 0; t < omaPoints; ++t)
      if (numbers[t] != 0)
        for (int i = 0; i < n; ++i)
          putPair(recordAt(numbers[t] - 1, i), summaryPair(job, in, t, order[i]));
    // The reference pair of every point is that of its group's reference point; with several
    // inputs only the reference point of the first input counts.
    const int firstReference =
        job.test.referencePoints.empty() ? 0 : job.test.referencePoints[0];
    for (int t = 0; t < omaPoints; ++t) {
      if (in.groups.pointIsReference[t] == 0) continue;
      if (job.test.inputCount > 1 &&
          !(numbers[t] == firstReference ||
            (numbers[t] == 0 && in.groups.samePositionPoint[t] == firstReference)))
        continue;
      for (int i = 0; i < n; ++i) {
        const ShapePair pair = summaryPair(job, in, t, order[i]);
        for (int q = 0; q < omaPoints; ++q)
          if (in.groups.pointGroup[q] == in.groups.pointGroup[t] && numbers[q] != 0)
            putPair(recordAt(numbers[q] - 1, i) + 16, pair);
      }
    }
  }

  if (!writeWholeFile(job, resolveFileName(job.test.testPath + ".mds"), bytes)) return job.status();
  writeShapeFiles(job);
  return job.status();
}

StageStatus writeShapeFiles(const TestIdentity& test, AnalysisUi& ui) {
  ResultJob job{test, ui, {}};
  writeShapeFiles(job);
  return job.status();
}

namespace {

void writeShapeFiles(ResultJob& job) {
  const TestIdentity& test = job.test;
  const int points = test.testPointCount;
  int reference = test.referencePoints.empty() ? -1 : test.referencePoints[0] - 1;
  if (test.inputCount <= 1) reference = std::max(reference, 0);

  std::error_code ignored;
  fs::create_directories(job.test.dataDirectory + "/ZOR", ignored);

  Summary summary;
  const std::string summaryName = resolveFileName(job.test.testPath + ".mds");
  if (!readWholeFile(summaryName, summary.bytes)) {
    job.report(job.test.text("Modal fitting first!", "请先进行模态拟合！"));
    return;
  }
  std::string structureText;
  const std::string structureName = resolveFileName(job.test.testPath + ".xyz");
  if (!readWholeFile(structureName, structureText)) {
    job.report(job.test.text("Please Construct Structure First!", "请先输入几何结构!"));
    return;
  }
  std::vector<Component> components;
  if (!readStructure(job, structureName, structureText, components)) return;
  if (!parseSummary(job, summaryName, points, summary)) return;
  if (reference < 0 || reference >= points) {
    job.report(
        formatText(job.test.text("Reference point %d is not a measured point 1 ... %d!",
                             "参考点 %d 不是测点 1 ... %d!"),
                   reference + 1, points));
    return;
  }

  // Every component is read before the animation file is begun, so a damaged component
  // leaves the previous animation file in place.
  std::vector<std::vector<Node>> nodes(components.size());
  bool componentsRead = true;
  for (size_t j = 0; j < components.size() && componentsRead; ++j)
    componentsRead = readComponent(job, static_cast<int>(j) + 1, components[j], points, nodes[j]);

  const std::string animationName = resolveFileName(job.test.testPath + ".mdp");
  const bool animationWritten =
      componentsRead &&
      writeAnimationFile(job, animationName, summary, components, nodes, points, reference);
  const std::string massName = resolveFileName(job.test.testPath + ".gmk");
  const bool massWritten = writeMassStiffnessFile(job, massName, summary);

  const char* directory = job.test.dataDirectory.c_str();
  const char* prefix = job.test.testPrefix.c_str();
  const char* name = job.test.testName.c_str();
  if (animationWritten)
    copyResult(job, animationName, formatText("%s/ZOR/%s%s#.mdp", directory, prefix, name));
  copyResult(job, summaryName, formatText("%s/ZOR/%s%s#.mds", directory, prefix, name));
  if (massWritten)
    copyResult(job, massName, formatText("%s/ZOR/%s%s#.gmk", directory, prefix, name));
}

}  // namespace

}  // namespace zor
