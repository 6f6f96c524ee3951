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

namespace zor {
namespace {

namespace fs = std::filesystem;

constexpr size_t headerBytes = 8;
constexpr size_t modeEntryBytes = 16;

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

int responseOrder(int responseKind) {
  const int order = responseKind % 3;
  return order < 0 ? order + 3 : order;
}

class SummaryParser {
 public:
  SummaryParser(std::string name, std::string bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}

  std::optional<ModalSummary> parse(std::string& message) {
    if (bytes_.size() < headerBytes) return refuse(message, "it is shorter than its 8-byte header");
    const std::int32_t count = int32At(bytes_, 0);
    summary_.kindCode = int32At(bytes_, 4);
    if (count < -maxModes || count > maxModes)
      return refuse(message,
                    formatText("it gives %d modes; at most %d are possible", count, maxModes));
    if (summary_.kindCode != 2 && summary_.kindCode != 9)
      return refuse(message, formatText("method code %d is not 2 or 9", summary_.kindCode));
    summary_.waySign = count < 0 ? -1 : 1;
    summary_.modeCount = count < 0 ? -count : count;
    const size_t n = static_cast<size_t>(summary_.modeCount);
    const size_t tableEnd = headerBytes + modeEntryBytes * n;
    if (bytes_.size() < tableEnd)
      return refuse(message, formatText("it ends inside the table of its %zu modes", n));
    for (size_t i = 0; i < n; ++i) {
      summary_.frequencies.push_back(doubleAt(bytes_, headerBytes + modeEntryBytes * i));
      summary_.dampings.push_back(doubleAt(bytes_, headerBytes + modeEntryBytes * i + 8));
      if (!std::isfinite(summary_.frequencies.back()) || !std::isfinite(summary_.dampings.back()))
        return refuse(message,
                      formatText("the frequency or damping of mode %zu is not finite", i + 1));
    }
    return n == 0 ? std::optional<ModalSummary>(summary_) : parseRecords(tableEnd, message);
  }

 private:
  std::optional<ModalSummary> parseRecords(size_t tableEnd, std::string& message) {
    const size_t n = static_cast<size_t>(summary_.modeCount);
    const size_t recordBytes = summary_.oma() ? 32 : 16;
    const size_t rowBytes = n * recordBytes;
    const size_t shapeBytes = bytes_.size() - tableEnd;
    if (shapeBytes % rowBytes != 0)
      return refuse(message, formatText("it ends inside a row of shape records (%zu bytes after "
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
          !std::isfinite(record.referenceAmplitude) || !std::isfinite(record.referencePhase))
        return refuse(message, formatText("the shape record of row %zu, mode %zu is not finite",
                                          r / n + 1, r % n + 1));
    }
    return summary_;
  }

  std::optional<ModalSummary> refuse(std::string& message, const std::string& why) {
    message = formatText("Modal summary %s: %s.", name_.c_str(), why.c_str());
    return std::nullopt;
  }

  std::string name_;
  std::string bytes_;
  ModalSummary summary_;
};

}  // namespace

std::optional<ModalSummary> readModalSummary(const std::string& path, std::string& message) {
  const std::string name = resolveFileName(path);
  std::error_code status;
  if (!fs::is_regular_file(name, status)) {
    message = formatText("Modal summary %s: %s.", name.c_str(),
                         fs::exists(name, status) ? "it is no regular file" : "it does not exist");
    return std::nullopt;
  }
  std::ifstream in(name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    message = formatText("Modal summary %s: it cannot be read.", name.c_str());
    return std::nullopt;
  }
  return SummaryParser(name, std::move(bytes)).parse(message);
}

std::vector<std::complex<double>> normalisedModeShape(const ModalSummary& summary, int rank,
                                                      int rows, int reference, int responseKind) {
  const double pi = 4.0 * std::atan(1.0);
  const double f = summary.frequencies[static_cast<size_t>(rank)];
  const double zeta = summary.dampings[static_cast<size_t>(rank)];
  const double omega = 2.0 * pi * f;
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
  const double referenceAmplitude = amplitude[r] == 0 ? 1e-12 : std::fabs(amplitude[r]);
  const double degree = pi / 180.0;
  // Damping ratios of 1 or more have no damped frequency: such a mode gets no scale.
  double scale =
      std::sqrt(omega * std::sqrt(std::max(0.0, 1.0 - zeta * zeta)) / referenceAmplitude);
  if (std::cos(phase[r] * degree) < 0) scale = -scale;
  std::vector<std::complex<double>> shape(static_cast<size_t>(rows));
  for (size_t k = 0; k < shape.size(); ++k) {
    const double angle = (phase[k] - phase[r]) * degree;
    shape[k] = {scale * amplitude[k] * std::cos(angle), scale * amplitude[k] * std::sin(angle)};
  }
  return shape;
}

}  // namespace zor
