#include "input/time_series_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text_output.h"

namespace zor {
namespace {

template <typename Word>
void appendLittleEndian(std::string& bytes, Word word) {
  for (size_t b = 0; b < sizeof(Word); ++b) {
    bytes += static_cast<char>(static_cast<unsigned char>((word >> (8 * b)) & 0xFF));
  }
}

template <typename Integer>
Integer roundedSample(double value) {
  const double limit = static_cast<double>(std::numeric_limits<Integer>::max());
  return static_cast<Integer>(std::clamp(std::round(value), -limit, limit));
}

}  // namespace

std::string timeSeriesHeaderText(double sampleRate, int code, int blocks, double divisor,
                                 const std::string& name, int digits) {
  std::string header;
  appendGeneral(header, sampleRate, digits);
  header.append(",").append(std::to_string(code));
  header.append(",").append(std::to_string(blocks)).append(",0,0,1,0,");
  appendGeneral(header, divisor, digits);
  header.append(",\"").append(name).append("\"\n");
  return header;
}

std::string encodeSamples(const std::vector<double>& values, int code, double& divisor) {
  double peak = 0;
  for (const double value : values) peak = std::max(peak, std::fabs(value));
  divisor = 1;
  if ((code == 1 || code == 2) && peak > 0) {
    // The divisor as the header states it, so that reading divides by exactly that value.
    divisor = roundTripGeneral((code == 1 ? 32000.0 : 2.0e9) / peak, 10);
  }
  std::string bytes;
  const size_t size = code == 1 ? 2 : code == 4 ? 8 : 4;
  bytes.reserve(values.size() * size);
  for (const double value : values) {
    switch (code) {
      case 1:
        appendLittleEndian(
            bytes, static_cast<std::uint16_t>(roundedSample<std::int16_t>(value * divisor)));
        break;
      case 2:
        appendLittleEndian(
            bytes, static_cast<std::uint32_t>(roundedSample<std::int32_t>(value * divisor)));
        break;
      case 3: {
        const float single = static_cast<float>(value);
        std::uint32_t word = 0;
        std::memcpy(&word, &single, sizeof word);
        appendLittleEndian(bytes, word);
        break;
      }
      default: {
        std::uint64_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        appendLittleEndian(bytes, word);
        break;
      }
    }
  }
  return bytes;
}

}  // namespace zor
