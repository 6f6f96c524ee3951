#pragma once
// Universal-file datasets 58 and 58b written for tests, in the layout the format gives them.

#include <bit>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/uff.h"

namespace zor::testing {

struct FixtureFunction {
  int functionType = 4;  // 4 FRF, 1 time response, 3 cross spectrum
  UffDof response{1, 3};
  UffDof reference{1, 3};
  bool complex = true;
  bool binary = false;
  int valueBytes = 8;  // 4 single, 8 double precision
  bool bigEndian = false;
  bool even = true;
  double first = 0, step = 1;  // the abscissa when even
  std::vector<std::complex<double>> values;
  std::vector<double> abscissa;  // when uneven
  int ordinateDataType = 12;     // acceleration
  long long declaredBytes = -1;  // 58b: the byte count announced; -1 the right one
};

inline std::string fixtureNumber(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

inline void appendBinary(std::string& bytes, double value, int size, bool bigEndian) {
  std::uint64_t bits = size == 4 ? std::bit_cast<std::uint32_t>(static_cast<float>(value))
                                 : std::bit_cast<std::uint64_t>(value);
  for (int b = 0; b < size; ++b) {
    const int shift = 8 * (bigEndian ? size - 1 - b : b);
    bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
}

inline std::string uff58(const FixtureFunction& f) {
  const int ordinateType = f.complex ? (f.valueBytes == 4 ? 5 : 6) : (f.valueBytes == 4 ? 2 : 4);
  std::vector<double> all;
  for (size_t k = 0; k < f.values.size(); ++k) {
    if (!f.even) all.push_back(f.abscissa[k]);
    all.push_back(f.values[k].real());
    if (f.complex) all.push_back(f.values[k].imag());
  }
  std::string binary;
  for (double value : all) appendBinary(binary, value, f.valueBytes, f.bigEndian);
  char line[128];
  std::string text = "    -1\n";
  if (f.binary) {
    std::snprintf(
        line, sizeof line, "    58b%6d%6d%12d%12lld%6d%6d%12d%12d\n", f.bigEndian ? 2 : 1, 2, 11,
        f.declaredBytes >= 0 ? f.declaredBytes : static_cast<long long>(binary.size()), 0, 0, 0, 0);
    text += line;
  } else {
    text += "    58\n";
  }
  text += "fixture\nNONE\nNONE\nNONE\nNONE\n";
  std::snprintf(line, sizeof line, "%5d%10d%5d%10d %10s%10d%4d %10s%10d%4d\n", f.functionType, 0, 0,
                0, "NONE", f.response.node, f.response.direction, "NONE", f.reference.node,
                f.reference.direction);
  text += line;
  std::snprintf(line, sizeof line, "%10d%10zu%10d%13.5E%13.5E%13.5E\n", ordinateType,
                f.values.size(), f.even ? 1 : 0, f.even ? f.first : 0.0, f.even ? f.step : 0.0,
                0.0);
  text += line;
  text += f.functionType == 1 ? "        17    0    0    0 Time                 s\n"
                              : "        18    0    0    0 Frequency            Hz\n";
  std::snprintf(line, sizeof line, "%10d    0    0    0 Response             m/s^2\n",
                f.ordinateDataType);
  text += line;
  text += "        13    0    0    0 Force                N\n";
  text += "         0    0    0    0 NONE                 NONE\n";
  if (f.binary) return text + binary + "    -1\n";
  const bool single = f.valueBytes == 4;
  const size_t perLine = single ? 6 : 4;
  for (size_t k = 0; k < all.size(); ++k) {
    text += fixtureNumber(single ? "%13.5E" : "%20.12E", all[k]);
    if ((k + 1) % perLine == 0 || k + 1 == all.size()) text += '\n';
  }
  return text + "    -1\n";
}

}  // namespace zor::testing
