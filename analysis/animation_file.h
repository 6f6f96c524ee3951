#pragma once
// The mode-shape animation file testPath + ".mdp" and the host's structure geometry it is
// built from.
//
// Animation file (text): "n −S" (S the nodes of all components), n lines "%f" with the
// frequencies in the order of the summary's mode table, n lines "%f" with the damping
// ratios, then for every mode, every component and every node of it in file order one line
// "X_re X_im Y_re Y_im Z_re Z_im" ("%e" each): the node's complex displacement in global
// coordinates, mass-normalised at the reference point.
//
// Structure file testPath + ".xyz" (text): an integer whose value modulo 1000 is the number
// of components C; C lines "type nodes unused" (type 1 Cartesian, 2 cylindrical, 3
// spherical); an unused integer; C lines of three unused reals; for every component three
// lines of three reals, its orientation matrix M row by row.
// Component coordinate file "%s%d.xyz" (testPath, component from 1): one line of three reals
// per node: x, y, z (type 1), r, θ°, z (type 2) or r, θ°, φ° (type 3).
// Component constraint file "%s%d.cnt": one line per node with three expressions in double
// quotes, the node's displacement in the component's coordinates (type 1: dx, dy, dz;
// type 2: dr, arc along θ, dz; type 3: dr, arc along θ, arc along φ).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/modal_summary_file.h"
#include "analysis/result_writing.h"
#include "platform/atomic_file.h"

namespace zor {

enum class ConstraintStatus { ok, badSyntax, pointOutOfRange };

struct ConstraintValue {
  ConstraintStatus status = ConstraintStatus::ok;
  double value = 0;
  int point = 0;  // the offending point number when status is pointOutOfRange
};

// A constraint expression on the per-point values v (v[k − 1] belongs to point number k):
// a term is a signed integer k, optionally followed by "^" and a decimal factor c (default
// 1), worth c·v[k − 1] for k ≥ 1, −c·v[−k − 1] for k ≤ −1 and 0 for k = 0; an expression is
// one term or two terms joined by "&&" (their sum). An empty expression is 0. Point numbers
// beyond valueCount give pointOutOfRange, anything else outside this form badSyntax.
ConstraintValue evaluateConstraint(std::string_view expression, const double* values,
                                   int valueCount);

struct ConstraintTerm {
  int point = 0;  // signed point number; 0 contributes nothing
  double factor = 1;
};

// A constraint expression checked once, evaluated for every mode.
struct ParsedConstraint {
  int termCount = 0;
  std::array<ConstraintTerm, 2> terms{};
};

struct ComponentNode {
  std::array<ParsedConstraint, 3> constraints;
  std::array<double, 3> coordinates{};  // as in the coordinate file, angles in degrees
  int coordinateLine = 0;               // the line of the coordinate file it starts on
};

struct StructureComponent {
  int coordinateType = 1;         // 1 Cartesian, 2 cylindrical, 3 spherical
  int nodeCount = 0;              // from the structure file
  double orientation[3][3] = {};  // M[r][c]: value c of line r
  int orientationLines[3] = {};   // the structure file's line of each row of M
  std::vector<ComponentNode> nodes;
  // Where the component came from, for the messages (the node's constraint is on line
  // node + 1 of its file).
  std::string structureName, constraintName, coordinateName;
};

// The components of the structure file `name` with its text; false after a message naming
// the file and line (coordinate types other than 1 … 3 are refused).
bool readStructure(ResultJob& job, const std::string& name, std::string_view text,
                   std::vector<StructureComponent>& components);

// Reads the nodes of component `number` (from 1) from its constraint and coordinate files;
// valueCount is the number of points the expressions may name. A missing constraint file
// gives "Constrain Information needed!"; anything else is named with its file and line.
// False after the message.
bool readComponent(ResultJob& job, int number, StructureComponent& component, int valueCount);

// Writes the animation file from the summary and the components read into every one of
// outputs (the file and its copy), line by line. The shape of a mode over the points
// 0 … points − 1 is mass-normalised at `reference` (0-based): amplitudes
// a_k·2·(2π·f)^(1 − responseKind mod 3), scaled by G = √(2π·f·√(1 − ζ²)/a_reference),
// negated when cos φ_reference < 0, with the phases taken relative to φ_reference; a zero
// a_reference counts as 1e-12. In an OMA summary each point's pair is first taken relative
// to its record's reference pair; a point whose reference amplitude is zero (no group
// reference was found for it) gets amplitude 0, so it does not move, instead of a division
// by zero. A displacement that would not be a finite number is refused: false after a
// message naming what makes it so (the summary's shape at a point, or the file and line of
// the node's constraint, coordinates or component orientation). Failed writes are left to
// the outputs (AtomicFile::error).
bool writeAnimationFile(ResultJob& job, const std::vector<AtomicFile*>& outputs,
                        const std::string& summaryName, const ModalSummary& summary,
                        const std::vector<StructureComponent>& components, int points,
                        int reference);

}  // namespace zor
