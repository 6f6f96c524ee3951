#pragma once
// `zor export uff TEST.ini OUT.uff`: the identified modes of a test as universal-file
// datasets, for other tools of the field.
//
// From the modal summary testPath + ".mds", one dataset 55 per mode (normal-mode analysis
// type, complex data, three translations per node, displacement): record 8 holds the
// frequency (Hz), the modal mass 1 and the viscous damping ratio; the shape is the one of
// the mode-shape animation file, scaled to unit modal mass at the reference point. With the
// test's structure, the nodes are the structure's nodes (numbered 1 … S over its components)
// with their displacements in global coordinates, and dataset 15 gives their positions;
// without it, node k is measured point k and its value is the Z translation. Trace lines kept
// by the importer (testPath + "lines.uff") follow as dataset 82.
//
// With several inputs the modal participation follows as one more dataset 55 per mode
// (load case 2, ID line 2 "Modal participation"): at each input's reference DOF the factor
// Γ_j = φ_r·L_j/L_1, φ_r being the shape at input 1's reference point, so that input j's
// residues are those of the shape times Γ_j/φ_r. The factors are estimated from the test's
// data for the summary's modes, as the window does when it opens the test: with the analysis
// settings of profile.

#include <cstdio>
#include <string>

#include "platform/profile.h"

namespace zor {

// Exit status: 0 written, 1 refused input (message on log), 2 unusable arguments.
int exportUff(const std::string& testFile, const std::string& outFile, const ProfileReader& profile,
              std::FILE* log);

}  // namespace zor
