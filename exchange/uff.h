#pragma once
// The universal file format (UFF) of test and analysis data: a text file of datasets, each
// opened and closed by a line holding "-1" (columns 1 … 6), its second line giving the
// dataset number (and, for the binary form 58b, how the binary block is laid out).
//
// Read: 58 and 58b (a function at a nodal DOF: FRFs, spectra, time responses), 15 and 2411
// (nodes), 82 (trace lines), 55 (data at nodes: mode shapes, complex or real), 164 (units).
// Datasets of other numbers are skipped and listed. Written: 55, 15 and 82.
//
// Every record is checked: a dataset that ends early, a count that its records do not hold,
// a 58b byte count that does not fit its values, text where a number belongs, a record
// longer than its header says, a value that is not finite. The first fault is reported as
// "FILE, dataset N, line L: what" and nothing is returned. The reader never reads beyond the
// bytes it is given and allocates no more than those bytes can hold.

#include <array>
#include <complex>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// A nodal degree of freedom: node label and direction code (0 scalar, 1 … 6 = +X +Y +Z +RX
// +RY +RZ, negative codes the opposite directions).
struct UffDof {
  int node = 0;
  int direction = 0;
  bool operator==(const UffDof&) const = default;
};

// "12+Z", "3-RX", "7" (scalar).
std::string dofText(const UffDof& dof);

// The direction of a DOF given by its node alone: the node's only DOF in the data.
inline constexpr int anyDirection = 99;

// A list of DOFs "1+Z,12-X,7": a node number, then optionally a direction X Y Z RX RY RZ
// with an optional sign (+ when none); a node alone has anyDirection. Letter case and blanks
// do not matter. false with error naming the item.
bool parseDofList(const std::string& text, std::vector<UffDof>& dofs, std::string& error);

// Names of the specific data types of an axis and of the function types of dataset 58.
const char* uffDataTypeName(int type);
const char* uffFunctionTypeName(int type);

// One axis of a function (records 8 … 11 of dataset 58).
struct UffAxis {
  // Specific data type: 0 unknown, 1 general, 8 displacement, 9 reaction force, 11 velocity,
  // 12 acceleration, 13 excitation force, 15 pressure, 17 time, 18 frequency, 21 sound
  // pressure, …
  int dataType = 0;
  int lengthExponent = 0, forceExponent = 0, temperatureExponent = 0;
  std::string label, unitsLabel;
};

// Dataset 58 (text) or 58b (binary): a function of the abscissa at a response DOF, for a
// reference DOF.
struct UffFunction {
  int line = 0;  // the line of the dataset's opening "-1"
  bool binary = false;
  std::array<std::string, 5> idLines;
  int functionType = 0;  // 1 time response, 2 auto spectrum, 3 cross spectrum, 4 FRF, …
  int functionId = 0, version = 0, loadCase = 0;
  std::string responseEntity, referenceEntity;
  UffDof response, reference;
  int ordinateType = 0;  // 2 real single, 4 real double, 5 complex single, 6 complex double
  int pointCount = 0;
  bool evenSpacing = true;
  double abscissaMinimum = 0, abscissaIncrement = 0, zValue = 0;
  UffAxis abscissa, ordinate, denominator, zAxis;
  std::vector<double> abscissaValues;  // uneven spacing only: one per point
  // Real ordinates: one value per point; complex ordinates: real and imaginary part per point.
  std::vector<double> values;

  bool isComplex() const { return ordinateType == 5 || ordinateType == 6; }
  std::complex<double> value(size_t k) const {
    return isComplex() ? std::complex<double>(values[2 * k], values[2 * k + 1])
                       : std::complex<double>(values[k], 0.0);
  }
};

// A node of dataset 15 or 2411.
struct UffNode {
  int line = 0;  // the line of the node's record
  int label = 0;
  int definitionSystem = 0, displacementSystem = 0, color = 0;
  std::array<double, 3> coordinates{};
};

// A trace line of dataset 82: its nodes in drawing order, 0 lifting the pen.
struct UffTraceLine {
  int line = 0;  // the line of the trace line's first record
  int number = 0;
  int color = 0;
  std::string id;
  std::vector<int> nodes;
};

// Dataset 55: values at nodes, e.g. a mode shape.
struct UffDataAtNodes {
  int line = 0;  // the line of the dataset's opening "-1"
  std::array<std::string, 5> idLines;
  int modelType = 1;           // 1 structural
  int analysisType = 2;        // 2 normal mode, 3 complex eigenvalue first order, …
  int dataCharacteristic = 2;  // 1 scalar, 2 3-DOF translation, 3 6-DOF translation and rotation
  int specificDataType = 8;    // 8 displacement, 11 velocity, 12 acceleration, …
  int dataType = 5;            // 2 real, 5 complex
  int valuesPerNode = 3;
  // Record 7 after its two counts, and record 8. Normal mode: {load case, mode number} and
  // {frequency Hz, modal mass, viscous damping ratio, hysteretic damping ratio}.
  std::vector<int> integers;
  std::vector<double> reals;
  std::vector<int> nodes;
  // Per node valuesPerNode values; complex data as real and imaginary part.
  std::vector<double> values;

  bool isComplex() const { return dataType == 5; }
  std::complex<double> value(size_t node, size_t k) const {
    const size_t at = node * static_cast<size_t>(valuesPerNode) + k;
    return isComplex() ? std::complex<double>(values[2 * at], values[2 * at + 1])
                       : std::complex<double>(values[at], 0.0);
  }
};

// Dataset 164: the units of the file's values.
struct UffUnits {
  int line = 0;
  int code = 0;  // 1 SI (m, N), 2 BG (ft, lbf), 3 MG (m, kgf), … 9 user defined, 10 mm, N
  std::string description;
  int temperatureMode = 0;  // 1 absolute, 2 relative
  double lengthFactor = 1, forceFactor = 1, temperatureFactor = 1, temperatureOffset = 0;
};

struct UffSkipped {
  int line = 0;
  std::string identifier;  // the dataset number as the file gives it
};

struct UffFile {
  std::vector<UffFunction> functions;
  std::vector<UffNode> nodes;
  std::vector<UffTraceLine> traceLines;
  std::vector<UffDataAtNodes> dataAtNodes;
  std::vector<UffUnits> units;
  std::vector<UffSkipped> skipped;
  // What was read although the file is not quite as the format says, one text per case.
  std::vector<std::string> notes;
};

// Reads every dataset of bytes, the whole content of the file called name in messages.
// false with error set (and file unspecified) at the first fault.
bool readUff(std::string_view bytes, const std::string& name, UffFile& file, std::string& error);

// Reads the file at path (any letter case of its name).
bool readUffFile(const std::string& path, UffFile& file, std::string& error);

// Dataset 15 of the nodes, records "4I10,3E13.5".
std::string uffNodesText(const std::vector<UffNode>& nodes);

// Dataset 82 of one trace line.
std::string uffTraceLineText(const UffTraceLine& traceLine);

// Dataset 55 of data at nodes: records 7 and 8 as "8I10" and "6E13.5" lines, per node its
// number ("I10") and its values ("6E13.5", real and imaginary part in turn).
std::string uffDataAtNodesText(const UffDataAtNodes& data);

}  // namespace zor
