#include "input/modal_summary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zor {
namespace {

using testing::nearRelative;
using testing::ScratchDir;

void putInt32(std::string& bytes, std::int32_t value) {
  for (int b = 0; b < 4; ++b)
    bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF);
}

void putDouble(std::string& bytes, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int b = 0; b < 8; ++b) bytes += static_cast<char>((bits >> (8 * b)) & 0xFF);
}

// A summary of n modes at 10, 20, … Hz and rows of records whose fields count up from 1.
std::string summaryBytes(int count, int code, int rows) {
  const int n = std::abs(count);
  std::string bytes;
  putInt32(bytes, count);
  putInt32(bytes, code);
  for (int i = 0; i < n; ++i) {
    putDouble(bytes, 10.0 * (i + 1));
    putDouble(bytes, 0.01 * (i + 1));
  }
  const int fields = count < 0 || code == 9 ? 4 : 2;
  double value = 1;
  for (int k = 0; k < rows * n * fields; ++k) putDouble(bytes, value++);
  return bytes;
}

std::string writeFile(const ScratchDir& dir, const std::string& bytes) {
  const std::string path = dir.file("test#.mds");
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(ModalSummary, ReadsBothWaysRecordByRecord) {
  ScratchDir dir;
  struct Case {
    int count, code, rows;
    bool oma;
  };
  for (const Case& c : {Case{3, 2, 10, false}, Case{-3, 2, 12, true}, Case{3, 9, 4, true}}) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << ", code " << c.code);
    std::string message;
    const auto summary =
        readModalSummary(writeFile(dir, summaryBytes(c.count, c.code, c.rows)), message);
    ASSERT_TRUE(summary) << message;
    EXPECT_EQ(summary->modeCount, 3);
    EXPECT_EQ(summary->waySign, c.count < 0 ? -1 : 1);
    EXPECT_EQ(summary->kindCode, c.code);
    EXPECT_EQ(summary->oma(), c.oma);
    EXPECT_EQ(summary->frequencies, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(summary->dampings[2], 0.03);
    EXPECT_EQ(summary->recordRows, c.rows);
    // Row t, rank i is record n·t + i; its fields follow one another in the file.
    const int fields = c.oma ? 4 : 2;
    const ModalSummaryRecord& record = summary->record(2, 1);
    const double first = 1 + fields * (3 * 2 + 1);
    EXPECT_EQ(record.amplitude, first);
    EXPECT_EQ(record.phase, first + 1);
    EXPECT_EQ(record.referenceAmplitude, c.oma ? first + 2 : 0);
    EXPECT_EQ(record.referencePhase, c.oma ? first + 3 : 0);
  }
  std::string message;
  const auto empty = readModalSummary(writeFile(dir, summaryBytes(0, 2, 0)), message);
  ASSERT_TRUE(empty) << message;
  EXPECT_EQ(empty->modeCount, 0);
}

TEST(ModalSummary, RefusesDamagedFilesNamingThem) {
  ScratchDir dir;
  const std::string valid = summaryBytes(2, 2, 5);
  auto withDouble = [&](size_t offset, double value) {
    std::string bytes = valid, field;
    putDouble(field, value);
    return bytes.replace(offset, 8, field);
  };
  // Row 2, rank 2 of two modes: the fourth record after the table of 8 + 32 bytes.
  const std::string notFinite =
      withDouble(8 + 32 + 16 * 3, std::numeric_limits<double>::quiet_NaN());
  const std::string infiniteFrequency = withDouble(8 + 16, std::numeric_limits<double>::infinity());
  struct Case {
    const char* fault;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"header", valid.substr(0, 6), "shorter than its 8-byte header"},
      {"mode table", valid.substr(0, 8 + 16 + 4), "ends inside the table of its 2 modes"},
      {"record row", valid.substr(0, valid.size() - 8), "ends inside a row of shape records"},
      {"record value", notFinite, "the shape record of row 2, mode 2 is not finite"},
      {"frequency", infiniteFrequency, "the frequency or damping of mode 2 is not finite"},
      {"count", summaryBytes(201, 2, 0), "it gives 201 modes; at most 200"},
      {"code", summaryBytes(2, 3, 5), "method code 3 is not 2 or 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string message;
    const std::string path = writeFile(dir, c.bytes);
    EXPECT_FALSE(readModalSummary(path, message));
    EXPECT_NE(message.find("Modal summary " + path + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
  std::string message;
  std::filesystem::create_directory(dir.file("folder#.mds"));
  EXPECT_FALSE(readModalSummary(dir.file("folder#.mds"), message));
  EXPECT_NE(message.find("it is a folder, not a regular file"), std::string::npos) << message;
  EXPECT_FALSE(readModalSummary(dir.file("missing#.mds"), message));
  EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
}

// Records built from a known complex shape: the normalised shape is that shape, scaled so
// that a_r·|shape_r| = ω_d and turned so that the reference is real and positive.
TEST(ModalSummary, NormalisedShapeHasUnitModalMassAtTheReference) {
  const double f = 12.5, zeta = 0.02;
  const double omega = 2 * std::numbers::pi * f;
  const std::vector<std::complex<double>> shape = {{0.3, 0.1}, {-1.2, 0.4}, {0.8, -0.05}};
  for (int kind : {0, 1, 2})
    for (bool oma : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << ", OMA " << oma);
      ModalSummary summary;
      summary.modeCount = 1;
      summary.waySign = oma ? -1 : 1;
      summary.frequencies = {f};
      summary.dampings = {zeta};
      summary.recordRows = 3;
      for (const auto& s : shape) {
        // The file holds the amplitudes divided by 2·ω^(1 − kind); OMA ones relative to a
        // reference pair of amplitude 4 and phase 30°.
        ModalSummaryRecord record;
        record.amplitude = std::abs(s) / (2 * std::pow(omega, 1 - kind)) * (oma ? 4 : 1);
        record.phase = std::arg(s) * 180 / std::numbers::pi + (oma ? 30 : 0);
        record.referenceAmplitude = oma ? 4 : 0;
        record.referencePhase = oma ? 30 : 0;
        summary.records.push_back(record);
      }
      const int reference = 1;
      const auto normalised = normalisedModeShape(summary, 0, 3, reference, kind);
      const std::complex<double> turn = std::polar(1.0, -std::arg(shape[reference]));
      // The sign makes the reference's real part as the file's phase has it.
      const double sign = std::cos(std::arg(shape[reference])) < 0 ? -1 : 1;
      const double scale =
          sign * std::sqrt(omega * std::sqrt(1 - zeta * zeta) / std::abs(shape[reference]));
      for (int k = 0; k < 3; ++k) {
        const std::complex<double> expected = scale * shape[k] * turn;
        EXPECT_TRUE(nearRelative(normalised[k].real(), expected.real(), 1e-12, 1)) << k;
        EXPECT_TRUE(nearRelative(normalised[k].imag(), expected.imag(), 1e-12, 1)) << k;
      }
    }
}

}  // namespace
}  // namespace zor
