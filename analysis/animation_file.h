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
// The structure it is built from: input/structure_file.h.

#include <string>
#include <vector>

#include "analysis/modal_summary_file.h"
#include "analysis/result_writing.h"
#include "input/structure_file.h"
#include "platform/atomic_file.h"

namespace zor {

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
