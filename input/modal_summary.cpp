/*
 * Decodes a little-endian binary modal summary into mode frequencies, dampings and shape records,
 * and turns the records of one mode into a scaled complex shape. Reading runs from the file to a
 * byte string, then through header, mode table and records in that order, since each part's size
 * depends on the one before. A refusal at any stage sets the message and returns an empty
 * optional, so a partly filled summary does not get out. The shape step works on an already parsed
 * summary and relies on its caller for valid indices.
 */
#include "input/modal_summary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/analysis_state.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

constexpr size_t headerBytes = 8;
constexpr size_t modeEntryBytes = 16;

// Assembles the value byte by byte, lowest first, so the result does not depend on the host's byte
// order. The caller must have checked that offset + 4 lies within the string. Going through
// unsigned char stops a byte of 0x80 or more from sign-extending over the higher bits; FE FF FF FF
// gives -2.
std::int32_t int32At(const std::string& bytes, size_t offset) {
  std::uint32_t bits = 0;
  for (size_t b = 0; b < 4; ++b)
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + b])) << (8 * b);
  return static_cast<std::int32_t>(bits);
}

double doubleAt(const std::string& bytes, size_t offset) {
  std::uint64_t bits = 0;
  for (size_t b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + b])) << (8 * b);
  return std::bit_cast<double>(bits);
}

// The C++ remainder takes the sign of the dividend, so negative kinds are shifted back into 0 to
// 2: 4 gives 1, and -1 gives 2.
int responseOrder(int responseKind) {
  const int order = responseKind % 3;
  return order < 0 ? order + 3 : order;
}

// Holds references to the caller's strings and fault, so it must not outlive them. One object
// serves one parse, because the tables are appended to and never cleared.
class SummaryParser {
 public:
  SummaryParser(const std::string& name, const std::string& bytes, SummaryFault& fault,
                std::string& message)
      : name_(name), bytes_(bytes), fault_(fault), message_(message) {}

  // With modeTable the count limit and the method code go unchecked and the shape records are not
  // read; a larger count is then cut to maxModes.
  std::optional<ModalSummary> parse(SummaryParts parts) {
    if (bytes_.size() < headerBytes)
      return refuse(SummaryFault::Kind::header, "it is shorter than its 8-byte header");
    const std::int32_t count = int32At(bytes_, 0);
    summary_.kindCode = int32At(bytes_, 4);
    // Widened before the absolute value is taken, because -2147483648 has no positive counterpart
    // in 32 bits.
    const long long magnitude = std::llabs(static_cast<long long>(count));
    fault_.count = magnitude;
    if (parts == SummaryParts::whole && magnitude > maxModes)
      return refuse(SummaryFault::Kind::modeCount,
                    formatText("it gives %d modes; at most %d are possible", count, maxModes));
    if (parts == SummaryParts::whole && summary_.kindCode != 2 && summary_.kindCode != 9)
      return refuse(SummaryFault::Kind::methodCode,
                    formatText("method code %d is not 2 or 9", summary_.kindCode));
    // The sign of the stored count is kept apart from its size: -5 gives waySign -1 and five
    // modes.
    summary_.waySign = count < 0 ? -1 : 1;
    summary_.modeCount = static_cast<int>(std::min<long long>(magnitude, maxModes));
    const size_t n = static_cast<size_t>(summary_.modeCount);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = headerBytes + modeEntryBytes * i;
      if (bytes_.size() < at + modeEntryBytes)
        return refuse(SummaryFault::Kind::table,
                      formatText("it ends inside the table of its %lld modes", magnitude));
      summary_.frequencies.push_back(doubleAt(bytes_, at));
      summary_.dampings.push_back(doubleAt(bytes_, at + 8));
      if (!std::isfinite(summary_.frequencies.back()) || !std::isfinite(summary_.dampings.back())) {
        // Mode numbers in the fault and the messages start at 1.
        fault_.mode = static_cast<int>(i) + 1;
        return refuse(SummaryFault::Kind::value,
                      formatText("the frequency or damping of mode %zu is not finite", i + 1));
      }
    }
    // Stopping at zero modes also keeps parseRecords from dividing by a row size of 0.
    if (parts == SummaryParts::modeTable || n == 0) return summary_;
    return parseRecords(headerBytes + modeEntryBytes * n);
  }

 private:
  // Needs at least one mode and a tableEnd within the string, both settled by parse; otherwise the
  // subtraction below would wrap. With 3 modes and 32-byte records a row takes 96 bytes, so 960
  // bytes give 10 rows and 30 records. No bytes after the table is accepted as zero rows.
  std::optional<ModalSummary> parseRecords(size_t tableEnd) {
    const size_t n = static_cast<size_t>(summary_.modeCount);
    const size_t recordBytes = summary_.oma() ? 32 : 16;
    const size_t rowBytes = n * recordBytes;
    const size_t shapeBytes = bytes_.size() - tableEnd;
    if (shapeBytes % rowBytes != 0)
      return refuse(SummaryFault::Kind::records,
                    formatText("it ends inside a row of shape records (%zu bytes after "
                               "the mode table, rows of %zu)",
                               shapeBytes, rowBytes));
    summary_.recordRows = static_cast<int>(shapeBytes / rowBytes);
    summary_.records.resize(shapeBytes / recordBytes);
    for (size_t r = 0; r < summary_.records.size(); ++r) {
      const size_t at = tableEnd + r * recordBytes;
      ModalSummaryRecord& record = summary_.records[r];
      record.amplitude = doubleAt(bytes_, at);
      record.phase = doubleAt(bytes_, at + 8);
      if (recordBytes == 32) {
        record.referenceAmplitude = doubleAt(bytes_, at + 16);
        record.referencePhase = doubleAt(bytes_, at + 24);
      }
      if (!std::isfinite(record.amplitude) || !std::isfinite(record.phase) ||
          !std::isfinite(record.referenceAmplitude) || !std::isfinite(record.referencePhase)) {
        // Records are stored row by row with the modes side by side, so with n = 3 the index r = 7
        // is row 3, mode 2.
        fault_.mode = static_cast<int>(r % n) + 1;
        return refuse(SummaryFault::Kind::value,
                      formatText("the shape record of row %zu, mode %zu is not finite", r / n + 1,
                                 r % n + 1));
      }
    }
    return summary_;
  }

  // Sets only the kind and the message; the count or mode belonging to the fault must be stored
  // before the call.
  std::optional<ModalSummary> refuse(SummaryFault::Kind kind, const std::string& why) {
    fault_.kind = kind;
    message_ = formatText("Modal summary %s: %s.", name_.c_str(), why.c_str());
    return std::nullopt;
  }

  const std::string& name_;
  const std::string& bytes_;
  SummaryFault& fault_;
  std::string& message_;
  ModalSummary summary_;
};

}  // namespace

std::optional<ModalSummary> parseModalSummary(const std::string& bytes, const std::string& name,
                                              SummaryParts parts, SummaryFault& fault,
                                              std::string& message) {
  // Clears what an earlier parse left in the caller's fault; the message is written only on
  // refusal.
  fault = SummaryFault{};
  return SummaryParser(name, bytes, fault, message).parse(parts);
}

std::optional<ModalSummary> readModalSummary(const std::string& path, std::string& message) {
  RegularFile file;
  std::string bytes;
  const bool opened = file.open(path);
  const std::string& name = file.path();
  if (!opened) {
    message = file.kind() == FileKind::missing
                  ? formatText("Modal summary %s: it does not exist.", name.c_str())
                  : formatText("Modal summary %s: it is %s, not a regular file.", name.c_str(),
                               fileKindText(file.kind()));
    return std::nullopt;
  }
  if (!file.readAll(bytes)) {
    message = formatText("Modal summary %s: it cannot be read.", name.c_str());
    return std::nullopt;
  }
  // The fault details end here; callers of this function get only the message.
  SummaryFault fault;
  return parseModalSummary(bytes, name, SummaryParts::whole, fault, message);
}

// Needs rank below the mode count, reference below rows, and no more rows than the summary holds.
// Phases are in degrees.
std::vector<std::complex<double>> normalisedModeShape(const ModalSummary& summary, int rank,
                                                      int rows, int reference, int responseKind) {
  const double pi = 4.0 * std::atan(1.0);
  const double f = summary.frequencies[static_cast<size_t>(rank)];
  const double zeta = summary.dampings[static_cast<size_t>(rank)];
  const double omega = 2.0 * pi * f;
  // Orders 0, 1 and 2 give the exponents 1, 0 and -1, so the amplitude is multiplied by omega,
  // left alone or divided by omega.
  const int exponent = 1 - responseOrder(responseKind);
  std::vector<double> amplitude(static_cast<size_t>(rows)), phase(static_cast<size_t>(rows));
  for (int k = 0; k < rows; ++k) {
    const ModalSummaryRecord& record = summary.record(k, rank);
    double a = record.amplitude;
    double phi = record.phase;
    if (summary.oma()) {
      // A row without a reference pair carries no shape information.
      a = record.referenceAmplitude == 0 ? 0 : a / record.referenceAmplitude;
      phi -= record.referencePhase;
    }
    amplitude[static_cast<size_t>(k)] = a * 2.0 * std::pow(omega, exponent);
    phase[static_cast<size_t>(k)] = phi;
  }
  const size_t r = static_cast<size_t>(reference);
  // The small substitute avoids a division by zero, and the absolute value keeps the square root
  // real.
  const double referenceAmplitude = amplitude[r] == 0 ? 1e-12 : std::fabs(amplitude[r]);
  const double degree = pi / 180.0;
  // Damping ratios of 1 or more have no damped frequency: such a mode gets no scale.
  double scale =
      std::sqrt(omega * std::sqrt(std::max(0.0, 1.0 - zeta * zeta)) / referenceAmplitude);
  // Keeps the reference's direction, which subtracting its phase below would lose: at 180 degrees
  // the scale turns negative.
  if (std::cos(phase[r] * degree) < 0) scale = -scale;
  std::vector<std::complex<double>> shape(static_cast<size_t>(rows));
  for (size_t k = 0; k < shape.size(); ++k) {
    // Relative to itself the reference has angle 0, so its entry is real. With a damped angular
    // frequency of 100 and a reference amplitude of 4, the scale is 5 and the entry 20, the root
    // of 100 · 4.
    const double angle = (phase[k] - phase[r]) * degree;
    shape[k] = {scale * amplitude[k] * std::cos(angle), scale * amplitude[k] * std::sin(angle)};
  }
  return shape;
}

}  // namespace zor
