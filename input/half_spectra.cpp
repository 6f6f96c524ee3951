#include "input/half_spectra.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "input/frf_file.h"
#include "input/time_series_file.h"
#include "numerics/fft.h"
#include "numerics/power_spectrum.h"
#include "numerics/wide_vectors.h"
#include "platform/atomic_file.h"
#include "platform/atomic_file_set.h"
#include "platform/file_lock.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/mapped_file.h"
#include "platform/parallel.h"
#include "platform/regular_file.h"
#include "vexal/vexal.h"

namespace zor {
namespace {

// What loading or computing the set works on.
struct HalfSpectraJob {
  const TestIdentity& test;
  const MeasurementGroups& groups;
  Spectra& spectra;
  SpectraModel& model;
  AnalysisUi& ui;
  std::string caption;  // the stage's progress caption
  // The half-spectrum files that could not be written: the first one and its errno.
  int unwrittenFiles = 0;
  std::string firstUnwritten;
  int firstUnwrittenError = 0;
  // The computed files' names and texts, written as one set once every group is computed.
  std::vector<std::pair<std::string, std::string>> computedFiles;
};

constexpr int omaBlockSize = 1024;
// Half-overlapping segments of 2N samples: a record needs 3N samples for one segment.
constexpr int minimumBlocksPerRecord = 3;
// The largest scaled sample the half spectra are computed from; their fourth powers summed
// over a record stay far inside the doubles.
constexpr double largestSample = 1e50;

// One group's series: the references' rows and the current response point's.
struct GroupSeries {
  std::vector<std::vector<double>> reference;  // one row per input
  std::vector<double> point;
  int sampleCount = 0;
};

int groupStart(const HalfSpectraJob& job, int group) {
  int start = 0;
  for (int g = 0; g < group; ++g) start += job.groups.pointsInGroup[g];
  return start;
}

// The grouped point that is input j's reference in group g, or −1. With one input the
// group's first reference qualifies; with several, the reference whose own number, or the
// number of the measured point at its position, is the input's reference point.
int referenceOf(const HalfSpectraJob& job, int group, int input) {
  const int start = groupStart(job, group);
  for (int i = start; i < start + job.groups.pointsInGroup[group]; ++i) {
    if (job.groups.pointIsReference[i] == 0) continue;
    if (job.test.inputCount == 1) return i;
    const int wanted = job.test.referencePoints[input];
    if (std::atoi(job.groups.pointNumbers[i].c_str()) == wanted ||
        job.groups.samePositionPoint[i] == wanted)
      return i;
  }
  return -1;
}

std::string fileName(const HalfSpectraJob& job, const std::string& point, const char* suffix) {
  return formatText("%s%s%s", job.test.testPath.c_str(), point.c_str(), suffix);
}

std::string halfSpectrumName(const HalfSpectraJob& job, const std::string& point, int input) {
  return job.test.inputCount == 1
             ? formatText("%s%s.hsp", job.test.testPath.c_str(), point.c_str())
             : formatText("%s%s_%d.hsp", job.test.testPath.c_str(), point.c_str(), input + 1);
}

// The file of our own beside the set that keeps the half spectra's error variance
// (Spectra::errorVariance): "rows,lines", then the rows·lines values, row by row.
std::string errorVarianceName(const HalfSpectraJob& job) {
  return formatText("%s.hsv", job.test.testPath.c_str());
}

// Every half-spectrum name of the grouped points, in the order of the rows: the members of
// the set that must all be there.
std::vector<std::string> halfSpectrumMembers(const HalfSpectraJob& job) {
  std::vector<std::string> members;
  const int points = std::min(job.spectra.pointCount,
                              static_cast<int>(job.groups.pointNumbers.size()));
  for (int j = 0; j < job.test.inputCount; ++j)
    for (int n = 0; n < points; ++n)
      members.push_back(halfSpectrumName(job, job.groups.pointNumbers[n], j));
  return members;
}

// What the set writes and recovers: the half spectra, then the error variance's file, which a
// set of half-spectrum files from elsewhere does without.
std::vector<std::string> halfSpectraSetMembers(const HalfSpectraJob& job) {
  std::vector<std::string> members = halfSpectrumMembers(job);
  members.push_back(errorVarianceName(job));
  return members;
}

void cantFind(HalfSpectraJob& job, const std::string& name) {
  job.ui.showMessage(
      formatText(job.test.text("Can't find file %s", "找不到文件 %s"), name.c_str()));
}

// Opens a text file of the test; null after a message when it is missing or not a regular
// file.
FilePtr openTextFile(HalfSpectraJob& job, const std::string& name) {
  RegularFile file;
  if (file.open(name)) return file.stream();
  if (file.kind() == FileKind::missing)
    cantFind(job, name);
  else
    job.ui.showMessage(file.problemText(job.test.englishUi != 0));
  return nullptr;
}

// Reads a ".tsp" header; false (message shown) when it is missing or unusable.
bool readSeriesHeader(HalfSpectraJob& job, const std::string& point, SeriesHeader& header) {
  const std::string name = fileName(job, point, ".tsp");
  FilePtr file = openTextFile(job, name);
  if (!file) return false;
  const char* problem = readTimeSeriesHeader(file.get(), job.test, header);
  if (problem == nullptr) return true;
  job.ui.showMessage(formatText(job.test.text("Time-series header %s %s!", "时间序列文件头 %s %s!"),
                                name.c_str(), problem));
  return false;
}

// values[k] / first / second for every k, a pass of its own for wide vectors.
ZOR_WIDE_VECTORS void divideSamples(double* __restrict values, size_t count, double first,
                                    double second) {
  for (size_t k = 0; k < count; ++k) values[k] = values[k] / first / second;
}

// Maps the point's ".sts" file and converts count samples into values, scaled and with the
// mean removed. A missing or short data file (shorter than its header says) is reported.
bool readSeries(HalfSpectraJob& job, const std::string& point, const SeriesHeader& header,
                int count, std::vector<double>& values) {
  const std::string name = fileName(job, point, ".sts");
  int bytes = 0;
  sampleSize(header.dataType, &bytes);
  const size_t needed = static_cast<size_t>(count) * static_cast<size_t>(bytes);
  MappedFile data;
  if (!data.open(name) && data.kind() != FileKind::missing && data.kind() != FileKind::regular) {
    job.ui.showMessage(data.problemText(job.test.englishUi != 0));
    return false;
  }
  if (!data.isOpen() || data.size() < needed) {
    job.ui.showMessage(
        formatText(job.test.text("Data file %s is missing or shorter than its header says!",
                                 "数据文件 %s 缺失或短于文件头所说!"),
                   name.c_str()));
    return false;
  }
  values.assign(static_cast<size_t>(count), 0.0);
  int scratchA = 0, scratchB = 0;
  convertSamples(header.dataType, values.data(), data.data(), count, 1, &scratchA, &scratchB);
  divideSamples(values.data(), values.size(), header.divisor1, header.divisor2);
  double mean = 0;
  for (size_t k = 0; k < values.size(); ++k) {
    const double value = values[k];
    // The spectra hold products of sums of products of samples: far larger ones overflow.
    if (!(std::fabs(value) <= largestSample)) {
      job.ui.showMessage(formatText(
          job.test.text("Data file %s: sample %zu is %g, beyond the %g the half spectra can take!",
                        "数据文件 %s: 第 %zu 个采样值为 %g, 超出半谱可处理的 %g!"),
          name.c_str(), k + 1, value, largestSample));
      return false;
    }
    mean += value;
  }
  mean /= count;
  for (double& value : values) value -= mean;
  return true;
}

bool loadGroupTimeSeries(HalfSpectraJob& job, int group, GroupSeries& series) {
  const int inputs = job.test.inputCount;
  series.reference.assign(static_cast<size_t>(inputs), {});
  series.sampleCount = 0;
  std::vector<SeriesHeader> headers(static_cast<size_t>(inputs));
  for (int j = 0; j < inputs; ++j) {
    const int reference = referenceOf(job, group, j);
    if (reference < 0) {
      job.ui.showMessage(formatText(job.test.text("Group %d has no reference point for input %d!",
                                                  "第 %d 组没有输入 %d 的参考点!"),
                                    group + 1, j + 1));
      return false;
    }
    if (!readSeriesHeader(job, job.groups.pointNumbers[reference], headers[j])) return false;
    job.spectra.sampleRate = headers[j].sampleRate;
    const int count = headers[j].sampleCount();
    if (count < minimumBlocksPerRecord * job.spectra.blockSize) {
      job.ui.showMessage(formatText(
          job.test.text("Total sampling points is less than %d !", "总采样点数不到%d点!"),
          minimumBlocksPerRecord * job.spectra.blockSize));
      return false;
    }
    if (!readSeries(job, job.groups.pointNumbers[reference], headers[j], count,
                    series.reference[j]))
      return false;
    // The references are used together, so over their common length.
    series.sampleCount = j == 0 ? count : std::min(series.sampleCount, count);
  }
  return true;
}

// The spread of the half spectra is told by batches of consecutive segments: as many as fit, up
// to maxSpreadBatches, of at least segmentsPerBatch segments each (a batch spans many time
// constants of the modes, so that neighbouring batches hardly correlate), and none with fewer
// than minSpreadBatches, too few to tell a variance by.
constexpr int maxSpreadBatches = 24;
constexpr int segmentsPerBatch = 5;
constexpr int minSpreadBatches = 4;

int spreadBatches(int segments) {
  const int batches = std::min(maxSpreadBatches, segments / segmentsPerBatch);
  return batches >= minSpreadBatches ? batches : 0;
}

// The exponential window the computed half correlations carry, as the value it ends at (lag
// 2N − 1, the end a half-spectrum file states). The correlation of a lag holds the products of
// ever fewer samples, and at long lags, where the modes have died away, only the estimate's
// own error: the window keeps that tail from the fit, and its known decay is taken off the
// dampings as any exponential window's.
constexpr double correlationWindowEnd = 0.05;

// The decay rate (1/s) of the window that ends at `end` after 2N − 1 samples.
double windowDecayOf(double end, double sampleRate, int n) {
  return -std::log(end) * sampleRate / (2.0 * n - 1);
}

// Scaled transform of one segment (2N samples from first) into re/im (2N + 1 values each),
// zero-padded to 4N: the even lines are the segment's own 2N-point transform, and the padding
// keeps the lags of the correlation below from wrapping round the segment. The lines are left
// in the transform's scrambled order, line k at positions[k] (realFftLinePositions of 4N):
// the products and sums per line that follow take them in any order. false when the
// transform's tables cannot be had.
bool segmentSpectrum(const double* first, int length, bool perSample,
                     const std::uint32_t* positions, double* re, double* im) {
  const int padded = 2 * length;
  double energy = 0;
  for (int t = 0; t < length; ++t) energy += first[t] * first[t];
  // The samples in pairs for the real transform; the padding is its known zero half.
  for (int j = 0; j < length / 2; ++j) {
    re[j] = first[2 * j];
    im[j] = first[2 * j + 1];
  }
  if (perSample) energy /= length;
  if (!realFftScrambled(re, im, padded, true)) return false;
  double spectral = 0;
  for (int k = 0; k <= length; k += 2) {
    const std::uint32_t at = positions[k];
    spectral += re[at] * re[at] + im[at] * im[at];
  }
  // A silent segment has no spectrum to scale.
  const double scale = energy > 0 ? std::sqrt(spectral / energy) : 0.0;
  for (int k = 0; k <= length; ++k) {
    re[k] *= scale;
    im[k] *= scale;
  }
  return true;
}

// power[k] += |X(2k)|² / count for k = 0 … N, X a segment's scrambled lines.
void addEvenLinePower(const double* re, const double* im, const std::uint32_t* positions, int n,
                      int count, double* power) {
  for (int k = 0; k <= n; ++k) {
    const std::uint32_t at = positions[2 * k];
    power[k] += (re[at] * re[at] + im[at] * im[at]) / count;
  }
}

// The text of a half-spectrum file, kept for the set written at the end. false (message
// shown) when a value is not a finite number: such a file could not be read back, and the
// series it comes from are refused by name.
bool keepHalfSpectrumFile(HalfSpectraJob& job, const std::string& name, const std::string& point,
                          const std::string& referenceName, const std::vector<double>& c) {
  for (double value : c)
    if (!std::isfinite(value)) {
      job.ui.showMessage(formatText(
          job.test.text("The half spectrum %s of the time series of points %s and %s is not a "
                        "finite number: their samples are too large!",
                        "测点 %s 与 %s 的时间序列的半谱 %s 不是有限数值: 采样值过大!"),
          name.c_str(), point.c_str(), referenceName.c_str()));
      return false;
    }
  std::string text = formatText("%s\n%lf,%d,%lf\n", referenceName.c_str(), job.spectra.sampleRate,
                                job.spectra.blockSize, correlationWindowEnd);
  // Seventeen significant digits read back to the same double, so that a later load of the
  // set analyses exactly what this one did ("%e" alone keeps seven). to_chars writes what
  // "%.16e" writes, without the locale and the format parsing.
  char line[64];
  for (double value : c) {
    char* end = std::to_chars(line, line + sizeof line - 1, value, std::chars_format::scientific,
                              16)
                    .ptr;
    *end++ = '\n';
    text.append(line, end);
  }
  job.computedFiles.emplace_back(name, std::move(text));
  return true;
}

std::string halfSpectraRecord(const TestIdentity& test) {
  return test.dataDirectory + "/." + test.testLabel + ".zor-hsp-set";
}

// Completes a half-spectrum set whose writer was killed while putting it in place, under the
// test's lock.
void recoverHalfSpectra(const HalfSpectraJob& job) {
  std::vector<std::string> members = halfSpectraSetMembers(job);
  // Without a record nothing is written (not even the lock); only what killed writers left
  // goes.
  if (fileKindAt(halfSpectraRecord(job.test)) == FileKind::missing) {
    members.push_back(halfSpectraRecord(job.test));
    removeStaleTemporaryFiles(members);
    return;
  }
  FileLock lock;
  if (lock.acquire(testLockPath(job.test.dataDirectory, job.test.testLabel)) ==
      FileLock::State::busy)
    return;
  recoverFileSet(halfSpectraRecord(job.test), members);
}

// Writes the computed files as one set: every file complete beside its name first, then all
// renamed together (platform/atomic_file_set.h). A file that cannot be written is counted
// for one message; the earlier files then go as one set too, so that the next load finds no
// cache and computes the half spectra again rather than reading stale or partial ones.
void writeHalfSpectraSet(HalfSpectraJob& job) {
  const std::vector<std::string> members = halfSpectraSetMembers(job);
  const std::string record = halfSpectraRecord(job.test);
  FileLock lock;
  if (lock.acquire(testLockPath(job.test.dataDirectory, job.test.testLabel)) ==
      FileLock::State::busy) {
    job.unwrittenFiles = static_cast<int>(job.computedFiles.size());
    job.firstUnwritten = job.computedFiles.empty() ? std::string() : job.computedFiles[0].first;
    job.firstUnwrittenError = EBUSY;
    return;
  }
  recoverFileSet(record, members);
  auto unwritten = [&](const std::string& name, int error) {
    if (job.unwrittenFiles++ == 0) {
      job.firstUnwritten = name;
      job.firstUnwrittenError = error != 0 ? error : EIO;
    }
  };
  AtomicFileSet set(record, members);
  for (const auto& [name, text] : job.computedFiles) {
    const size_t member = static_cast<size_t>(
        std::find(members.begin(), members.end(), name) - members.begin());
    auto file = std::make_unique<AtomicFile>(resolveFileName(name));
    if (member == members.size() || !file->isOpen() || !file->write(text) || !file->finish()) {
      unwritten(name, file->error());
      continue;
    }
    set.replace(member, std::move(file));
  }
  // A set computed without its spread leaves no earlier variance behind.
  const bool varianceKept =
      std::any_of(job.computedFiles.begin(), job.computedFiles.end(),
                  [&](const auto& file) { return file.first == members.back(); });
  const std::string oldVariance = resolveFileName(members.back());
  if (!varianceKept && fileKindAt(oldVariance) == FileKind::regular)
    set.remove(members.size() - 1, oldVariance);
  AtomicFileSet::Failure failure;
  if (job.unwrittenFiles == 0) {
    if (!set.commit(failure) && !failure.committed) unwritten(failure.path, failure.error);
    return;
  }
  AtomicFileSet removal(record, members);
  for (size_t m = 0; m < members.size(); ++m) {
    const std::string found = resolveFileName(members[m]);
    if (fileKindAt(found) == FileKind::regular) removal.remove(m, found);
  }
  removal.commit(failure);
}

void reportUnwrittenFiles(const HalfSpectraJob& job) {
  if (job.unwrittenFiles == 0) return;
  std::string text =
      formatText(job.test.text("Can't write %s!", "无法写入 %s!"), job.firstUnwritten.c_str()) +
      " " + errorText(job.firstUnwrittenError);
  if (job.unwrittenFiles > 1)
    text += formatText(job.test.text("\n%d half-spectrum files could not be written.",
                                     "\n共有 %d 个半谱文件无法写入。"),
                       job.unwrittenFiles);
  text += job.test.text("\nThe half spectra are loaded; they are computed again at the next load.",
                        "\n半谱已调入；下次调入时将重新计算。");
  job.ui.showMessage(text);
}

// Half spectrum of row from its half correlation c (already in timeResponses[row]): its
// transform scaled to the correlation's mean square, whose power goes into the summary spectrum.
// The power goes to power (lineCount values; the summary spectrum when null).
// Returns the scale of the transform; −1 (message shown) when the transform's tables cannot
// be had.
double storeHalfSpectrum(HalfSpectraJob& job, int row, std::vector<double>& re,
                         std::vector<double>& im, double* power = nullptr) {
  const int lines = job.spectra.lineCount;
  const double factor = addNormalisedPowerSpectrum(
      job.spectra.timeResponses[row], nullptr, job.spectra.blockSize, lines, re.data(), im.data(),
      power != nullptr ? power : job.spectra.lineValues.data());
  const std::uint32_t* positions = realFftLinePositions(job.spectra.blockSize);
  if (factor < 0 || positions == nullptr) {
    job.ui.showMessage("out of memory");
    return -1;
  }
  const double scale = std::sqrt(factor);
  for (int k = 0; k < lines; ++k) {
    const std::uint32_t at = positions[k];
    job.spectra.frfRe[row][k] = scale * re[at];
    job.spectra.frfIm[row][k] = scale * im[at];
    job.spectra.lineWeight[row][k] = 1;
  }
  return scale;
}

// Adds the windowed half correlation's normalised power of row to lineValues' second half.
// false (message shown) when the transform's tables cannot be had.
bool addWindowedPower(HalfSpectraJob& job, int row, const std::vector<double>& window,
                      std::vector<double>& re, std::vector<double>& im) {
  const int lines = job.spectra.lineCount;
  if (addNormalisedPowerSpectrum(job.spectra.timeResponses[row], window.data(),
                                 job.spectra.blockSize, lines, re.data(), im.data(),
                                 job.spectra.lineValues.data() + lines) >= 0)
    return true;
  job.ui.showMessage("out of memory");
  return false;
}

// The scaled transforms (lines 0 … 2N of the padded 4N, in scrambled order) of a
// reference's segments, segment s from sample s·N, as every point of its group needs them, and
// their power averaged over the segments on the even lines (the lines of the 2N-point
// transforms, N + 1 of them, in order).
struct SegmentSpectra {
  int segments = 0;
  int width = 0;  // 2N + 1 lines per segment
  std::vector<double> re, im, power;
  double* reOf(int s) { return re.data() + static_cast<size_t>(s) * width; }
  double* imOf(int s) { return im.data() + static_cast<size_t>(s) * width; }
  const double* reOf(int s) const { return re.data() + static_cast<size_t>(s) * width; }
  const double* imOf(int s) const { return im.data() + static_cast<size_t>(s) * width; }
};

// false (message shown) when the storage cannot be had.
bool transformSegments(HalfSpectraJob& job, const std::vector<double>& series, int sampleCount,
                       SegmentSpectra& spectra) {
  const int n = job.spectra.blockSize;
  const int length = 2 * n;
  spectra.segments = sampleCount / n - 2;
  spectra.width = length + 1;
  const size_t size = static_cast<size_t>(spectra.segments) * spectra.width;
  const std::uint32_t* positions = realFftLinePositions(2 * length);
  bool transformed = positions != nullptr && allocVector(spectra.re, size) &&
                     allocVector(spectra.im, size) &&
                     allocVector(spectra.power, static_cast<size_t>(n) + 1);
  // Each segment is transformed in its own place: the real transform of 4N points needs
  // 2N + 1 values of re and im.
  for (int s = 0; transformed && s < spectra.segments; ++s) {
    transformed = segmentSpectrum(series.data() + static_cast<size_t>(s) * n, length, true,
                                  positions, spectra.reOf(s), spectra.imOf(s));
    if (transformed)
      addEvenLinePower(spectra.reOf(s), spectra.imOf(s), positions, n, spectra.segments,
                       spectra.power.data());
  }
  if (!transformed) job.ui.showMessage("out of memory");
  return transformed;
}

// mean += Y·conj X / count over width lines.
ZOR_WIDE_VECTORS void addCrossSpectrum(const double* __restrict yr, const double* __restrict yi,
                                       const double* __restrict xr, const double* __restrict xi,
                                       int width, double count, double* __restrict meanRe,
                                       double* __restrict meanIm) {
  for (int k = 0; k < width; ++k) {
    meanRe[k] += (yr[k] * xr[k] + yi[k] * xi[k]) / count;
    meanIm[k] += (xr[k] * yi[k] - xi[k] * yr[k]) / count;
  }
}

// addCrossSpectrum that also adds the terms themselves to a batch's sums.
ZOR_WIDE_VECTORS void addCrossSpectrumAndBatch(
    const double* __restrict yr, const double* __restrict yi, const double* __restrict xr,
    const double* __restrict xi, int width, double count, double* __restrict meanRe,
    double* __restrict meanIm, double* __restrict batchRe, double* __restrict batchIm) {
  for (int k = 0; k < width; ++k) {
    const double re = yr[k] * xr[k] + yi[k] * xi[k], im = xr[k] * yi[k] - xi[k] * yr[k];
    meanRe[k] += re / count;
    meanIm[k] += im / count;
    batchRe[k] += re;
    batchIm[k] += im;
  }
}

// A point's cross spectra against every reference, lines 0 … 2N of the padded 4N in the
// transforms' scrambled order (realFftLinePositions of 4N): the average over the segments,
// and with batches the sums of the terms over each batch of consecutive segments (batch b at
// b·(2N + 1)), for the spread.
struct CrossSpectra {
  std::vector<double> re, im, batchRe, batchIm;
};

// The cross spectra Y·conj X of a point's series against every reference and the point's
// power on the even lines, averaged over the segments. Each segment is transformed and used at
// once, the references' segments read once for the point. false (message shown) when memory
// is short.
bool averageCrossSpectra(HalfSpectraJob& job, const std::vector<double>& series,
                         const std::vector<SegmentSpectra>& references, int batches,
                         std::vector<CrossSpectra>& cross, std::vector<double>& power) {
  const int n = job.spectra.blockSize;
  const int length = 2 * n;
  const size_t inputs = references.size();
  const size_t width = static_cast<size_t>(length) + 1;
  const int segments = references[0].segments;
  const std::uint32_t* positions = realFftLinePositions(2 * length);
  std::vector<CrossSpectra> sums(inputs);
  for (CrossSpectra& sum : sums) {
    sum.re.assign(width, 0.0);
    sum.im.assign(width, 0.0);
    sum.batchRe.assign(static_cast<size_t>(batches) * width, 0.0);
    sum.batchIm.assign(static_cast<size_t>(batches) * width, 0.0);
  }
  power.assign(static_cast<size_t>(n) + 1, 0.0);
  std::vector<double> yr(width), yi(width);
  for (int s = 0; s < segments; ++s) {
    if (positions == nullptr || !segmentSpectrum(series.data() + static_cast<size_t>(s) * n,
                                                 length, false, positions, yr.data(), yi.data())) {
      job.ui.showMessage("out of memory");
      return false;
    }
    addEvenLinePower(yr.data(), yi.data(), positions, n, segments, power.data());
    const size_t batch = batches > 0 ? static_cast<size_t>(s * batches / segments) * width : 0;
    for (size_t j = 0; j < inputs; ++j) {
      CrossSpectra& sum = sums[j];
      if (batches > 0)
        addCrossSpectrumAndBatch(yr.data(), yi.data(), references[j].reOf(s),
                                 references[j].imOf(s), static_cast<int>(width), segments,
                                 sum.re.data(), sum.im.data(), sum.batchRe.data() + batch,
                                 sum.batchIm.data() + batch);
      else
        addCrossSpectrum(yr.data(), yi.data(), references[j].reOf(s), references[j].imOf(s),
                         static_cast<int>(width), segments, sum.re.data(), sum.im.data());
    }
  }
  cross = std::move(sums);
  return true;
}

// The spread of row's half spectrum (Spectra::spreadRe/Im) from its batches' sums of the cross
// spectrum's segment terms (lines 0 … 2N of the padded 4N each) and the whole record's
// average. The half spectrum is linear in the averaged cross spectrum, its two
// scales (scale, the whole record's) aside, which only scale the row: each batch's deviation
// goes the half spectrum's way, and with n_b of S segments in batch b,
//   D_b = √(n_b / ((B − 1)·S)) · (H_b − H),
// whose Σ D_b·D_bᴴ estimates the covariance of H. The cross spectra's lines are in scrambled
// order (CrossSpectra). false (message shown) when the transforms' tables cannot be had.
bool storeSpread(HalfSpectraJob& job, int row, int segments, int batches,
                 const std::vector<double>& crossRe, const std::vector<double>& crossIm,
                 const std::vector<double>& batchRe, const std::vector<double>& batchIm,
                 double scale) {
  const int n = job.spectra.blockSize;
  const int length = 2 * n;
  const int padded = 2 * length;
  const size_t width = static_cast<size_t>(length) + 1;
  std::vector<double> re(width), im(width), lags(static_cast<size_t>(padded));
  // Each lag's mean product under the correlation window, as computeRow takes them.
  std::vector<double> lagFactors(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t)
    lagFactors[t] = 0.5 * static_cast<double>(length) / (length - t) *
                    std::pow(correlationWindowEnd, t / (length - 1.0));
  std::vector<double> cRe(static_cast<size_t>(n / 2 + 1)), cIm(cRe.size());
  const std::uint32_t* linePositions = realFftLinePositions(padded);
  const std::uint32_t* positions = realFftLinePositions(n);
  int done = 0;
  for (int b = 0; b < batches; ++b) {
    // Segments s with s·B/S = b.
    const int first = (b * segments + batches - 1) / batches;
    const int end = ((b + 1) * segments + batches - 1) / batches;
    const double share = static_cast<double>(end - first) / segments;
    if (positions == nullptr || linePositions == nullptr) break;
    // The batch's deviation with its lines in order, for the inverse transform.
    for (size_t k = 0; k < width; ++k) {
      const size_t at = linePositions[k];
      re[k] = batchRe[b * width + at] / (end - first) - crossRe[at];
      im[k] = batchIm[b * width + at] / (end - first) - crossIm[at];
    }
    if (!inverseRealFft(re.data(), im.data(), padded, lags.data())) break;
    for (int t = 0; t < n; ++t) lags[t] *= lagFactors[t];
    for (int j = 0; j < n / 2; ++j) {
      cRe[j] = lags[2 * j];
      cIm[j] = lags[2 * j + 1];
    }
    if (!realFftScrambled(cRe.data(), cIm.data(), n)) break;
    const double factor = scale * std::sqrt(share / (batches - 1));
    for (int k = 0; k < job.spectra.lineCount; ++k) {
      job.spectra.spreadRe[b][row][k] = factor * cRe[positions[k]];
      job.spectra.spreadIm[b][row][k] = factor * cIm[positions[k]];
    }
    ++done;
  }
  if (done == batches) return true;
  job.ui.showMessage("out of memory");
  return false;
}

// Turns the averaged cross spectrum of the point against input j's reference into the half
// correlation c and stores c's half spectrum (its power into rowPower) and, with batches, its
// spread. The averaged cross spectrum of 2N-sample segments is the circular correlation: lag t
// holds the lagged products of only 2N − t samples, which tapers the correlation by 1 − t/2N
// (an apparent extra damping of fs/2N in decay rate), and the other 2N − t wrap round to lag
// t − 2N, which lifts the tail. The padded transforms give the lags apart, and c is each lag's
// mean product. false (message shown) when the transforms' tables cannot be had.
bool computeRow(HalfSpectraJob& job, int row, const std::vector<double>& inputPower,
                const std::vector<double>& responsePower, const CrossSpectra& cross,
                int segments, int batches, std::vector<double>& c, double* rowPower) {
  const int n = job.spectra.blockSize;
  const int length = 2 * n;
  const int padded = 2 * length;
  const std::vector<double>& crossRe = cross.re;
  const std::vector<double>& crossIm = cross.im;
  const std::uint32_t* positions = realFftLinePositions(padded);
  if (positions == nullptr) {
    job.ui.showMessage("out of memory");
    return false;
  }
  for (int k = 0; k <= n; ++k) {
    job.spectra.inputPower[row][k] = inputPower[k];
    job.spectra.responsePower[row][k] = responsePower[k];
  }
  double energy = 0;
  for (int k = 0; k <= n; ++k) {
    const std::uint32_t at = positions[2 * k];
    job.spectra.frfRe[row][k] = crossRe[at];
    job.spectra.frfIm[row][k] = crossIm[at];
    energy += crossRe[at] * crossRe[at] + crossIm[at] * crossIm[at];
  }

  // The averaged cross spectrum, made Hermitian (lines 0 … 2N of the padded 4N), back to the
  // time domain, its lines in order.
  const size_t width = static_cast<size_t>(length) + 1;
  std::vector<double> xRe(width), xIm(width), re(static_cast<size_t>(padded));
  for (size_t k = 0; k < width; ++k) {
    xRe[k] = crossRe[positions[k]];
    xIm[k] = crossIm[positions[k]];
  }
  if (!inverseRealFft(xRe.data(), xIm.data(), padded, re.data())) {
    job.ui.showMessage("out of memory");
    return false;
  }
  // Scaled as the circular correlation (each lag and its wrapped partner, halved) would be.
  double power = 0;
  for (int t = 0; t < length; ++t) {
    const double circular = 0.5 * (re[t] + re[t + length]);
    power += circular * circular;
  }
  power /= length;
  const double scale = power > 0 ? std::sqrt(energy / power) : 0.0;
  c.assign(static_cast<size_t>(n), 0.0);
  for (int t = 0; t < n; ++t) {
    const double window = std::pow(correlationWindowEnd, t / (length - 1.0));
    c[t] = scale * 0.5 * re[t] * length / (length - t) * window;
    job.spectra.timeResponses[row][t] = c[t];
  }
  std::vector<double> yRe(static_cast<size_t>(n) / 2 + 1), yIm(yRe.size());
  const double spectrumScale = storeHalfSpectrum(job, row, yRe, yIm, rowPower);
  if (spectrumScale < 0) return false;
  return batches == 0 || storeSpread(job, row, segments, batches, crossRe, crossIm,
                                     cross.batchRe, cross.batchIm, scale * spectrumScale);
}

// The name a half-spectrum file gives as input j's reference in group g.
std::string referenceName(const HalfSpectraJob& job, int group, int input) {
  const int reference = referenceOf(job, group, input);
  return reference < 0 ? std::string() : job.groups.pointNumbers[reference];
}

// What one point of a group gives: its rows' power for the summary spectrum, its files'
// texts, and the messages of its reading and computing (shown in point order).
struct PointHalfSpectra {
  explicit PointHalfSpectra(int inputs) : power(static_cast<size_t>(inputs)) {}
  HeadlessUi messages{nullptr};
  bool computed = false;
  std::vector<std::vector<double>> power;  // per input
  std::vector<std::pair<std::string, std::string>> files;
};

// Reads point q's series and computes its rows against every reference; false (message in
// result.messages) when the series are unusable.
bool computePointHalfSpectra(const HalfSpectraJob& job, int group, int q, int sampleCount,
                             const std::vector<SegmentSpectra>& references,
                             PointHalfSpectra& result) {
  HalfSpectraJob local{job.test,        job.groups, job.spectra, job.model, result.messages,
                       job.caption,     0,          {},          0,         {}};
  const int n = groupStart(job, group) + q;
  const int points = job.spectra.pointCount;
  const std::string& point = job.groups.pointNumbers[n];
  SeriesHeader header;
  if (!readSeriesHeader(local, point, header)) return false;
  if (sampleCount > header.sampleCount()) {
    local.ui.showMessage(job.test.text(
        "The sampling points is less than those of reference points!", "采样点数比参考点少!"));
    return false;
  }
  std::vector<double> series, c, power;
  if (!readSeries(local, point, header, sampleCount, series)) return false;
  // The batches' sums of the same terms (the spread), when their storage was had.
  const int segments = references[0].segments;
  const int batches = static_cast<int>(job.spectra.spreadRe.size()) >= spreadBatches(segments)
                          ? spreadBatches(segments)
                          : 0;
  std::vector<CrossSpectra> cross;
  if (!averageCrossSpectra(local, series, references, batches, cross, power)) return false;
  for (int j = 0; j < job.test.inputCount; ++j) {
    const int row = j * points + n;
    result.power[j].assign(static_cast<size_t>(job.spectra.lineCount), 0.0);
    if (!computeRow(local, row, references[j].power, power, cross[j], segments, batches, c,
                    result.power[j].data()) ||
        !keepHalfSpectrumFile(local, halfSpectrumName(local, point, j), point,
                              referenceName(local, group, j), c))
      return false;
  }
  result.files = std::move(local.computedFiles);
  return true;
}

// Room in the spectra for the spread of `batches` batches; false, with the spread dropped, when
// there are none or the storage cannot be had: rows without a spread would pass for exact.
bool sizeSpread(Spectra& spectra, int batches) {
  const int rows = spectra.frfRe.rows();
  while (batches > 0 && static_cast<int>(spectra.spreadRe.size()) < batches) {
    Matrix re = allocMatrix(rows, spectra.lineCount), im = allocMatrix(rows, spectra.lineCount);
    if (!re || !im) break;
    spectra.spreadRe.push_back(std::move(re));
    spectra.spreadIm.push_back(std::move(im));
  }
  if (batches > 0 && static_cast<int>(spectra.spreadRe.size()) >= batches) return true;
  spectra.spreadRe.clear();
  spectra.spreadIm.clear();
  return false;
}

// The group's points run side by side, a few per thread at a time; their results are taken in
// point order (the summary spectrum summed in that order, the first failure's messages shown
// and the rest not), so the bits and the messages do not depend on the thread count.
// spread: whether the groups so far have their spread, and then whether this one has too.
bool computeGroupHalfSpectra(HalfSpectraJob& job, int group, GroupSeries& series, bool& spread) {
  job.spectra.windowDecay =
      windowDecayOf(correlationWindowEnd, job.spectra.sampleRate, job.spectra.blockSize);
  const int start = groupStart(job, group);
  const int points = job.spectra.pointCount;
  const int lines = job.spectra.lineCount;
  // Each reference's segments are transformed once for all the group's points.
  std::vector<SegmentSpectra> references(static_cast<size_t>(job.test.inputCount));
  for (int j = 0; j < job.test.inputCount; ++j)
    if (!transformSegments(job, series.reference[j], series.sampleCount, references[j]))
      return false;
  if (spread) spread = sizeSpread(job.spectra, spreadBatches(references.front().segments));
  const int count = job.groups.pointsInGroup[group];
  const int chunk = std::max(2 * workerThreads(), 1);
  for (int first = 0; first < count; first += chunk) {
    const int size = std::min(chunk, count - first);
    std::deque<PointHalfSpectra> results;  // does not move what the points write to
    for (int q = 0; q < size; ++q) results.emplace_back(job.test.inputCount);
    parallelFor(size, [&](int q) {
      results[q].computed = computePointHalfSpectra(job, group, first + q, series.sampleCount,
                                                    references, results[q]);
    });
    for (int q = 0; q < size; ++q) {
      PointHalfSpectra& result = results[q];
      for (const std::string& message : result.messages.messages()) job.ui.showMessage(message);
      if (!result.computed) return false;
      for (int j = 0; j < job.test.inputCount; ++j)
        for (int k = 0; k < lines; ++k) job.spectra.lineValues[k] += result.power[j][k];
      for (auto& file : result.files) job.computedFiles.push_back(std::move(file));
      const int n = start + first + q;
      job.ui.showProgress(formatText(job.test.text("%s\n Caculate %d half spectrum (Total %d)",
                                                   "%s\n 计算第%d个半谱（共%d个）"),
                                     job.caption.c_str(), n + 1, points * job.test.inputCount));
    }
  }
  return true;
}

void setGeometry(HalfSpectraJob& job) {
  job.spectra.maxFrequency = job.spectra.sampleRate / 2;
  job.spectra.lineCount = job.spectra.blockSize / 2 + 1;
  job.spectra.frequencyStep = job.spectra.maxFrequency / (job.spectra.lineCount - 1);
}

bool allocate(HalfSpectraJob& job) {
  if (allocSpectra(job.spectra, job.model, job.test.inputCount)) return true;
  job.ui.showMessage("out of memory");
  return false;
}

struct HalfSpectrumHeader {
  std::string reference;
  double sampleRate = 0;
  int blockSize = 0;
  double windowEnd = 1;
};

// Reads the two header lines; false (message shown) when they are unusable.
bool readHalfSpectrumHeader(HalfSpectraJob& job, std::FILE* file, const std::string& name,
                            HalfSpectrumHeader& header) {
  char reference[260] = {};
  const bool parsed = std::fscanf(file, "%259s", reference) == 1 &&
                      std::fscanf(file, "%lf,%d,%lf", &header.sampleRate, &header.blockSize,
                                  &header.windowEnd) == 3;
  header.reference = reference;
  if (parsed && header.sampleRate > 0 && std::isfinite(header.sampleRate) &&
      isFftLength(header.blockSize) && header.blockSize >= 4 && header.windowEnd > 0 &&
      header.windowEnd <= 1)
    return true;
  job.ui.showMessage(
      formatText(job.test.text("Half-spectrum file %s has no usable \"fs,N,e\" header!",
                               "半谱文件 %s 没有可用的 \"fs,N,e\" 文件头!"),
                 name.c_str()));
  return false;
}

// The error variance from the spread (none without it), and its file's text for the set.
void keepErrorVariance(HalfSpectraJob& job) {
  Spectra& spectra = job.spectra;
  freeMatrix(spectra.errorVariance);
  const int rows = spectra.frfRe.rows();
  if (spectra.spreadRe.empty()) return;
  spectra.errorVariance = allocMatrix(rows, spectra.lineCount);
  if (!spectra.errorVariance) return;
  std::string text = formatText("%d,%d\n", rows, spectra.lineCount);
  char line[64];
  for (int row = 0; row < rows; ++row)
    for (int k = 0; k < spectra.lineCount; ++k) {
      double variance = 0;
      for (size_t b = 0; b < spectra.spreadRe.size(); ++b)
        variance += spectra.spreadRe[b][row][k] * spectra.spreadRe[b][row][k] +
                    spectra.spreadIm[b][row][k] * spectra.spreadIm[b][row][k];
      spectra.errorVariance[row][k] = variance;
      const int length = std::snprintf(line, sizeof line, "%.16e\n", variance);
      text.append(line, static_cast<size_t>(std::max(length, 0)));
    }
  job.computedFiles.emplace_back(errorVarianceName(job), std::move(text));
}

// Reads the error variance kept beside the set, when its file is there and fits the rows and
// lines read; otherwise the variance stays unknown (a set from elsewhere has none).
void readErrorVariance(HalfSpectraJob& job) {
  Spectra& spectra = job.spectra;
  freeMatrix(spectra.errorVariance);
  RegularFile found;
  if (!found.open(errorVarianceName(job))) return;
  FilePtr file = found.stream();
  const int rows = spectra.frfRe.rows();
  int fileRows = 0, fileLines = 0;
  if (!file || std::fscanf(file.get(), "%d,%d", &fileRows, &fileLines) != 2 ||
      fileRows != rows || fileLines != spectra.lineCount)
    return;
  Matrix variance = allocMatrix(rows, spectra.lineCount);
  if (!variance) return;
  for (int row = 0; row < rows; ++row)
    for (int k = 0; k < spectra.lineCount; ++k) {
      double value = 0;
      if (std::fscanf(file.get(), "%lf", &value) != 1 || !std::isfinite(value) || value < 0)
        return;
      variance[row][k] = value;
    }
  spectra.errorVariance = std::move(variance);
}

}  // namespace

Load computeHalfSpectra(const TestIdentity& test, const MeasurementGroups& groups, Spectra& spectra,
                        SpectraModel& model, AnalysisUi& ui) {
  HalfSpectraJob job{test, groups, spectra, model, ui, {}, 0, {}, 0, {}};
  // The series read and the half spectra written: the folder is listed once for all.
  const FolderListingScope listing(folderOfPath(job.test.testPath));
  // Without groups there are no series to compute from, and an empty set is no data.
  if (job.groups.groupCount < 1 || job.spectra.pointCount < 1) return Load::refused;
  job.caption = job.test.text("Calculate half spectrum!", "计算半谱!");
  job.ui.showProgress(job.caption);
  job.spectra.blockSize = omaBlockSize;
  job.spectra.lineCount = omaBlockSize / 2 + 1;
  if (!allocate(job)) return Load::failed;
  // The analysis window of the correlation window's decay, as reading the files back builds
  // it; known once the first group has given the sampling rate.
  std::vector<double> window;

  std::vector<double> re(static_cast<size_t>(job.spectra.blockSize)), im(re.size());
  int start = 0;
  // The spread serves the poles' uncertainty, which is only had with one reference.
  bool spread = job.test.inputCount == 1;
  for (int g = 0; g < job.groups.groupCount; ++g) {
    GroupSeries series;
    if (!loadGroupTimeSeries(job, g, series) || !computeGroupHalfSpectra(job, g, series, spread)) {
      job.spectra.pointCount = 0;
      return Load::failed;
    }
    if (window.empty())
      window =
          exponentialWindow(job.spectra.blockSize, job.spectra.windowDecay, job.spectra.sampleRate);
    for (int j = 0; j < job.test.inputCount; ++j)
      for (int q = 0; q < job.groups.pointsInGroup[g]; ++q)
        if (!addWindowedPower(job, j * job.spectra.pointCount + start + q, window, re, im)) {
          job.spectra.pointCount = 0;
          return Load::failed;
        }
    start += job.groups.pointsInGroup[g];
  }
  setGeometry(job);
  keepErrorVariance(job);
  writeHalfSpectraSet(job);
  reportUnwrittenFiles(job);
  return Load::loaded;
}

Load readHalfSpectra(const TestIdentity& test, const MeasurementGroups& groups, Spectra& spectra,
                     SpectraModel& model, AnalysisUi& ui) {
  HalfSpectraJob job{test, groups, spectra, model, ui, {}, 0, {}, 0, {}};
  const FolderListingScope listing(folderOfPath(job.test.testPath));
  if (job.spectra.pointCount < 1 || job.groups.pointNumbers.empty()) return Load::absent;
  recoverHalfSpectra(job);
  // The files are a cache of the time series: one missing means a set that was never
  // completed, and the half spectra are computed again.
  for (const std::string& member : halfSpectrumMembers(job))
    if (fileKindAt(resolveFileName(member)) == FileKind::missing) return Load::absent;
  HalfSpectrumHeader first;
  {
    const std::string name = halfSpectrumName(job, job.groups.pointNumbers[0], 0);
    RegularFile found;
    if (!found.open(name)) {
      if (found.kind() == FileKind::missing) return Load::absent;
      job.ui.showMessage(found.problemText(job.test.englishUi != 0));
      return Load::refused;
    }
    FilePtr file = found.stream();
    if (!file) return Load::absent;
    if (!readHalfSpectrumHeader(job, file.get(), name, first)) return Load::refused;
  }
  job.spectra.sampleRate = first.sampleRate;
  job.spectra.blockSize = first.blockSize;
  setGeometry(job);
  job.spectra.windowDecay =
      -std::log(first.windowEnd) * job.spectra.sampleRate / (2.0 * job.spectra.blockSize - 1);
  const std::vector<double> window =
      exponentialWindow(job.spectra.blockSize, job.spectra.windowDecay, job.spectra.sampleRate);
  if (!allocate(job)) return Load::failed;

  const int points = job.spectra.pointCount;
  const int total = job.test.inputCount * points;
  std::vector<double> re(static_cast<size_t>(job.spectra.blockSize)), im(re.size());
  for (int j = 0; j < job.test.inputCount; ++j) {
    for (int n = 0; n < points; ++n) {
      const int row = j * points + n;
      const std::string name = halfSpectrumName(job, job.groups.pointNumbers[n], j);
      job.ui.showProgress(formatText(
          job.test.text("Load %d half spectrum\n   Total %d ", "调入第 %d 个半谱\n    共 %d 个"),
          row + 1, total));
      FilePtr file = openTextFile(job, name);
      if (!file) return Load::failed;
      HalfSpectrumHeader header;
      if (!readHalfSpectrumHeader(job, file.get(), name, header)) {
        return Load::failed;
      }
      // Every file must match the first: the arrays were sized from it.
      if (header.blockSize != first.blockSize || header.sampleRate != first.sampleRate ||
          header.windowEnd != first.windowEnd) {
        job.ui.showMessage(
            formatText(job.test.text("Half-spectrum file %s disagrees with %s in fs, N or e!",
                                     "半谱文件 %s 的 fs、N 或 e 与 %s 不一致!"),
                       name.c_str(), halfSpectrumName(job, job.groups.pointNumbers[0], 0).c_str()));
        return Load::failed;
      }
      for (int t = 0; t < job.spectra.blockSize; ++t) {
        double value = 0;
        if (std::fscanf(file.get(), "%lf", &value) != 1 || !std::isfinite(value)) {
          job.ui.showMessage(formatText(
              job.test.text("Half-spectrum file %s: value %d is missing or not a number!",
                            "半谱文件 %s: 第 %d 个值缺失或不是数!"),
              name.c_str(), t + 1));
          return Load::failed;
        }
        job.spectra.timeResponses[row][t] = value;
      }
      if (!storeHalfSpectrum(job, row, re, im) || !addWindowedPower(job, row, window, re, im))
        return Load::failed;
    }
  }
  readErrorVariance(job);
  return Load::loaded;
}

}  // namespace zor
