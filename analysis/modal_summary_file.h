#pragma once
// The modal summary testPath + ".mds": the mode table and the shape of every mode at every
// measured point, written at the end of an optimization run and read back by the next start
// of the module and by the conversion into the animation file.
//
// Binary, little-endian, n modes:
//   offset 0   int32 n in the classical way, −n in the OMA way
//   offset 4   int32 method code 2
//   offset 8   n × {double frequency Hz, double damping ratio (fraction)}, ascending frequency
//   then       the shape records, 16 bytes each in the classical way, 32 in the OMA way:
//     classical {double amplitude, double phase°} at index n·t + i for the point in shape
//       row t and the mode of rank i (its position in the table);
//     OMA {amplitude, phase°, reference amplitude, reference phase°} at index (k − 1)·n + i
//       for the point numbered k; a point numbered 0 has no record. The reference pair is
//       the pair of the point's group reference for the same mode: the point its half
//       spectra were taken against for the first input (with one input the group's first
//       reference; with several the reference numbered, or standing at the point numbered,
//       as the first input's reference point). A group without one keeps a zero pair.
//   Records never written are zero.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/result_writing.h"
#include "core/analysis_state.h"
#include "core/stage_status.h"
#include "input/modal_summary.h"

namespace zor {

inline constexpr std::int32_t summaryMethodCode = 2;
inline constexpr size_t summaryHeaderBytes = 8;
inline constexpr size_t summaryModeEntryBytes = 16;
inline constexpr size_t classicalRecordBytes = 16;
inline constexpr size_t omaRecordBytes = 32;
// The highest point number that gets an OMA record: records are placed by number, so the
// number bounds the file's size (9999 points of 200 modes are 64 MB).
inline constexpr int maxRecordPointNumber = 9999;

// Writes the modal summary from the current mode list and shapes (row t of shapeRe/shapeIm
// is input 0's row of point t), then runs writeShapeFiles. Nothing is written when
// modeCount is 0. The summary and the files made from its bytes in memory are written as
// one set (analysis/result_files.h). Fails when the summary cannot be written, or, after a
// message naming the mode, when a mode's table entry or shape values would not be finite
// numbers (nothing is written then); once the summary is written, what writeShapeFiles
// reports comes back as warnings of a done status. The shapes are divided by the pole λ = 2π·f·(−ζ
// + j√(1 − ζ²)) once (responseKind mod 3 = 1) or twice (= 2); the amplitude is |s|·2·maxFrequency
// (classical, one input), |s|/2 (OMA, one input) or |s| (several inputs); the phase is arg s + 90°.
// In the OMA way every point's number is the integer at the start of its name. A name that
// could not be part of a file name (isSafeFileNamePart: it cannot be a measured point's, so
// the grouping is damaged), or whose number lies outside 0 … 9999, is refused with a
// message naming it, and nothing is written.
StageStatus writeModalResults(const StageInputs& data, int omaWay, const MeasurementGroups& groups,
                              const Modes& modes, const ModalFit& fit, AnalysisUi& ui);

// Whether a mode can make finite result files: a finite frequency whose stiffness (2π·f)² is
// finite, and a finite damping ratio of at most 1 in magnitude.
bool summaryModeUsable(double frequency, double damping);

}  // namespace zor
