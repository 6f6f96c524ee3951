/*
 * Turns samples into the bytes and header line of a time series, and reads such a header back with
 * checks. encodeSamples chooses the divisor that timeSeriesHeaderText must then state, so encoding
 * comes first and both calls need the same code.
 */
#include "input/time_series_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text_output.h"
#include "vexal/vexal.h"

namespace zor {
namespace {

// Shifting gives the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Callers
// pass unsigned words.
template <typename Word>
void appendLittleEndian(std::string& bytes, Word word) {
  for (size_t b = 0; b < sizeof(Word); ++b) {
    bytes += static_cast<char>(static_cast<unsigned char>((word >> (8 * b)) & 0xFF));
  }
}

template <typename Integer>
Integer roundedSample(double value) {
  // The clamp precedes the cast because converting an out-of-range double to an integer is
  // undefined. The range is symmetric, so an int16 sample stays within -32767 to 32767.
  const double limit = static_cast<double>(std::numeric_limits<Integer>::max());
  return static_cast<Integer>(std::clamp(std::round(value), -limit, limit));
}

}  // namespace

const char* readTimeSeriesHeader(std::FILE* file, const TestIdentity& test, SeriesHeader& header) {
  int unused4 = 0, unused5 = 0, unused7 = 0;
  const int fields =
      std::fscanf(file, "%lf,%d,%d,%d,%d,%lf,%d,%lf", &header.sampleRate, &header.dataType,
                  &header.blocks, &unused4, &unused5, &header.divisor2, &unused7, &header.divisor1);
  int bytes = 0;
  sampleSize(header.dataType, &bytes);
  if (fields != 8)
    return test.text("is not \"fs,type,blocks,x,x,divisor,x,divisor\"",
                     "不是 \"fs,type,blocks,x,x,divisor,x,divisor\" 格式");
  // Written as a negated comparison so that NaN is refused too.
  if (!(header.sampleRate > 0) || !std::isfinite(header.sampleRate))
    return test.text("has no positive sampling rate", "采样频率不是正数");
  if (bytes == 0) return test.text("names an unknown sample type", "采样数据类型未知");
  // The limit is 2097152 blocks, which makes sampleCount at most 2^30 and keeps it within a 32-bit
  // int.
  if (header.blocks < 1 || header.blocks > (1 << 30) / 512)
    return test.text("has an unusable block count", "块数无效");
  if (header.divisor1 == 0 || header.divisor2 == 0 || !std::isfinite(header.divisor1) ||
      !std::isfinite(header.divisor2))
    return test.text("has a zero scale divisor", "比例除数为零");
  return nullptr;
}

std::string timeSeriesHeaderText(double sampleRate, int code, int blocks, double divisor,
                                 const std::string& name, int digits) {
  std::string header;
  appendGeneral(header, sampleRate, digits);
  header.append(",").append(std::to_string(code));
  // The sixth field is fixed at 1, so the whole scale rests in the eighth.
  header.append(",").append(std::to_string(blocks)).append(",0,0,1,0,");
  appendGeneral(header, divisor, digits);
  header.append(",\"").append(name).append("\"\n");
  return header;
}

std::string encodeSamples(const std::vector<double>& values, int code, double& divisor) {
  double peak = 0;
  for (const double value : values) peak = std::max(peak, std::fabs(value));
  divisor = 1;
  // With code 1 and a peak of 2.0 the divisor is 16000, and -2.0 is stored as -32000, short of the
  // clamp. All-zero input keeps the divisor 1, which avoids dividing by zero.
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
        // memcpy takes the float's bit pattern without breaking the aliasing rules.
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
