/*
 * Turns universal-file structures held in memory into dataset text, and converts DOFs between text
 * and a node with a signed direction code. In that code the magnitude picks the axis (1 to 3 for
 * X, Y, Z and 4 to 6 for RX, RY, RZ) and the sign gives the sense. The dataset writers return a
 * string framed by "    -1" lines and build it from shared helpers that keep the columns fixed.
 * Nothing is kept between calls, and writing the string to a file is left to the caller.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/uff.h"
#include "platform/format.h"

// The texts of the universal file that reading does not need: the datasets written and the
// DOF notation of the command line.

namespace zor {

std::string dofText(const UffDof& dof) {
  static const char* const names[] = {"X", "Y", "Z", "RX", "RY", "RZ"};
  std::string text = std::to_string(dof.node);
  const int magnitude = dof.direction < 0 ? -dof.direction : dof.direction;
  // A direction outside 1 to 6 in magnitude leaves the bare node number; node 12 with direction -3
  // gives "12-Z".
  if (magnitude >= 1 && magnitude <= 6) {
    text += dof.direction < 0 ? '-' : '+';
    text += names[magnitude - 1];
  }
  return text;
}

const char* uffDataTypeName(int type) {
  switch (type) {
    case 0:
      return "unknown";
    case 1:
      return "general";
    case 2:
      return "stress";
    case 3:
      return "strain";
    case 5:
      return "temperature";
    case 6:
      return "heat flux";
    case 8:
      return "displacement";
    case 9:
      return "reaction force";
    case 11:
      return "velocity";
    case 12:
      return "acceleration";
    case 13:
      return "excitation force";
    case 15:
      return "pressure";
    case 16:
      return "mass";
    case 17:
      return "time";
    case 18:
      return "frequency";
    case 19:
      return "rpm";
    case 20:
      return "order";
    case 21:
      return "sound pressure";
    case 22:
      return "sound intensity";
    case 23:
      return "sound power";
    default:
      return "other";
  }
}

// The position in the table is the type's code, so a new name goes at the end and the bound 12
// must grow with it.
const char* uffFunctionTypeName(int type) {
  static const char* const names[] = {"general",
                                      "time response",
                                      "auto spectrum",
                                      "cross spectrum",
                                      "FRF",
                                      "transmissibility",
                                      "coherence",
                                      "auto correlation",
                                      "cross correlation",
                                      "power spectral density",
                                      "energy spectral density",
                                      "probability density",
                                      "spectrum"};
  return type >= 0 && type <= 12 ? names[type] : "other";
}

// Empties dofs first; on a bad item it returns false with the items before it still in dofs.
// "12-z, 7" gives node 12 with direction -3, then node 7 with anyDirection.
bool parseDofList(const std::string& text, std::vector<UffDof>& dofs, std::string& error) {
  static const char* const names[] = {"RX", "RY", "RZ", "X", "Y", "Z"};
  static const int codes[] = {4, 5, 6, 1, 2, 3};
  dofs.clear();
  for (const std::string& raw : splitAtCommas(text)) {
    std::string item;
    // Spaces go even from inside an item, so "12 + x" reads as "12+X". The cast to unsigned char
    // is needed because toupper is undefined for negative char values.
    for (char c : raw)
      if (c != ' ') item += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t digits = 0;
    while (digits < item.size() && std::isdigit(static_cast<unsigned char>(item[digits]))) ++digits;
    UffDof dof;
    // Nine digits at most keep stoi within a 32-bit int; a longer number is refused instead of
    // throwing.
    const bool node = digits > 0 && digits <= 9;
    if (node) dof.node = std::stoi(item.substr(0, digits));
    std::string_view direction = std::string_view(item).substr(digits);
    int sign = 1;
    const bool signed_ =
        !direction.empty() && (direction.front() == '+' || direction.front() == '-');
    if (signed_) {
      sign = direction.front() == '-' ? -1 : 1;
      direction.remove_prefix(1);
    }
    // Only an item with nothing after the number means anyDirection. A sign alone, as in "12+",
    // leaves 0, which marks the item as invalid below.
    dof.direction = direction.empty() && !signed_ ? anyDirection : 0;
    // The whole remainder must match, so "X" is not found in "RX" and "XY" stays 0; "-RY" gives
    // -5.
    for (int k = 0; k < 6; ++k)
      if (direction == names[k]) dof.direction = sign * codes[k];
    if (!node || dof.direction == 0) {
      error = formatText(
          "\"%s\" is no DOF: a node number, then optionally a direction such as +Z, -X or RY",
          raw.c_str());
      return false;
    }
    dofs.push_back(dof);
  }
  return true;
}

namespace {

// Keeps an ID to exactly one record: a newline inside it would shift all records after it.
std::string idLine(const std::string& text) {
  std::string line = text.empty() ? std::string("NONE") : text.substr(0, 80);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line + "\n";
}

// Ends a line after perLine values and after the last: ten values at eight per line give lines of
// eight and two. No values give no line at all.
void appendIntegers(std::string& text, const std::vector<int>& values, size_t perLine) {
  for (size_t k = 0; k < values.size(); ++k) {
    text += formatText("%10d", values[k]);
    if ((k + 1) % perLine == 0 || k + 1 == values.size()) text += '\n';
  }
}

// A real in a field of 13 (E13.5): a value whose exponent takes three digits gets one digit
// less, so that it still fits with the space that parts it from the field before.
std::string realField(double value) {
  const double magnitude = std::fabs(value);
  // "-1.00000E+100" would fill all 13 columns and touch the field before. The upper limit lies
  // below 1e100 because 9.999995e99 already rounds up to 1.00000E+100 at five decimals.
  const bool wideExponent = magnitude >= 9.999995e99 || (magnitude > 0 && magnitude < 1e-99);
  return formatText(wideExponent ? "%13.4E" : "%13.5E", value);
}

void appendReals(std::string& text, const double* values, size_t count, size_t perLine) {
  for (size_t k = 0; k < count; ++k) {
    text += realField(values[k]);
    if ((k + 1) % perLine == 0 || k + 1 == count) text += '\n';
  }
}

}  // namespace

std::string uffNodesText(const std::vector<UffNode>& nodes) {
  std::string text = "    -1\n    15\n";
  for (const UffNode& node : nodes)
    text += formatText("%10d%10d%10d%10d", node.label, node.definitionSystem,
                       node.displacementSystem, node.color) +
            realField(node.coordinates[0]) + realField(node.coordinates[1]) +
            realField(node.coordinates[2]) + "\n";
  return text + "    -1\n";
}

std::string uffTraceLineText(const UffTraceLine& traceLine) {
  std::string text = "    -1\n    82\n";
  text += formatText("%10d%10zu%10d\n", traceLine.number, traceLine.nodes.size(), traceLine.color);
  text += idLine(traceLine.id);
  appendIntegers(text, traceLine.nodes, 8);
  return text + "    -1\n";
}

// Expects values to hold the nodes' values one node after another, at least nodes.size() times
// perNode of them; this is not checked here.
std::string uffDataAtNodesText(const UffDataAtNodes& data) {
  std::string text = "    -1\n    55\n";
  for (const std::string& id : data.idLines) text += idLine(id);
  text +=
      formatText("%10d%10d%10d%10d%10d%10d\n", data.modelType, data.analysisType,
                 data.dataCharacteristic, data.specificDataType, data.dataType, data.valuesPerNode);
  // The two counts share the first line with the integers, so six integers fit there before the
  // text wraps.
  std::vector<int> recordSeven{static_cast<int>(data.integers.size()),
                               static_cast<int>(data.reals.size())};
  recordSeven.insert(recordSeven.end(), data.integers.begin(), data.integers.end());
  appendIntegers(text, recordSeven, 8);
  appendReals(text, data.reals.data(), data.reals.size(), 6);
  // A complex value takes two reals: three complex values per node make perNode 6, and the node at
  // index 2 starts at values[12].
  const size_t perNode = static_cast<size_t>(data.valuesPerNode) * (data.isComplex() ? 2 : 1);
  for (size_t n = 0; n < data.nodes.size(); ++n) {
    text += formatText("%10d\n", data.nodes[n]);
    appendReals(text, data.values.data() + n * perNode, perNode, 6);
  }
  return text + "    -1\n";
}

}  // namespace zor
