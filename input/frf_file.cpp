#include "input/frf_file.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

#include "core/analysis_state.h"
#include "numerics/fft.h"
#include "numerics/power_spectrum.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/parallel.h"
#include "platform/regular_file.h"
#include "platform/text_output.h"

namespace zor {
namespace {

constexpr int smallestBlock = 4;
constexpr int largestBlock = 65536;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C locale for the rare numbers std::from_chars leaves to strtod (underflow).
locale_t numericLocale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// Reads numbers from a file's text as the "%lf" and "%d" conversions do: leading white
// space is skipped, a number ends where its syntax ends, and a literal character of the
// header's format must follow at once. Values that are not finite are refused: the stages
// after the reader cannot use them.
class NumberReader {
 public:
  enum class Scan { ok, end, malformed };

  NumberReader(const char* begin, const char* end) : pos_(begin), end_(end) {}

  Scan readDouble(double& value) {
    const char* start = nullptr;
    if (const Scan scan = numberStart(start); scan != Scan::ok) return scan;
    if (const char* stop = readShortDecimal(start, value)) {
      pos_ = stop;
      return Scan::ok;
    }
    auto [stop, error] = std::from_chars(start, end_, value);
    if (error == std::errc::invalid_argument) return Scan::malformed;
    if (error == std::errc::result_out_of_range) {
      // from_chars refuses underflow as well as overflow; strtod gives the nearest value.
      const std::string token(start, stop);
      value = strtod_l(token.c_str(), nullptr, numericLocale());
    }
    if (!std::isfinite(value)) return Scan::malformed;
    pos_ = stop;
    return Scan::ok;
  }

  Scan readInt(int& value) {
    const char* start = nullptr;
    if (const Scan scan = numberStart(start); scan != Scan::ok) return scan;
    auto [stop, error] = std::from_chars(start, end_, value);
    if (error != std::errc()) return Scan::malformed;
    pos_ = stop;
    return Scan::ok;
  }

  // The common case of a decimal number of at most 19 digits whose value is an integer of at
  // most 2^53 times or divided by a power of ten up to 10^22: both are exact doubles, so the
  // one multiplication or division rounds as from_chars does. Returns where the number ends,
  // or nullptr for from_chars to read it (other forms, more digits, larger exponents).
  const char* readShortDecimal(const char* c, double& value) const {
    const bool negative = c != end_ && *c == '-';
    if (negative) ++c;
    auto digitAt = [&](const char* at) {
      return at != end_ && static_cast<unsigned char>(*at - '0') <= 9;
    };
    std::uint64_t digits = 0;  // wraps beyond 19 digits, which are refused below
    const char* first = c;
    for (; digitAt(c); ++c) digits = 10 * digits + static_cast<unsigned>(*c - '0');
    long count = c - first;
    int exponent = 0;
    if (c != end_ && *c == '.') {
      const char* fraction = ++c;
      std::uint64_t eight = 0;
      for (; end_ - c >= 8 && eightDigits(c, eight); c += 8) digits = 100000000 * digits + eight;
      for (; digitAt(c); ++c) digits = 10 * digits + static_cast<unsigned>(*c - '0');
      count += c - fraction;
      exponent = -static_cast<int>(std::min<long>(c - fraction, 10000));
    }
    if (count == 0 || count > 19) return nullptr;
    if (c != end_ && (*c == 'e' || *c == 'E')) {
      const char* e = c + 1;
      const bool down = e != end_ && *e == '-';
      if (e != end_ && (*e == '-' || *e == '+')) ++e;
      if (!digitAt(e)) return nullptr;
      int power = 0;
      for (; digitAt(e); ++e) {
        if (power > 1000) return nullptr;
        power = 10 * power + (*e - '0');
      }
      exponent += down ? -power : power;
      c = e;
    }
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 53;
    if (digits == 0) {
      value = negative ? -0.0 : 0.0;
    } else if (digits > exactLimit || exponent < -22 || exponent > 22) {
      return nullptr;
    } else {
      const double whole = static_cast<double>(digits);
      value = exponent < 0 ? whole / powers[-exponent] : whole * powers[exponent];
      if (negative) value = -value;
    }
    return c;
  }

  // The eight characters at c as a number when all are decimal digits (false otherwise),
  // taken together in one word.
  static bool eightDigits(const char* c, std::uint64_t& value) {
    if constexpr (std::endian::native != std::endian::little) {
      return false;
    } else {
      std::uint64_t word = 0;
      std::memcpy(&word, c, sizeof word);
      // Every byte within '0' … '9': no byte reaches 0x80 after adding 0x46 or subtracting 0x30.
      if ((((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080) != 0)
        return false;
      word -= 0x3030303030303030;
      word = word * 10 + (word >> 8);  // pairs of digits in every other byte
      value = (((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
               (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
              32;
      return true;
    }
  }

  // Skips white space and a leading "+", which from_chars does not take; a sign after it
  // is malformed, as for the formatted conversions.
  Scan numberStart(const char*& start) {
    start = skipSpace();
    if (start == end_) return Scan::end;
    if (*start == '+') {
      ++start;
      if (start == end_ || *start == '+' || *start == '-') return Scan::malformed;
    }
    return Scan::ok;
  }

  // The header's literal separator: no white space before it, as in "%lf,%lf".
  bool take(char c) {
    if (pos_ == end_ || *pos_ != c) return false;
    ++pos_;
    return true;
  }

  // The text at the reading position, for a message: up to the next white space, at most
  // 24 characters, unprintable bytes as '?'.
  std::string tokenHere() {
    const char* start = skipSpace();
    std::string token;
    for (const char* c = start; c != end_ && !isSpace(*c) && token.size() < 24; ++c)
      token += (*c >= 0x20 && *c < 0x7f) ? *c : '?';
    return token;
  }

 private:
  const char* skipSpace() {
    while (pos_ != end_ && isSpace(*pos_)) ++pos_;
    return pos_;
  }

  const char* pos_;
  const char* end_;
};

struct FrfHeader {
  double maxFrequency = 0;
  double windowDecay = 0;
  int lineCode = 0;
  long long lineCount = 0;  // 1 − 512·lineCode, wide enough for any code
};

bool sameHeader(const FrfHeader& a, const FrfHeader& b) {
  return a.maxFrequency == b.maxFrequency && a.windowDecay == b.windowDecay &&
         a.lineCode == b.lineCode;
}

bool isPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// What loading the set works on.
struct FrfJob {
  const TestIdentity& test;
  Spectra& spectra;
  SpectraModel& model;
  AnalysisUi& ui;
};

// One FRF file of the set, read and checked. Every failure shows its message naming the
// file and returns false.
class FrfFileReader {
 public:
  explicit FrfFileReader(FrfJob& job) : job_(job) {}

  // Opens and reads name. false with *missing set when it cannot be opened (no message),
  // false after a message when it cannot be read.
  bool load(const std::string& name, bool& missing) {
    missing = false;
    RegularFile file;
    if (!file.open(name)) {
      missing = file.kind() == FileKind::missing;
      if (!missing) job_.ui.showMessage(file.problemText(job_.test.englishUi));
      return false;
    }
    if (!file.readAll(buffer_)) {
      job_.ui.showMessage(
          formatText(job_.test.text("Can't read file %s", "无法读取文件 %s"), name.c_str()));
      return false;
    }
    reader_ = NumberReader(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  // The header line "%lf,%lf,%d,%d", then the checks of a usable record geometry.
  bool readHeader(const std::string& name, FrfHeader& header) {
    int unused = 0;
    bool read = reader_.readDouble(header.maxFrequency) == NumberReader::Scan::ok &&
                reader_.take(',') &&
                reader_.readDouble(header.windowDecay) == NumberReader::Scan::ok &&
                reader_.take(',') && reader_.readInt(header.lineCode) == NumberReader::Scan::ok;
    // The fourth integer carries nothing the analysis uses; a header without it reads as
    // well as it always did, one with a broken one does not.
    if (read && reader_.take(',')) read = reader_.readInt(unused) == NumberReader::Scan::ok;
    if (!read) {
      return fail(
          formatText(job_.test.text("Unreadable header line in file %s", "文件 %s 的首行无法读取"),
                     name.c_str()));
    }
    header.lineCount = 1 - 512LL * header.lineCode;
    const long long block = 2 * header.lineCount - 2;
    if (header.lineCount < 3 || !isPowerOfTwo(block) || block < smallestBlock ||
        block > largestBlock) {
      return fail(formatText(
          job_.test.text(
              "File %s: line-count code %d gives %lld lines; it must give 2^k + 1 lines, "
              "3 to 32769",
              "文件 %s：谱线数代码 %d 对应 %lld 条谱线；谱线数须为 2^k + 1，在 3 到 32769 之间"),
          name.c_str(), header.lineCode, header.lineCount));
    }
    if (!(header.maxFrequency > 0)) {
      return fail(formatText(job_.test.text("File %s: frequency range %g Hz is not positive",
                                            "文件 %s：分析频率范围 %g Hz 不是正数"),
                             name.c_str(), header.maxFrequency));
    }
    return true;
  }

  bool checkSameHeader(const std::string& name, const FrfHeader& header,
                       const std::string& firstName, const FrfHeader& first) {
    if (sameHeader(header, first)) return true;
    return fail(formatText(
        job_.test.text(
            "File %s: header %.10g,%.10g,%d differs from that of the first file %s, "
            "%.10g,%.10g,%d",
            "文件 %s：文件头 %.10g,%.10g,%d 与首个文件 %s 的文件头 %.10g,%.10g,%d 不一致"),
        name.c_str(), header.maxFrequency, header.windowDecay, header.lineCode, firstName.c_str(),
        first.maxFrequency, first.windowDecay, first.lineCode));
  }

  // The four blocks of lineCount numbers into the four rows.
  bool readBlocks(const std::string& name, int lineCount, double* const (&rows)[4]) {
    static const char* const englishBlocks[4] = {"real part", "imaginary part", "input auto-power",
                                                 "response auto-power"};
    static const char* const chineseBlocks[4] = {"实部", "虚部", "输入自功率谱", "响应自功率谱"};
    const int total = 4 * lineCount;
    for (int block = 0; block < 4; ++block) {
      double* row = rows[block];
      for (int k = 0; k < lineCount; ++k) {
        const NumberReader::Scan scan = reader_.readDouble(row[k]);
        if (scan == NumberReader::Scan::ok) continue;
        const int number = block * lineCount + k + 1;
        const char* blockName = job_.test.text(englishBlocks[block], chineseBlocks[block]);
        if (scan == NumberReader::Scan::end) {
          return fail(formatText(
              job_.test.text("File %s ends before number %d of %d (%s, line %d)",
                             "文件 %s 在第 %d 个数（共 %d 个；%s，第 %d 条谱线）之前结束"),
              name.c_str(), number, total, blockName, k));
        }
        const std::string token = reader_.tokenHere();
        return fail(formatText(
            job_.test.text("File %s: number %d of %d (%s, line %d) is not a valid number: \"%s\"",
                           "文件 %s：第 %d 个数（共 %d 个；%s，第 %d 条谱线）不是有效数字：\"%s\""),
            name.c_str(), number, total, blockName, k, token.c_str()));
      }
    }
    return true;
  }

 private:
  bool fail(const std::string& message) {
    job_.ui.showMessage(message);
    return false;
  }

  FrfJob& job_;
  std::string buffer_;
  NumberReader reader_{nullptr, nullptr};
};

}  // namespace

std::vector<double> exponentialWindow(int blockSize, double windowDecay, double sampleRate) {
  std::vector<double> window(static_cast<size_t>(std::max(blockSize, 0)));
  if (window.empty()) return window;
  const int n = blockSize;
  if (windowDecay == 0) {
    const double ratio = std::exp(std::log(0.98) / n);
    window[0] = 1;
    for (int i = 1; i < n; ++i) window[i] = window[i - 1] * ratio;
  } else {
    const double ratio = std::exp(windowDecay / sampleRate);
    window[n - 1] = 1;
    for (int i = n - 1; i >= 1; --i) window[i - 1] = window[i] / ratio;
  }
  return window;
}

namespace {

// Reads row's file into the spectra's rows. false (message shown) when the file is missing or
// unusable.
bool readFrfRow(FrfJob& job, FrfFileReader& file, int row, const std::string& firstName,
                const FrfHeader& first, FrfHeader& header) {
  const int inputs = job.test.inputCount;
  const int points = job.spectra.pointCount;
  const int input = row / points;
  const int point = row % points;
  const std::string name =
      inputs > 1 ? formatText("%s%d_%d.FRF", job.test.testPath.c_str(), point + 1, input + 1)
                 : formatText("%s%d.FRF", job.test.testPath.c_str(), point + 1);
  double* const rows[4] = {job.spectra.frfRe[row], job.spectra.frfIm[row],
                           job.spectra.inputPower[row], job.spectra.responsePower[row]};
  bool missing = false;
  if (!file.load(name, missing)) {
    if (missing) job.ui.showMessage(formatText("Can't find file %s", name.c_str()));
    return false;
  }
  return file.readHeader(name, header) && file.checkSameHeader(name, header, firstName, first) &&
         file.readBlocks(name, job.spectra.lineCount, rows);
}

// Forms the impulse response of a row whose FRF is in place; power and windowed receive what
// the row adds to the summary spectrum and to the windowed one.
void transformFrfRow(FrfJob& job, int row, const std::vector<double>& window,
                     std::vector<double>& power, std::vector<double>& windowed) {
  const int lineCount = job.spectra.lineCount;
  const int blockSize = job.spectra.blockSize;
  double* const weight = job.spectra.lineWeight[row];
  for (int k = 0; k < lineCount; ++k) weight[k] = 1;

  std::vector<double> re(static_cast<size_t>(blockSize));
  std::vector<double> im(static_cast<size_t>(blockSize));
  power.assign(static_cast<size_t>(lineCount), 0.0);
  windowed.assign(static_cast<size_t>(lineCount), 0.0);
  // Spectral energy of the FRF, line by line into the summary spectrum.
  const double* frfRe = job.spectra.frfRe[row];
  const double* frfIm = job.spectra.frfIm[row];
  double energy = 0;
  for (int k = 0; k < lineCount; ++k) {
    re[k] = frfRe[k];
    im[k] = frfIm[k];
    power[k] = re[k] * re[k] + im[k] * im[k];
    energy += power[k];
  }

  // Impulse response: the inverse of the conjugate-symmetric spectrum the lines stand for (the
  // imaginary parts at the first and the last line do not reach it), scaled so that its mean
  // square is the spectral energy. A row without energy stays zero.
  double* const response = job.spectra.timeResponses[row];
  inverseRealFft(re.data(), im.data(), blockSize, response);
  double squares = 0;
  for (int i = 0; i < blockSize; ++i) squares += response[i] * response[i];
  const double gain = squares > 0 ? std::sqrt(energy / (squares / blockSize)) : 0.0;
  for (int i = 0; i < blockSize; ++i) response[i] *= gain;

  // Power spectrum of the windowed response, normalised to the response's mean square.
  addNormalisedPowerSpectrum(response, window.data(), blockSize, lineCount, re.data(), im.data(),
                             windowed.data());
}

// The geometry of a set of points × inputs rows of lineCount lines up to maxFrequency, the
// spectra allocated for it and the summary spectra zeroed. false (message shown) without
// memory.
bool sizeFrfSet(FrfJob& job, int points, double maxFrequency, double windowDecay, int lineCount) {
  job.spectra.pointCount = points;
  job.spectra.maxFrequency = maxFrequency;
  job.spectra.windowDecay = windowDecay;
  job.spectra.lineCount = lineCount;
  job.spectra.blockSize = 2 * lineCount - 2;
  job.spectra.sampleRate = 2 * maxFrequency;
  job.spectra.frequencyStep = maxFrequency / (lineCount - 1);
  if (!allocSpectra(job.spectra, job.model, job.test.inputCount)) {
    job.ui.showMessage("out of memory");
    return false;
  }
  std::fill(job.spectra.lineValues.begin(), job.spectra.lineValues.end(), 0.0);
  return true;
}

// Every row filled by fill (false: the row failed, its message shown to the job's ui) and
// transformed. The rows are filled and transformed side by side, each into its own rows of the
// spectra; what they add to the summary spectra is taken in row order, and their progress,
// messages and the first failure are shown in row order, so the bits do not depend on the
// thread count.
Load loadFrfRows(FrfJob& job, const std::function<bool(FrfJob&, int, FrfHeader&)>& fill) {
  const int lineCount = job.spectra.lineCount;
  const std::vector<double> window =
      exponentialWindow(job.spectra.blockSize, job.spectra.windowDecay, job.spectra.sampleRate);
  double* const spectrumPower = job.spectra.lineValues.data();
  double* const windowedPower = job.spectra.lineValues.data() + lineCount;
  struct RowLoad {
    HeadlessUi messages{nullptr};
    FrfHeader header;
    std::vector<double> power, windowed;  // the row's terms of the two summary spectra
  };
  const int total = job.test.inputCount * job.spectra.pointCount;
  const int slots = std::max(std::min(2 * workerThreads(), total), 1);
  std::deque<RowLoad> loads(static_cast<size_t>(slots));  // does not move what rows write to
  std::vector<std::vector<std::string>> rowMessages(static_cast<size_t>(total));
  std::vector<char> loaded(static_cast<size_t>(total), 0);
  int shown = 0;  // rows whose progress and messages are shown
  auto showUpTo = [&](int end) {
    for (; shown < end; ++shown) {
      job.ui.showProgress(
          formatText(job.test.text("Load %d FRF\n    Total %d ", "调入第 %d 个FRF\n    共 %d 个"),
                     shown + 1, total));
      for (const std::string& message : rowMessages[static_cast<size_t>(shown)])
        job.ui.showMessage(message);
    }
  };
  const int taken = parallelInOrder(
      total, slots,
      [&](int row, int slot) {
        RowLoad& load = loads[static_cast<size_t>(slot)];
        const size_t before = load.messages.messages().size();
        FrfJob rowJob{job.test, job.spectra, job.model, load.messages};
        loaded[row] = fill(rowJob, row, load.header) ? 1 : 0;
        if (loaded[row] != 0) transformFrfRow(rowJob, row, window, load.power, load.windowed);
        rowMessages[static_cast<size_t>(row)].assign(
            load.messages.messages().begin() + static_cast<std::ptrdiff_t>(before),
            load.messages.messages().end());
      },
      [&](int row, int slot) {
        if (loaded[row] == 0) return false;
        const RowLoad& load = loads[static_cast<size_t>(slot)];
        job.spectra.maxFrequency = load.header.maxFrequency;
        job.spectra.windowDecay = load.header.windowDecay;
        for (int k = 0; k < lineCount; ++k) spectrumPower[k] += load.power[k];
        for (int k = 0; k < lineCount; ++k) windowedPower[k] += load.windowed[k];
        return true;
      },
      showUpTo);
  if (taken < total) {
    showUpTo(taken + 1);  // the failing row's progress and messages
    return Load::failed;
  }
  return Load::loaded;
}

}  // namespace

Load readFrfSet(const TestIdentity& test, Spectra& spectra, SpectraModel& model, AnalysisUi& ui) {
  FrfJob job{test, spectra, model, ui};
  job.ui.showProgress(job.test.text("Load FRF!", "正在调入频响函数!"));
  // The test's folder is listed once for the whole set.
  const FolderListingScope listing(folderOfPath(job.test.testPath));
  const int inputs = job.test.inputCount;
  const int points = job.test.testPointCount;

  // The first file fixes the geometry; nothing in the state changes until it is known to
  // be usable.
  FrfFileReader file(job);
  const std::string firstName = inputs == 1 ? formatText("%s1.frf", job.test.testPath.c_str())
                                            : formatText("%s1_1.frf", job.test.testPath.c_str());
  FrfHeader first;
  bool missing = false;
  if (!file.load(firstName, missing)) return missing ? Load::absent : Load::refused;
  if (!file.readHeader(firstName, first)) return Load::refused;
  if (points < 1) {
    job.ui.showMessage(formatText(job.test.text("The test has no measured points (point count %d)",
                                                "试验没有测点（测点数 %d）"),
                                  points));
    return Load::refused;
  }
  // Every spectrum row is indexed by an int.
  if (static_cast<long long>(inputs) * points > std::numeric_limits<int>::max()) {
    job.ui.showMessage("out of memory");
    return Load::refused;
  }

  if (!sizeFrfSet(job, points, first.maxFrequency, first.windowDecay,
                  static_cast<int>(first.lineCount)))
    return Load::failed;
  return loadFrfRows(job, [&](FrfJob& rowJob, int row, FrfHeader& header) {
    FrfFileReader rowFile(rowJob);
    return readFrfRow(rowJob, rowFile, row, firstName, first, header);
  });
}

Load placeFrfSet(const TestIdentity& test, const FrfSetValues& values, Spectra& spectra,
                 SpectraModel& model, AnalysisUi& ui) {
  FrfJob job{test, spectra, model, ui};
  job.ui.showProgress(job.test.text("Load FRF!", "正在调入频响函数!"));
  const int points = job.test.testPointCount;
  const long long block = 2LL * values.lineCount - 2;
  if (points < 1 || values.lineCount < 3 || !isPowerOfTwo(block) || block < smallestBlock ||
      block > largestBlock || !(values.maxFrequency > 0) ||
      static_cast<long long>(job.test.inputCount) * points > std::numeric_limits<int>::max()) {
    job.ui.showMessage(formatText("FRFs of %d points and %d lines up to %g Hz cannot be analysed",
                                  points, values.lineCount, values.maxFrequency));
    return Load::refused;
  }
  if (!sizeFrfSet(job, points, values.maxFrequency, values.windowDecay, values.lineCount))
    return Load::failed;
  const FrfHeader header{values.maxFrequency, values.windowDecay, 0, values.lineCount};
  return loadFrfRows(job, [&](FrfJob& rowJob, int row, FrfHeader& rowHeader) {
    rowHeader = header;
    for (int k = 0; k < values.lineCount; ++k) {
      const std::complex<double> value = values.value(row, k);
      rowJob.spectra.frfRe[row][k] = value.real();
      rowJob.spectra.frfIm[row][k] = value.imag();
      rowJob.spectra.inputPower[row][k] = 1;
      rowJob.spectra.responsePower[row][k] = std::norm(value);
    }
    return true;
  });
}

std::string frfFileText(double maxFrequency, double windowDecay,
                        const std::vector<std::complex<double>>& values, FrfDigits digits) {
  const int lines = static_cast<int>(values.size());
  std::string text;
  appendGeneral(text, maxFrequency, digits.header);
  text += ',';
  appendGeneral(text, windowDecay, digits.header);
  text += ',' + std::to_string(-(lines - 1) / 512) + ",0\n";
  text.reserve(text.size() + values.size() * 4 * (digits.values + 8));
  for (const auto& value : values) {
    appendScientific(text, value.real(), digits.values);
    text += '\n';
  }
  for (const auto& value : values) {
    appendScientific(text, value.imag(), digits.values);
    text += '\n';
  }
  for (int k = 0; k < lines; ++k) {
    appendScientific(text, 1.0, digits.values);
    text += '\n';
  }
  for (const auto& value : values) {
    appendScientific(text, std::norm(value), digits.values);
    text += '\n';
  }
  return text;
}

}  // namespace zor
