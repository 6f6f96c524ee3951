#pragma once
// The FRF set of the Classical way: one text file per measured point and input,
// testPath + point [+ "_" + input] + ".frf" (numbers from 1, any letter case). Each file
// holds the header line "F,β,c,x" (analysis range F in Hz, exponential-window decay rate β
// in 1/s, line-count code c giving L = 1 − 512·c lines, an unused integer) followed by
// 4·L numbers separated by any white space: the FRF's real parts, its imaginary parts, the
// input auto-power and the response auto-power spectrum at lines 0 … L−1.

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "core/load.h"
#include "core/spectra.h"
#include "core/test_identity.h"

namespace zor {

// The exponential window of a record of blockSize samples at sampleRate Hz:
//   windowDecay = 0: W[i] = r^i with r = exp(ln(0.98)/N), falling to about 0.98;
//   windowDecay = β ≠ 0: W[i] = exp(−β·(N−1−i)/fs), rising to W[N−1] = 1, which undoes
//   the decaying window the data were measured with.
// Built by the recurrences W[i] = W[i−1]·r and W[i−1] = W[i]/r with r = exp(β/fs).
std::vector<double> exponentialWindow(int blockSize, double windowDecay, double sampleRate);

// Reads the FRF set of the test into the analysis state: pointCount = testPointCount, the
// geometry (lineCount = L, blockSize = 2L − 2, maxFrequency = F, sampleRate = 2F,
// frequencyStep = F/(L − 1), windowDecay = β), frfRe/frfIm, inputPower, responsePower,
// lineWeight = 1, and for every row (input·pointCount + point) the impulse response in
// timeResponses, scaled so that its mean square equals the row's spectral energy Σ|H|².
// lineValues[k] sums |FRF|² over all rows; lineValues[L + k] sums the windowed impulse
// responses' power spectra, each normalised to the response's mean square.
// Header values are checked (L ≥ 3, N a power of two from 4 to 65536, F > 0, every file
// with the first file's F, β and c), as is every number; a fault is reported naming the
// file and the number, and the load fails (the spectra must not be used then).
// absent: the first file does not exist; refused: a message was shown and nothing in the
// spectra was changed; failed: a message was shown and the spectra are incomplete.
Load readFrfSet(const TestIdentity& test, Spectra& spectra, SpectraModel& model, AnalysisUi& ui);

// An FRF set held in memory: the FRF of every row (input·testPointCount + point) at the lines
// 0 … lineCount − 1 up to maxFrequency, as the files of readFrfSet would hold it.
struct FrfSetValues {
  double maxFrequency = 0;
  double windowDecay = 0;
  int lineCount = 0;
  std::function<std::complex<double>(int row, int line)> value;
};

// Places the values into the analysis state exactly as readFrfSet places the same values read
// from files (input auto-power 1, response auto-power |H|²). refused (message shown, nothing
// changed): a geometry readFrfSet refuses (no point, L not 2^k + 1 lines from 3 to 32769, a
// maximum frequency that is not positive).
Load placeFrfSet(const TestIdentity& test, const FrfSetValues& values, Spectra& spectra,
                 SpectraModel& model, AnalysisUi& ui);

// Significant digits of the numbers of an FRF file: the header's range and window decay
// ("%g" style) and the spectra (scientific, digits after the point).
struct FrfDigits {
  int header = 10;
  int values = 10;
};

// An FRF file: the header "F,β,c,0" (c = −(L − 1)/512), then the real parts, the imaginary
// parts, the input auto-power (1) and the response auto-power (|H|²) of the L lines.
std::string frfFileText(double maxFrequency, double windowDecay,
                        const std::vector<std::complex<double>>& values, FrfDigits digits = {});

}  // namespace zor
