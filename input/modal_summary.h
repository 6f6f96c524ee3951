#pragma once
// The modal summary testPath + ".mds" as a whole: what the result writer leaves for the host
// and for the next analysis. Binary, little-endian, n modes:
//
//   int32 n (−n in the OMA way), int32 method code (2; 9 marks an OMA file of the host),
//   n × {double frequency Hz, double damping ratio}, in ascending frequency,
//   shape records, one row per point and, in it, one record per mode rank:
//     classical {double amplitude, double phase°}            (16 bytes), row t = point t,
//     OMA {amplitude, phase°, reference amplitude, phase°}    (32 bytes), row k − 1 for the
//        point numbered k.
//
// Amplitude and phase come from the fitted shape s as 2·maxFrequency·|s′| (classical, one
// input), |s′|/2 (OMA, one input) or |s′| (several inputs) and arg s′ + 90°, where s′ is s
// divided by the pole once (velocity) or twice (acceleration).

#include <complex>
#include <optional>
#include <string>
#include <vector>

namespace zor {

struct ModalSummaryRecord {
  double amplitude = 0;
  double phase = 0;               // degrees
  double referenceAmplitude = 0;  // OMA: the pair of the point's group reference
  double referencePhase = 0;      // degrees
};

struct ModalSummary {
  int modeCount = 0;
  int waySign = 1;                          // +1 classical, −1 OMA: the sign of the stored count
  int kindCode = 2;                         // the method code
  std::vector<double> frequencies;          // Hz, table order
  std::vector<double> dampings;             // damping ratios (fractions), table order
  int recordRows = 0;                       // rows of shape records the file holds
  std::vector<ModalSummaryRecord> records;  // row-major: records[row·modeCount + rank]

  // The way of the file: a negative count or the host's OMA method code.
  bool oma() const { return waySign < 0 || kindCode == 9; }
  const ModalSummaryRecord& record(int row, int rank) const {
    return records[static_cast<size_t>(row) * static_cast<size_t>(modeCount) +
                   static_cast<size_t>(rank)];
  }
};

// Why a summary could not be taken, for the caller's own message.
struct SummaryFault {
  enum class Kind {
    none,
    unreadable,  // no regular file, or it cannot be read
    header,      // shorter than the count and the method code
    modeCount,   // more than maxModes modes (whole file only)
    methodCode,  // a code other than 2 or 9 (whole file only)
    table,       // shorter than its mode table; count holds the stored count's magnitude
    value,       // a value that is not finite; mode (from 1) names the mode of the table
    records,     // it ends inside a row of shape records
  };
  Kind kind = Kind::none;
  int mode = 0;
  long long count = 0;
};

// What a reader needs of a summary: only its mode table (the start of the module, which takes
// at most maxModes modes of a longer list, with any method code and whatever follows the
// table), or the whole file with every shape record.
enum class SummaryParts { modeTable, whole };

// The summary in bytes (name for the message), or nothing with fault and message set.
std::optional<ModalSummary> parseModalSummary(const std::string& bytes, const std::string& name,
                                              SummaryParts parts, SummaryFault& fault,
                                              std::string& message);

// Reads the summary at path (any letter case of its name). Refused, with message naming the
// file: a path that is no regular file or cannot be read, a file shorter than its header and
// mode table or ending inside a row of shape records, a count beyond 200 modes, a method
// code other than 2 or 9, and any value that is not finite.
std::optional<ModalSummary> readModalSummary(const std::string& path, std::string& message);

// The complex shape of mode `rank` at rows 0 … rows − 1, as the mode-shape animation file
// gives it: the amplitudes turned back into displacement (times 2·(2π·f)^(1 − kind), kind =
// responseKind mod 3), in the OMA way relative to the group reference of each row (a row
// without a reference pair is 0), and scaled to unit modal mass at the reference row:
//   G = √(2π·f·√(1 − ζ²) / a_r) (a_r = 1e-12 when 0), negated when cos φ_r < 0,
//   shape_k = G·a_k·e^{j(φ_k − φ_r)}.
// Requires 0 ≤ rank < modeCount and 0 ≤ reference < rows ≤ recordRows.
std::vector<std::complex<double>> normalisedModeShape(const ModalSummary& summary, int rank,
                                                      int rows, int reference, int responseKind);

}  // namespace zor
