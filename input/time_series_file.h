#pragma once
// A time series as the host keeps it: the header testPath + point + ".tsp", one line
// "fs,code,blocks,0,0,divisor2,0,divisor1,\"name\"", and the samples testPath + point + ".sts"
// in the layout of the vexal data-type code, each stored value being value·divisor1·divisor2.

#include <cstdio>
#include <string>
#include <vector>

#include "core/test_identity.h"

namespace zor {

// A ".tsp" header as read.
struct SeriesHeader {
  double sampleRate = 0;
  int dataType = 0;     // vexal data-type code
  int blocks = 0;       // of 512 samples
  double divisor2 = 1;  // field 6
  double divisor1 = 1;  // field 8
  int sampleCount() const { return 512 * blocks; }
};

// Reads the header line from file into header: nullptr when it is usable, else what is wrong
// with it in the test's language (not the form above, no positive sampling rate, an unknown
// sample type, an unusable block count, a zero or non-finite divisor).
const char* readTimeSeriesHeader(std::FILE* file, const TestIdentity& test, SeriesHeader& header);

// The header line of a time series: "fs,code,blocks,0,0,1,0,divisor,\"name\"" with fs and the
// divisor in "%g" style of the given significant digits.
std::string timeSeriesHeaderText(double sampleRate, int code, int blocks, double divisor,
                                 const std::string& name, int digits = 10);

// The samples of one series in the layout of a vexal data-type code (1 int16, 2 int32,
// 3 float32, 4 float64, little-endian). divisor receives the header's scale divisor: the
// stored values are value·divisor (1 for the floating-point codes; the integer codes use
// most of their range).
std::string encodeSamples(const std::vector<double>& values, int code, double& divisor);

}  // namespace zor
