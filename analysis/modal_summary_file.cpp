#include "analysis/modal_summary_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "analysis/mass_stiffness_file.h"
#include "analysis/modal_model.h"
#include "analysis/result_files.h"
#include "numerics/dense_kernels.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

using Complex = std::complex<double>;

void putInt32(std::string& bytes, size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (size_t b = 0; b < 4; ++b) bytes[offset + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

void putDouble(std::string& bytes, size_t offset, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (size_t b = 0; b < 8; ++b) bytes[offset + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

double getDouble(const std::string& bytes, size_t offset) {
  std::uint64_t bits = 0;
  for (size_t b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + b])) << (8 * b);
  return std::bit_cast<double>(bits);
}

// What the summary is made of.
struct SummaryInput {
  const Spectra& spectra;
  int omaWay;
  const MeasurementGroups& groups;
  const Modes& modes;
  const ModalFit& fit;
};

struct ShapePair {
  double amplitude = 0;
  double phase = 0;  // degrees
};

// The summary's amplitude and phase of mode m at shape row `row`.
ShapePair summaryPair(const ResultJob& job, const SummaryInput& in, int row, int m) {
  const double f = in.modes.modeFrequency[m];
  const double zeta = in.modes.modeDamping[m];
  const Complex lambda = Pole::ofMode(f, zeta).lambda();
  Complex s(in.fit.shapeRe[row][m], in.fit.shapeIm[row][m]);
  for (int k = responseOrder(job.test.responseKind); k > 0; --k) s /= lambda;
  double amplitude = std::abs(s);
  if (job.test.inputCount == 1)
    amplitude = in.omaWay != 0 ? amplitude / 2.0 : amplitude * 2.0 * in.spectra.maxFrequency;
  return {amplitude, std::atan2(s.imag(), s.real()) * 180.0 / std::numbers::pi + 90.0};
}

// The record numbers of the OMA way's points (0: no record); false after a message when a
// point name cannot be used.
bool omaPointNumbers(ResultJob& job, const SummaryInput& in, int points,
                     std::vector<int>& numbers) {
  numbers.assign(static_cast<size_t>(points), 0);
  for (int t = 0; t < points; ++t) {
    const std::string name = static_cast<size_t>(t) < in.groups.pointNumbers.size()
                                 ? in.groups.pointNumbers[t]
                                 : std::string();
    const int number = integerPrefixValue(name);
    if (!isSafeFileNamePart(name) || number < 0 || number > maxRecordPointNumber) {
      job.report(formatText(
          job.test.text("Point name %s can't be used for the modal results (numbers 0 ... %d)!",
                        "测点名 %s 不能用于模态结果 (编号 0 ... %d)!"),
          name.c_str(), maxRecordPointNumber));
      return false;
    }
    numbers[t] = number;
  }
  return true;
}

// The grouped point whose pair is the reference pair of the records of group `group`, or −1
// (those records keep a zero pair). It is the point the group's half spectra were taken
// against for the first input: with one input the group's first reference; with several,
// the first reference whose own number, or whose same-position point, is the first input's
// reference point (reference sensors usually carry numbers of their own, such as 101).
int groupReference(const ResultJob& job, const SummaryInput& in, const std::vector<int>& numbers,
                   int points, int group) {
  const int wanted = job.test.referencePoints.empty() ? 0 : job.test.referencePoints[0];
  for (int t = 0; t < points; ++t) {
    if (in.groups.pointGroup[t] != group || in.groups.pointIsReference[t] == 0) continue;
    if (job.test.inputCount <= 1) return t;
    if (wanted > 0 && (numbers[t] == wanted || in.groups.samePositionPoint[t] == wanted)) return t;
  }
  return -1;
}

// The summary's bytes, laid out for n modes and recordRows rows of records.
class SummaryBytes {
 public:
  SummaryBytes(int modeCount, bool oma, int recordRows)
      : modeCount_(static_cast<size_t>(modeCount)),
        recordBytes_(oma ? omaRecordBytes : classicalRecordBytes),
        bytes_(tableEnd() + static_cast<size_t>(recordRows) * modeCount_ * recordBytes_, '\0') {
    putInt32(bytes_, 0, oma ? -modeCount : modeCount);
    putInt32(bytes_, 4, summaryMethodCode);
  }

  const std::string& bytes() const { return bytes_; }

  void putMode(int rank, double frequency, double damping) {
    putDouble(bytes_, summaryHeaderBytes + summaryModeEntryBytes * rank, frequency);
    putDouble(bytes_, summaryHeaderBytes + summaryModeEntryBytes * rank + 8, damping);
  }
  void putPair(int recordRow, int rank, const ShapePair& pair) {
    put(record(recordRow, rank), pair);
  }
  void putReferencePair(int recordRow, int rank, const ShapePair& pair) {
    put(record(recordRow, rank) + 16, pair);
  }

 private:
  size_t tableEnd() const { return summaryHeaderBytes + summaryModeEntryBytes * modeCount_; }
  size_t record(int recordRow, int rank) const {
    return tableEnd() + (modeCount_ * recordRow + rank) * recordBytes_;
  }
  void put(size_t offset, const ShapePair& pair) {
    putDouble(bytes_, offset, pair.amplitude);
    putDouble(bytes_, offset + 8, pair.phase);
  }

  size_t modeCount_;
  size_t recordBytes_;
  std::string bytes_;
};

// The rank of the first mode whose table entry or shape pairs are not finite numbers (or
// whose stiffness overflows), −1 when there is none.
int firstUnusableMode(const SummaryInput& in, const std::string& bytes,
                      const std::vector<int>& order) {
  const size_t n = order.size();
  const size_t tableEnd = summaryHeaderBytes + summaryModeEntryBytes * n;
  const size_t recordBytes = in.omaWay != 0 ? omaRecordBytes : classicalRecordBytes;
  for (size_t i = 0; i < n; ++i) {
    if (!summaryModeUsable(in.modes.modeFrequency[order[i]], in.modes.modeDamping[order[i]]))
      return static_cast<int>(i);
    for (size_t at = tableEnd + i * recordBytes; at < bytes.size(); at += n * recordBytes)
      for (size_t value = 0; value < recordBytes; value += 8)
        if (!std::isfinite(getDouble(bytes, at + value))) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool summaryModeUsable(double frequency, double damping) {
  return std::isfinite(frequency) && std::isfinite(damping) && std::fabs(damping) <= 1 &&
         std::isfinite(modalStiffness(frequency));
}

StageStatus writeModalResults(const StageInputs& data, int omaWay, const MeasurementGroups& groups,
                              const Modes& modes, const ModalFit& fit, AnalysisUi& ui) {
  ResultJob job{data.test, ui, {}};
  const SummaryInput in{data.spectra, omaWay, groups, modes, fit};
  const int n = in.modes.modeCount;
  const int points = in.spectra.pointCount;
  if (n <= 0 || points < 1) return StageStatus::done();
  const int rows = job.test.inputCount * points;
  if (in.fit.shapeRe.rows() < rows || in.fit.shapeIm.rows() < rows || in.fit.shapeRe.cols() < n ||
      in.fit.shapeIm.cols() < n || n > maxModes)
    return StageStatus::done();
  const bool oma = in.omaWay != 0;

  // In the OMA way records go by point number, and the file reaches the highest one.
  std::vector<int> numbers;
  int recordRows = points;
  const int omaPoints = std::min(points, maxGroupedPoints);
  if (oma) {
    if (!omaPointNumbers(job, in, omaPoints, numbers)) return job.status();
    for (int number : numbers) recordRows = std::max(recordRows, number);
  }

  SummaryBytes summary(n, oma, recordRows);
  std::vector<int> order(static_cast<size_t>(n));
  sortIndices(in.modes.modeFrequency.data(), n, order.data(), false);
  for (int i = 0; i < n; ++i)
    summary.putMode(i, in.modes.modeFrequency[order[i]], in.modes.modeDamping[order[i]]);

  if (!oma) {
    for (int t = 0; t < points; ++t)
      for (int i = 0; i < n; ++i) summary.putPair(t, i, summaryPair(job, in, t, order[i]));
  } else {
    for (int t = 0; t < omaPoints; ++t)
      if (numbers[t] != 0)
        for (int i = 0; i < n; ++i)
          summary.putPair(numbers[t] - 1, i, summaryPair(job, in, t, order[i]));
    for (int q = 0; q < omaPoints; ++q) {
      if (numbers[q] == 0) continue;
      const int reference = groupReference(job, in, numbers, omaPoints, in.groups.pointGroup[q]);
      if (reference < 0) continue;
      for (int i = 0; i < n; ++i)
        summary.putReferencePair(numbers[q] - 1, i, summaryPair(job, in, reference, order[i]));
    }
  }

  const int unusable = firstUnusableMode(in, summary.bytes(), order);
  if (unusable >= 0) {
    job.report(formatText(
        job.test.text("Mode %d (%g Hz, damping ratio %g) has no finite modal results; no result "
                      "file was written!",
                      "第 %d 阶模态 (%g Hz, 阻尼比 %g) 的模态结果不是有限数值，未写入结果文件!"),
        unusable + 1, in.modes.modeFrequency[order[unusable]],
        in.modes.modeDamping[order[unusable]]));
    return job.status();
  }

  // The files made from the summary are made from these bytes, before any file is replaced.
  ResultSet set(job);
  if (set.add(ResultMember::summary, summary.bytes())) addShapeFiles(job, set, summary.bytes());
  set.commit();
  // The summary holds the modes: what the files made from it could not take is a warning; a
  // set that could not be put in place is a failure.
  return set.status();
}

}  // namespace zor
