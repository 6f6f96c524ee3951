#pragma once
// The result files of an analysis, written into the test's folder at the end of an
// optimization run, where the host's other windows and the next start of the module read
// them:
//
//   testPath + ".mds"  modal summary (binary), analysis/modal_summary_file.h
//   testPath + ".mdp"  mode-shape animation (text), analysis/animation_file.h
//   testPath + ".gmk"  modal mass and stiffness (text), analysis/mass_stiffness_file.h
//   dataDirectory + "/ZOR/" + testLabel + ".mds|.mdp|.gmk"  copies.
//
// Every file is written beside its name and renamed over it, so a failed write leaves the
// previous file as it was. Problems are shown as messages, and the first one is returned as
// the failure.

#include "analysis/animation_file.h"
#include "analysis/modal_summary_file.h"
#include "core/stage_status.h"
#include "core/test_identity.h"

namespace zor {

// Converts the modal summary on disk into the animation file, using the structure file
// testPath + ".xyz", the component coordinate files "%s%d.xyz" and the constraint files
// "%s%d.cnt" (testPath, component number from 1); then writes the mass-stiffness file and
// the three copies under "ZOR". The reference point is the host's first reference point
// (with one input at least point 1). Each stop is a message: no summary ("Modal fitting
// first!"), no structure file ("Please Construct Structure First!"), a damaged structure
// file or summary, a reference point outside the points: nothing further is written.
// A component whose constraint file is missing ("Constrain Information needed!") or whose
// constraint or coordinate file is damaged (named with its line): no animation file is
// written, and the previous one and its copy are removed, as they show the modes of an
// earlier summary; the mass-stiffness file and the copies of the summary and of the
// mass-stiffness file are still made.
StageStatus writeShapeFiles(const TestIdentity& test, AnalysisUi& ui);

}  // namespace zor
