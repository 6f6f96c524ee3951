#pragma once
// The noise floor of the measured spectra, from the data alone, and the lines on which the
// records' power does not rise above it: no mode can be identified there.
//
// White noise of power s² per line (E|ε|² = s², complex) has a second difference
// d_k = H(k−1) − 2·H(k) + H(k+1) of power 6·s², and |d|² is then exponentially distributed
// with median ln 2·6·s². A smooth response adds little to d except on the few lines of a
// sharp peak, which a running median passes over, so
//   floor(k) = median of |d_l|² over l = k − 32 … k + 32 (within 1 … N − 2) / (6·ln 2)
// estimates the noise power of a record at line k whatever the noise's colour over longer
// stretches. The same holds for the half spectra of the OMA way, whose noise is the
// estimation noise of the averaged spectra.

#include "core/spectra.h"

namespace zor {

inline constexpr int noiseFloorHalfWidth = 32;  // lines on each side of the running median

// model.linePower[k] = Σ over the rows of w·|H(k)|² and model.lineNoise[k] = Σ over the rows of
// w·floor(k), for k < lineCount; rows = inputs·pointCount rows of frfRe/frfIm are read. With
// weighRecords, and when more than 40 % of all the rows' lines have a power below 4 times
// their row's noise level (the median of its floor over all lines), every row's w is the
// inverse of that level, scaled so that the weights average 1, and model.recordWeight keeps
// them: a mode that stands high above the noise in a few quiet records (near a clamp, say) is
// not buried under the noise of the loud ones. Otherwise every w is 1 and recordWeight stays
// empty: data with little or no noise keep their plain sums. With fewer than 3 lines, rows that do
// not exist or no memory, all three stay empty (no line is then marked).
void estimateNoiseFloor(const Spectra& spectra, int rows, bool weighRecords, SpectraModel& model);

}  // namespace zor
