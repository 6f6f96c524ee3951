#pragma once
// The multivariate mode indicator (MvMIF) of the loaded spectra.

#include "core/spectra.h"
#include "core/stage_status.h"
#include "core/test_identity.h"

namespace zor {

// For every line i < lineCount, with H the (points × inputs) matrix of the measured spectra
// (frfRe/frfIm row input·pointCount + point, column i) and X its real parts (even
// responseKind in the Classical way) or its imaginary parts (odd responseKind, or omaWay):
//   A = Re(HᴴH), B = XᵀX (inputs × inputs), and the eigenvalues λ of B·x = λ·A·x,
// which lie in [0, 1] and drop towards 0 at a natural frequency. mifTable[j][i] is the
// j-th largest (row 0 the largest). A line where A[0][0] is exactly 0 carries no data and
// gets 1 in every row; so does a line whose eigenvalue iteration fails. A singular A
// (a zero row) shows "No effective data" and ends the stage: later lines keep their values.
// Nothing loaded for the geometry leaves the table as it is; out of memory fails.
StageStatus computeMultivariateMif(const TestIdentity& test, const Spectra& spectra, int omaWay,
                                   Matrix& mifTable, AnalysisUi& ui);

}  // namespace zor
