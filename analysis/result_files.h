#pragma once
// The result files of an analysis, written into the test's folder at the end of an
// optimization run, where the host's other windows and the next start of the module read
// them:
//
//   testPath + ".mds"  modal summary (binary, little-endian):
//       int32 n (−n in the OMA way), int32 method code 2,
//       n × {double frequency Hz, double damping ratio}, in ascending frequency,
//       shape records: classical {double amplitude, double phase°} at index n·t + i for
//       point row t and mode rank i; OMA {amplitude, phase°, reference amplitude,
//       reference phase°} at index (k − 1)·n + i for the point numbered k (number 0: no
//       record). Records never written are zero.
//   testPath + ".mdp"  mode-shape animation (text): "n −S", n frequencies, n damping
//       ratios, then per mode, component and node "X_re X_im Y_re Y_im Z_re Z_im" in
//       global coordinates, mass-normalised at the reference point.
//   testPath + ".gmk"  modal mass and stiffness (text): "n code", then per mode
//       "1 (2π·f)²".
//   dataDirectory + "/ZOR/" + testLabel + ".mds|.mdp|.gmk"  copies.
//
// Every file is written beside its name and renamed over it, so a failed write leaves the
// previous file as it was. Problems are shown as messages, and the first one is returned as
// the failure.

#include <string_view>

#include "core/analysis_state.h"
#include "core/stage_status.h"

namespace zor {

// Writes the modal summary from the current mode list and shapes (row t of shapeRe/shapeIm
// is input 0's row of point t), then runs writeShapeFiles. Nothing is written when
// modeCount is 0. The shapes are divided by the pole λ = 2π·f·(−ζ + j√(1 − ζ²)) once
// (responseKind mod 3 = 1) or twice (= 2); the amplitude is |s|·2·maxFrequency (classical,
// one input), |s|/2 (OMA, one input) or |s| (several inputs); the phase is arg s + 90°.
// In the OMA way a point name that could not be part of a file name, or whose number lies
// outside 0 … 9999, is refused with a message and nothing is written.
StageStatus writeModalResults(const DataView& data, int omaWay, const MeasurementGroups& groups,
                              const Modes& modes, const ModalFit& fit, AnalysisUi& ui);

// Converts the modal summary on disk into the animation file, using the structure file
// testPath + ".xyz", the component coordinate files "%s%d.xyz" and the constraint files
// "%s%d.cnt" (testPath, component number from 1); then writes the mass-stiffness file and
// the three copies under "ZOR". A damaged structure, coordinate or constraint file is named
// with its line in a message and no animation file is written (the previous one stays);
// the mass-stiffness file and the copies of the summary and the mass-stiffness file are
// still made when only a component's files are at fault.
StageStatus writeShapeFiles(const TestIdentity& test, AnalysisUi& ui);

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

}  // namespace zor
