/*
 * Parses the bytes of a universal file into functions, nodes, trace lines, data at nodes and
 * units, or into one error text. readUff walks the bytes with a single LineCursor and passes
 * control to readDataset at each opening "-1", which picks a reader by the dataset's number. Text
 * datasets are first cut into lines up to their closing "-1"; binary values are taken from the
 * cursor's remaining bytes. A fault at any depth is thrown as UffFault and becomes the error in
 * readUff. Lines are views into the caller's bytes, which must stay in place during the reading.
 */
#include "exchange/uff.h"

#include <system_error>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/format.h"
#include "platform/mapped_file.h"

namespace zor {
namespace {

// ---------------------------------------------------------------------------------------
// Texts and numbers.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Leading blanks are kept, because the fixed-format readers count columns from the start of the
// line.
std::string_view trimRight(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Columns [from, from + width) of a fixed-format line; what lies beyond its end is blank.
std::string_view columns(std::string_view line, size_t from, size_t width) {
  // substr throws std::out_of_range for a start beyond the end, which readUff does not catch. A
  // width that reaches past the end is simply cut short.
  if (from >= line.size()) return {};
  return line.substr(from, width);
}

bool parseInt(std::string_view text, int& value) {
  text = trim(text);
  // std::from_chars accepts a minus sign but no plus sign, so a plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12a" and "1.5" are refused. In such a case value already
  // holds the leading digits, and callers that try a second format must set it again.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseLong(std::string_view text, long long& value) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A fixed-format integer field: blank is 0, as a Fortran read takes it.
bool parseIntField(std::string_view text, int& value) {
  if (trim(text).empty()) {
    value = 0;
    return true;
  }
  return parseInt(text, value);
}

// A decimal number with optional sign, point and exponent (E or Fortran's D); "inf", "nan",
// hexadecimal forms and values beyond the range of a double are no numbers.
bool parseReal(std::string_view text, double& value) {
  text = trim(text);
  // The text is copied because the exponent letter may have to change and the view cannot be
  // written to. Texts of 64 characters or more are refused, so the copy fits.
  char buffer[64] = {};
  if (text.empty() || text.size() >= sizeof buffer) return false;
  size_t length = 0;
  for (char c : text) buffer[length++] = (c == 'D' || c == 'd') ? 'E' : c;
  const char* first = buffer;
  const char* last = buffer + length;
  bool negative = false;
  // The sign is handled here so that the next check sees the first character of the number itself;
  // that also refuses a double sign such as "+-5".
  if (*first == '+' || *first == '-') {
    negative = *first == '-';
    ++first;
  }
  // std::from_chars would take "inf" and "nan", so a digit or a point must come first. A
  // hexadecimal form such as "0x10" passes this test but stops at the x and fails the one on
  // result.ptr.
  if (first == last || !((*first >= '0' && *first <= '9') || *first == '.')) return false;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) return false;
  if (negative) value = -value;
  return true;
}

// ---------------------------------------------------------------------------------------
// Faults: thrown inside the reader, caught where the reader returns.

struct UffFault {
  // The complete message, file name and place included; readUff passes it on unchanged.
  std::string text;
};

// One line without its line end, and its number counted from 1 over the whole file, not within the
// dataset.
struct Line {
  std::string_view text;
  int number = 0;
};

// The place of one dataset, used to word its faults: line_ is that of its opening "-1", while
// closingLine stays 0 until bodyLines or readBinaryValues has found the end. The file name is held
// by reference and must outlive the object.
class Dataset {
 public:
  Dataset(const std::string& file, std::string identifier, int line)
      : file_(file), identifier_(std::move(identifier)), line_(line) {}

  // Does not return, so the readers go on after a failed check without an else, and bodyLines can
  // end in it without a return value.
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw UffFault{formatText("%s, dataset %s, line %d: %s", file_.c_str(), identifier_.c_str(),
                              line, what.c_str())};
  }
  int line() const { return line_; }
  const std::string& identifier() const { return identifier_; }
  int closingLine = 0;  // the line of the closing "-1"

 private:
  const std::string& file_;
  std::string identifier_;
  int line_;
};

// The lines of the bytes, one at a time; a line ends at LF, a CR before it is dropped.
class LineCursor {
 public:
  explicit LineCursor(std::string_view bytes) : bytes_(bytes) {}

  // A last line without LF is still delivered, and a file that ends in LF yields no extra empty
  // line.
  bool next(Line& line) {
    if (at_ >= bytes_.size()) return false;
    const size_t end = bytes_.find('\n', at_);
    const size_t stop = end == std::string_view::npos ? bytes_.size() : end;
    std::string_view text = bytes_.substr(at_, stop - at_);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // The number moves on as the line is handed out, so nextLineNumber() - 1 is the number of the
    // line just read, as several messages use it.
    line = {text, number_++};
    at_ = end == std::string_view::npos ? bytes_.size() : end + 1;
    return true;
  }
  std::string_view rest() const { return bytes_.substr(at_); }
  // Moves over count bytes, counting the line ends among them.
  void skip(size_t count) {
    // Bytes in a binary block that happen to equal LF are counted as line ends too. Line numbers
    // in later messages thus agree with a plain count of the LFs in the file.
    const std::string_view skipped = bytes_.substr(at_, count);
    number_ += static_cast<int>(std::count(skipped.begin(), skipped.end(), '\n'));
    at_ += skipped.size();
  }
  int nextLineNumber() const { return number_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  int number_ = 1;
};

// Blanks around it do not matter, but the "-1" must stand alone on its line: "-1 2" is data.
bool isDelimiter(std::string_view text) { return trim(text) == "-1"; }

// The lines of a text dataset up to its closing "-1" (not included).
std::vector<Line> bodyLines(LineCursor& cursor, Dataset& dataset) {
  std::vector<Line> lines;
  Line line;
  while (cursor.next(line)) {
    if (isDelimiter(line.text)) {
      // The closing line has been consumed at this point, so the cursor is ready for whatever
      // follows the dataset.
      dataset.closingLine = line.number;
      return lines;
    }
    lines.push_back(line);
  }
  dataset.fail(cursor.nextLineNumber() - 1, "the file ends before the dataset's closing -1");
}

std::vector<std::string_view> lineItems(std::string_view text) {
  std::vector<std::string_view> items;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isSpace(text[at])) ++at;
    const size_t start = at;
    while (at < text.size() && !isSpace(text[at])) ++at;
    if (at > start) items.push_back(text.substr(start, at - start));
  }
  return items;
}

// The whitespace-separated items of some lines, with the line each stands on.
class Tokens {
 public:
  // The position is the pair of index_ and column_, the next character to be read; first lets a
  // reader start behind header lines it has already used. Both arguments are kept by reference and
  // must outlive the object.
  Tokens(const Dataset& dataset, const std::vector<Line>& lines, size_t first = 0)
      : dataset_(dataset), lines_(lines), index_(first) {}

  bool atEnd() {
    // Asking for the end moves the position over blanks and blank lines to the next item, which is
    // why this method is not const.
    skipSpace();
    return index_ >= lines_.size();
  }
  // The line of the next item, or of the closing "-1" when there is none.
  int line() {
    skipSpace();
    return index_ < lines_.size() ? lines_[index_].number : dataset_.closingLine;
  }
  std::string_view next(const char* what) {
    if (atEnd())
      dataset_.fail(dataset_.closingLine, formatText("the dataset ends before %s", what));
    const std::string_view text = lines_[index_].text;
    const size_t start = column_;
    while (column_ < text.size() && !isSpace(text[column_])) ++column_;
    return text.substr(start, column_ - start);
  }
  int integer(const char* what) {
    // The line is noted before the item is taken: afterwards line() would look for the following
    // item and could name a later line.
    const int at = line();
    const std::string_view item = next(what);
    int value = 0;
    if (!parseInt(item, value))
      dataset_.fail(
          at, formatText("%s is \"%s\", not a whole number", what, std::string(item).c_str()));
    return value;
  }
  // A real number. With width, a line laid out in fields of that many columns (all numbers,
  // none cut by a field's edge) is read by its columns: fixed-format writers let a negative
  // value touch the one before it ("4.111111E+03-3.111111E+03"). Other lines, as free-format
  // writers give them, are read by blanks.
  double real(const char* what, size_t width = 0) {
    // Besides noting the line for the message, this call moves index_ to the line that holds the
    // next item. fixedLine looks at that line, so the order matters.
    const int at = line();
    const std::string_view item =
        width > 0 && index_ < lines_.size() && fixedLine(width) ? nextField(width) : next(what);
    double value = 0;
    if (!parseReal(item, value))
      dataset_.fail(
          at, formatText("%s is \"%s\", not a finite number", what, std::string(item).c_str()));
    return value;
  }
  // Zeros after the announced items of a record, to the end of its last line and on whole
  // lines after it, as some writers pad a record: moves past them and tells whether there
  // were any. Anything else there is left for endRecord to report.
  bool skipZeros() {
    // A line without items gives false, so a blank line ends the run of padding.
    auto allZeros = [](std::string_view text) {
      bool any = false;
      for (std::string_view item : lineItems(text)) {
        int value = 0;
        if (!parseInt(item, value) || value != 0) return false;
        any = true;
      }
      return any;
    };
    if (index_ >= lines_.size()) return false;
    const std::string_view rest = lines_[index_].text.substr(column_);
    bool any = allZeros(rest);
    // The line still holds something other than zeros. The position stays where it is, so that the
    // endRecord call which follows can report the surplus.
    if (!any && !lineItems(rest).empty()) return false;
    size_t next = index_ + 1;
    for (; next < lines_.size() && allZeros(lines_[next].text); ++next) any = true;
    if (!any) return false;
    // For 3 announced nodes in "1 2 3 0 0 0" with a next line "0 0", both the rest of the first
    // line and the whole second line are passed, and reading goes on at the line after them.
    index_ = next;
    column_ = 0;
    return true;
  }
  // A record ends with its line: anything after it on that line is more than its header said.
  void endRecord(const char* what) {
    // Call this straight after the record's last item. atEnd() or line() in between would move on
    // to the next line once this one is used up, and the next record's first item would then be
    // reported as surplus.
    if (index_ >= lines_.size()) return;
    const std::string_view text = lines_[index_].text;
    while (column_ < text.size() && isSpace(text[column_])) ++column_;
    if (column_ < text.size())
      dataset_.fail(lines_[index_].number,
                    formatText("%s holds more items than its counts say: \"%s\"", what,
                               std::string(trim(text.substr(column_))).c_str()));
    ++index_;
    column_ = 0;
  }
  // The next line as it stands, blank or not: a text record.
  Line takeLine(const char* what) {
    if (index_ >= lines_.size())
      dataset_.fail(dataset_.closingLine, formatText("the dataset ends before %s", what));
    // The whole line is taken whatever the column, so the record before it must have been closed
    // with endRecord first.
    column_ = 0;
    return lines_[index_++];
  }

 private:
  // Afterwards column_ stands on an item, or index_ equals the number of lines; the other methods
  // rely on one of the two being true.
  void skipSpace() {
    while (index_ < lines_.size()) {
      const std::string_view text = lines_[index_].text;
      while (column_ < text.size() && isSpace(text[column_])) ++column_;
      if (column_ < text.size()) return;
      ++index_;
      column_ = 0;
    }
  }

  // The current line holds whole numbers in fields of width columns, and no field's edge
  // falls inside an item (between two characters of one number); a sign after a digit starts
  // the next field. Blank fields are not taken as zeros here: such a line is read by blanks.
  bool fixedLine(size_t width) {
    // The verdict covers the whole line and is asked for again at each of its values, so it is
    // kept for the line and width last examined. The starting index of -1 matches no line.
    if (fixedChecked_ == index_ && fixedWidth_ == width) return fixed_;
    fixedChecked_ = index_;
    fixedWidth_ = width;
    const std::string_view text = trimRight(lines_[index_].text);
    fixed_ = !text.empty();
    for (size_t from = 0; from < text.size() && fixed_; from += width) {
      if (from > 0) {
        const char before = text[from - 1], at = text[from];
        const bool sign = (at == '-' || at == '+') && before >= '0' && before <= '9';
        // An edge is fine beside a blank, or where a sign follows a digit. In "
        // 4.111111E+03-3.111111E+03" with width 13 the edge falls between "3" and "-", so the line
        // counts as fixed.
        if (!isSpace(before) && !isSpace(at) && !sign) fixed_ = false;
      }
      double value = 0;
      // Each field must be one whole number. "1 2 3" lies in a single field of 13 columns, is no
      // number there, and is therefore read by blanks.
      if (fixed_) fixed_ = parseReal(text.substr(from, width), value);
    }
    return fixed_;
  }
  std::string_view nextField(size_t width) {
    const std::string_view text = lines_[index_].text;
    // The end of the field that column_ lies in, even when blanks at its start have been skipped:
    // at column 15 with width 13 it is (1 + 1) · 13 = 26. The last field may be shorter.
    const size_t end = std::min(text.size(), (column_ / width + 1) * width);
    const size_t start = column_;
    column_ = end;
    return trim(text.substr(start, end - start));
  }

  const Dataset& dataset_;
  const std::vector<Line>& lines_;
  size_t index_;
  size_t column_ = 0;
  size_t fixedChecked_ = static_cast<size_t>(-1), fixedWidth_ = 0;
  bool fixed_ = false;
};

const Line& requireLine(const Dataset& dataset, const std::vector<Line>& lines, size_t index,
                        const char* what) {
  if (index >= lines.size())
    dataset.fail(dataset.closingLine, formatText("the dataset ends before %s", what));
  return lines[index];
}

// ---------------------------------------------------------------------------------------
// Dataset 58: the header records.

void readDofRecord(const Dataset& dataset, const Line& line, UffFunction& function) {
  // Record 6, format 2(I5,I10),2(1X,10A1,I10,I4): fixed columns, the entity names may hold
  // blanks.
  const std::string_view text = line.text;
  int fields[8] = {};
  // The gaps between these fields hold a blank column and a ten-character name each: columns 30 to
  // 40 before the response node, 55 to 65 before the reference node.
  const size_t starts[8] = {0, 5, 15, 20, 41, 51, 66, 76};
  const size_t widths[8] = {5, 10, 5, 10, 10, 4, 10, 4};
  // The response direction ends at column 55 (51 + 4), so a shorter line cannot be in the fixed
  // format. Reference fields that lie beyond the line's end are blank and read as 0.
  bool fixed = trimRight(text).size() >= 55;
  for (int f = 0; f < 8 && fixed; ++f)
    fixed = parseIntField(columns(text, starts[f], widths[f]), fields[f]);
  if (fixed) {
    function.responseEntity = std::string(trim(columns(text, 31, 10)));
    function.referenceEntity = std::string(trim(columns(text, 56, 10)));
  } else {
    // Free format, as some writers give it: ten items, names without blanks.
    const std::vector<std::string_view> items = lineItems(text);
    const int integerItems[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    bool free = items.size() == 10;
    // If this succeeds all eight fields have been set again, so nothing stays of a fixed-format
    // attempt that failed halfway.
    for (int f = 0; f < 8 && free; ++f) free = parseInt(items[integerItems[f]], fields[f]);
    if (!free)
      dataset.fail(line.number,
                   "record 6 (function type, load case, response and reference DOF) is not in "
                   "the format 2(I5,I10),2(1X,10A1,I10,I4)");
    function.responseEntity = std::string(items[4]);
    function.referenceEntity = std::string(items[7]);
  }
  function.functionType = fields[0];
  function.functionId = fields[1];
  function.version = fields[2];
  function.loadCase = fields[3];
  function.response = {fields[4], fields[5]};
  function.reference = {fields[6], fields[7]};
  // Checked after either format, so a line whose columns were misread as numbers can still be
  // refused here.
  for (const UffDof& dof : {function.response, function.reference})
    if (dof.direction < -6 || dof.direction > 6)
      dataset.fail(line.number, formatText("direction %d is not one of -6 … 6", dof.direction));
}

void readDataForm(const Dataset& dataset, const Line& line, UffFunction& function) {
  // Record 7: ordinate type, points, spacing, abscissa minimum and increment, z value.
  const std::vector<std::string_view> items = lineItems(line.text);
  // The line is read by blanks, and the z value may be left out; function.zValue then keeps its
  // initial value.
  int spacing = 0;
  if (items.size() < 5 || items.size() > 6 || !parseInt(items[0], function.ordinateType) ||
      !parseInt(items[1], function.pointCount) || !parseInt(items[2], spacing) ||
      !parseReal(items[3], function.abscissaMinimum) ||
      !parseReal(items[4], function.abscissaIncrement) ||
      (items.size() == 6 && !parseReal(items[5], function.zValue)))
    dataset.fail(line.number,
                 "record 7 (ordinate type, points, spacing, minimum, increment, z value) is not "
                 "in the format 3I10,3E13.5");
  const int type = function.ordinateType;
  if (type != 2 && type != 4 && type != 5 && type != 6)
    dataset.fail(line.number,
                 formatText("ordinate data type %d is not 2, 4 (real) or 5, 6 (complex)", type));
  if (function.pointCount < 1)
    dataset.fail(line.number, formatText("the record holds %d points", function.pointCount));
  if (spacing != 0 && spacing != 1)
    dataset.fail(line.number,
                 formatText("abscissa spacing %d is not 0 (uneven) or 1 (even)", spacing));
  function.evenSpacing = spacing == 1;
  // With uneven spacing the increment is not checked, because each point brings its own abscissa
  // value.
  if (function.evenSpacing && !(function.abscissaIncrement > 0))
    dataset.fail(line.number, "an evenly spaced abscissa needs a positive increment");
}

void readAxis(const Dataset& dataset, const Line& line, const char* record, UffAxis& axis) {
  // Records 8 … 11, format I10,3I5,2(1X,20A1).
  const std::string_view text = line.text;
  int fields[4] = {};
  const size_t starts[4] = {0, 10, 15, 20};
  const size_t widths[4] = {10, 5, 5, 5};
  bool fixed = true;
  // Blank fields count as 0, so an empty line is a valid axis with zeros and empty labels.
  for (int f = 0; f < 4 && fixed; ++f)
    fixed = parseIntField(columns(text, starts[f], widths[f]), fields[f]);
  if (fixed) {
    // The labels start at columns 26 and 47 because a blank column stands before each of them.
    axis.label = std::string(trim(columns(text, 26, 20)));
    axis.unitsLabel = std::string(trim(columns(text, 47, 20)));
  } else {
    const std::vector<std::string_view> items = lineItems(text);
    bool free = items.size() >= 4;
    for (int f = 0; f < 4 && free; ++f) free = parseInt(items[f], fields[f]);
    if (!free)
      dataset.fail(line.number, formatText("%s (data type, unit exponents, labels) is not in the "
                                           "format I10,3I5,2(1X,20A1)",
                                           record));
    // In free format a label is a single word and may be missing; items after the sixth are
    // ignored.
    axis.label = items.size() > 4 ? std::string(items[4]) : std::string();
    axis.unitsLabel = items.size() > 5 ? std::string(items[5]) : std::string();
  }
  axis.dataType = fields[0];
  axis.lengthExponent = fields[1];
  axis.forceExponent = fields[2];
  axis.temperatureExponent = fields[3];
}

void readFunctionHeader(const Dataset& dataset, const std::vector<Line>& header,
                        UffFunction& function) {
  // The indices run up to 10 unchecked, so callers must pass at least 11 lines; readFunction makes
  // sure of that for both forms.
  for (size_t k = 0; k < 5; ++k) function.idLines[k] = std::string(trimRight(header[k].text));
  readDofRecord(dataset, header[5], function);
  readDataForm(dataset, header[6], function);
  readAxis(dataset, header[7], "record 8 (abscissa)", function.abscissa);
  readAxis(dataset, header[8], "record 9 (ordinate)", function.ordinate);
  readAxis(dataset, header[9], "record 10 (ordinate denominator)", function.denominator);
  readAxis(dataset, header[10], "record 11 (z axis)", function.zAxis);
}

// Values of the record per point: the abscissa (uneven spacing) and one or two ordinates.
size_t valuesPerPoint(const UffFunction& function) {
  // An unevenly spaced complex function has 3 values per point (abscissa, real, imaginary), an
  // evenly spaced real one has 1.
  return (function.isComplex() ? 2u : 1u) + (function.evenSpacing ? 0u : 1u);
}

// Splits the interleaved values of the record into abscissa and ordinates.
void takeValues(UffFunction& function, std::vector<double>& all) {
  // Without abscissa values the record is already in its final order, so the vector is moved and
  // the caller's is not to be used again.
  if (function.evenSpacing) {
    function.values = std::move(all);
    return;
  }
  const size_t stride = valuesPerPoint(function);
  const size_t points = static_cast<size_t>(function.pointCount);
  function.abscissaValues.resize(points);
  function.values.resize(points * (stride - 1));
  // Needs pointCount · stride values in all, which both callers have ensured. For complex data the
  // stride is 3: point 1 takes its abscissa from all[3], and all[4] and all[5] become values[2]
  // and values[3].
  for (size_t k = 0; k < points; ++k) {
    function.abscissaValues[k] = all[k * stride];
    for (size_t c = 1; c < stride; ++c)
      function.values[k * (stride - 1) + c - 1] = all[k * stride + c];
  }
}

void readTextValues(const Dataset& dataset, const std::vector<Line>& lines, UffFunction& function) {
  const size_t count = static_cast<size_t>(function.pointCount) * valuesPerPoint(function);
  // Fixed formats of one field width: 6E13.5 for single precision, 4E20.12 for double
  // precision; an uneven abscissa (E13.5) beside double values mixes the two.
  const bool single = function.ordinateType == 2 || function.ordinateType == 5;
  // A width of 0 makes Tokens::real read by blanks, the choice for uneven double-precision records
  // with their mixed fields.
  const size_t width = single ? 13 : function.evenSpacing ? 20 : 0;
  Tokens tokens(dataset, lines, 11);
  std::vector<double> all;
  // The count comes from the header and the data may not bear it out, so at most 65536 places are
  // reserved ahead; the vector grows further as values really arrive.
  all.reserve(std::min<size_t>(count, 1 << 16));
  while (all.size() < count) {
    // Tested here so that the message can say how many values were found, which the general one in
    // Tokens::next cannot.
    if (tokens.atEnd())
      dataset.fail(dataset.closingLine,
                   formatText("the record ends after %zu of the %zu values its header gives",
                              all.size(), count));
    all.push_back(tokens.real("a value", width));
  }
  // Blank lines after the last value are accepted; any further item is not.
  if (!tokens.atEnd())
    dataset.fail(tokens.line(),
                 formatText("the record holds more than the %zu values its header gives", count));
  takeValues(function, all);
}

// ---------------------------------------------------------------------------------------
// Dataset 58b: the binary block.

struct BinaryLayout {
  int byteOrder = 1;  // 1 little-endian, 2 big-endian
  int floatFormat = 2;
  int asciiLines = 11;
  long long byteCount = 0;
};

BinaryLayout readBinaryLayout(const Dataset& dataset, const Line& identifier) {
  // "    58b     1     2          11        4096     0     0           0           0"
  const std::vector<std::string_view> items = lineItems(identifier.text);
  BinaryLayout layout;
  long long unused = 0;
  // Item 0 is the dataset number itself. The four items after it are needed; up to four more may
  // follow and must be whole numbers, but their values are not used.
  bool ok = items.size() >= 5 && items.size() <= 9 && parseInt(items[1], layout.byteOrder) &&
            parseInt(items[2], layout.floatFormat) && parseInt(items[3], layout.asciiLines) &&
            parseLong(items[4], layout.byteCount);
  for (size_t k = 5; k < items.size() && ok; ++k) ok = parseLong(items[k], unused);
  if (!ok)
    dataset.fail(identifier.number,
                 "the 58b line (byte order, number format, ASCII lines, bytes) is not in the "
                 "format I6,1A1,I6,I6,I12,I12,I6,I6,I12,I12");
  if (layout.byteOrder != 1 && layout.byteOrder != 2)
    dataset.fail(identifier.number, formatText("byte order %d is not 1 (little-endian) or 2 "
                                               "(big-endian)",
                                               layout.byteOrder));
  if (layout.floatFormat != 2)
    dataset.fail(identifier.number, formatText("number format %d is not 2 (IEEE 754); DEC and IBM "
                                               "numbers are not read",
                                               layout.floatFormat));
  if (layout.asciiLines != 11)
    dataset.fail(identifier.number,
                 formatText("%d ASCII lines are announced; dataset 58b has 11", layout.asciiLines));
  // readBinaryValues converts the count to size_t, where a negative number would turn into a huge
  // one.
  if (layout.byteCount < 0)
    dataset.fail(identifier.number, formatText("%lld bytes are announced", layout.byteCount));
  return layout;
}

double binaryValue(const unsigned char* bytes, size_t size, bool bigEndian) {
  // The number is put together byte by byte, so neither the host's byte order nor the alignment of
  // the data matters. For the big-endian bytes 3F 80 00 00, byte 3 goes lowest and byte 0 is
  // shifted by 24, giving 0x3F800000, which is 1.0.
  if (size == 4) {
    std::uint32_t bits = 0;
    for (size_t b = 0; b < 4; ++b)
      bits |= static_cast<std::uint32_t>(bytes[bigEndian ? 3 - b : b]) << (8 * b);
    return std::bit_cast<float>(bits);
  }
  std::uint64_t bits = 0;
  for (size_t b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(bytes[bigEndian ? 7 - b : b]) << (8 * b);
  return std::bit_cast<double>(bits);
}

// Where the closing "-1" follows the binary block that ends at `end` of rest: directly, or
// after one line end. The length of what lies between, or npos.
size_t closingAfter(std::string_view rest, size_t end) {
  // Must precede substr, which throws for a start beyond the end.
  if (end > rest.size()) return std::string_view::npos;
  std::string_view after = rest.substr(end);
  size_t gap = 0;
  if (after.starts_with("\r\n"))
    gap = 2;
  else if (after.starts_with("\n"))
    gap = 1;
  after.remove_prefix(gap);
  const size_t lineEnd = after.find('\n');
  // The result is the length of the line end, 0, 1 or 2, so that the caller can step over it; 0 is
  // a valid find and differs from npos. The last line of a file may lack its LF.
  return isDelimiter(after.substr(0, lineEnd)) ? gap : std::string_view::npos;
}

void readBinaryValues(Dataset& dataset, LineCursor& cursor, const BinaryLayout& layout,
                      UffFunction& function, std::vector<std::string>& notes,
                      const std::string& file) {
  // Taken before the cursor moves: faults in the values are reported at the line where the block
  // begins, since lines mean nothing inside it.
  const int dataLine = cursor.nextLineNumber();
  const size_t points = static_cast<size_t>(function.pointCount);
  const size_t valueSize = function.ordinateType == 2 || function.ordinateType == 5 ? 4 : 8;
  const size_t ordinates = function.isComplex() ? 2 : 1;
  size_t abscissaSize = function.evenSpacing ? 0 : valueSize;
  const size_t declared = static_cast<size_t>(layout.byteCount);
  const std::string_view rest = cursor.rest();
  // A lambda because abscissaSize may still change below; length is computed once it is settled.
  auto needed = [&] { return points * (ordinates * valueSize + abscissaSize); };
  // Complex double values with single-precision abscissa values, as some writers store them.
  if (!function.evenSpacing && valueSize == 8 && function.isComplex() && declared == points * 20)
    abscissaSize = 4;
  // For 100 uneven complex double points this is 100 · (16 + 8) = 2400 bytes, or 100 · (16 + 4) =
  // 2000 when the announced size showed single-precision abscissa values.
  size_t length = needed();
  if (declared != length) {
    // A known writer counts each complex value once: the values it wrote are all there.
    const bool halfCounted = function.isComplex() && declared * 2 == length &&
                             closingAfter(rest, length) != std::string_view::npos;
    // 512 evenly spaced complex single values need 4096 bytes. An announced 2048 is accepted if
    // the closing "-1" really follows after 4096; any other mismatch is refused.
    if (!halfCounted)
      dataset.fail(
          dataLine,
          formatText("the 58b line announces %zu bytes, but %zu %s values of "
                     "%zu bytes%s need %zu",
                     declared, points, function.isComplex() ? "complex" : "real", valueSize,
                     function.evenSpacing ? "" : " with their abscissa", length));
    notes.push_back(
        formatText("%s, dataset 58b, line %d: the 58b line announces %zu bytes, half of "
                   "the %zu that its %zu complex values take and the file holds; read "
                   "as %zu",
                   file.c_str(), dataset.line(), declared, length, points, length));
  }
  // This check must come before the decoding loop, which reads through a bare pointer and does not
  // look at the end of the data.
  if (length > rest.size())
    dataset.fail(dataLine, formatText("the file ends inside the binary values: %zu bytes needed, "
                                      "%zu left",
                                      length, rest.size()));
  const size_t gap = closingAfter(rest, length);
  if (gap == std::string_view::npos)
    dataset.fail(dataLine, formatText("the %zu bytes of binary values are not followed by the "
                                      "dataset's closing -1: the record is longer than its "
                                      "header says",
                                      length));

  const auto* bytes = reinterpret_cast<const unsigned char*>(rest.data());
  const bool bigEndian = layout.byteOrder == 2;
  std::vector<double> all;
  // The full size can be reserved here, unlike in readTextValues, because the bytes are known to
  // be in the file.
  all.reserve(points * valuesPerPoint(function));
  size_t at = 0;
  for (size_t k = 0; k < points; ++k) {
    if (abscissaSize > 0) {
      all.push_back(binaryValue(bytes + at, abscissaSize, bigEndian));
      at += abscissaSize;
    }
    for (size_t c = 0; c < ordinates; ++c, at += valueSize)
      all.push_back(binaryValue(bytes + at, valueSize, bigEndian));
  }
  // The number in the message counts the values as stored, abscissa values included.
  for (size_t k = 0; k < all.size(); ++k)
    if (!std::isfinite(all[k]))
      dataset.fail(dataLine, formatText("binary value %zu is not a finite number", k + 1));
  takeValues(function, all);
  // Moves over the block and the line end behind it, so that the next line read is the closing
  // "-1" already found by closingAfter. The cursor then stands behind the dataset, as bodyLines
  // leaves it.
  cursor.skip(length + gap);
  Line closing;
  cursor.next(closing);
  dataset.closingLine = closing.number;
}

UffFunction readFunction(Dataset& dataset, LineCursor& cursor, const Line& identifier, bool binary,
                         std::vector<std::string>& notes, const std::string& file) {
  UffFunction function;
  function.line = dataset.line();
  function.binary = binary;
  if (!binary) {
    // A text record can be cut into lines up to its closing "-1" at once. The binary form below
    // must not be, as its values may contain any byte, LF included.
    const std::vector<Line> lines = bodyLines(cursor, dataset);
    if (lines.size() < 11)
      dataset.fail(dataset.closingLine,
                   formatText("the dataset ends after %zu of its 11 header records", lines.size()));
    readFunctionHeader(dataset, lines, function);
    readTextValues(dataset, lines, function);
    return function;
  }
  const BinaryLayout layout = readBinaryLayout(dataset, identifier);
  std::vector<Line> header;
  Line line;
  while (header.size() < 11) {
    // A delimiter among the header lines means the record is cut short; without this test the
    // lines of the next dataset would be taken for the missing ones.
    if (!cursor.next(line) || isDelimiter(line.text))
      dataset.fail(
          cursor.nextLineNumber() - 1,
          formatText("the dataset ends after %zu of its 11 header records", header.size()));
    header.push_back(line);
  }
  // The header has to be read before the values: point count, ordinate type and spacing decide how
  // many bytes belong to the block.
  readFunctionHeader(dataset, header, function);
  readBinaryValues(dataset, cursor, layout, function, notes, file);
  return function;
}

// ---------------------------------------------------------------------------------------
// Nodes, trace lines, data at nodes, units.

void readNodes15(const Dataset& dataset, const std::vector<Line>& lines,
                 std::vector<UffNode>& nodes) {
  for (const Line& line : lines) {
    const std::vector<std::string_view> items = lineItems(line.text);
    if (items.empty()) continue;
    UffNode node;
    node.line = line.number;
    // Tried first, and needs exactly seven items. Coordinates that touch make fewer, which leads
    // on to the reading by columns.
    const bool free =
        items.size() == 7 && parseInt(items[0], node.label) &&
        parseInt(items[1], node.definitionSystem) && parseInt(items[2], node.displacementSystem) &&
        parseInt(items[3], node.color) && parseReal(items[4], node.coordinates[0]) &&
        parseReal(items[5], node.coordinates[1]) && parseReal(items[6], node.coordinates[2]);
    // Else by the format's columns, where coordinates may touch ("1.000000E+00-2.000000E+00").
    const std::string_view text = trimRight(line.text);
    // The third coordinate starts at column 66 and the format ends at 4 · 10 + 3 · 13 = 79, which
    // bounds the length. Success sets every field again, so values from the failed first attempt
    // do not remain.
    const bool fixed = !free && text.size() > 66 && text.size() <= 79 &&
                       parseInt(columns(text, 0, 10), node.label) &&
                       parseIntField(columns(text, 10, 10), node.definitionSystem) &&
                       parseIntField(columns(text, 20, 10), node.displacementSystem) &&
                       parseIntField(columns(text, 30, 10), node.color) &&
                       parseReal(columns(text, 40, 13), node.coordinates[0]) &&
                       parseReal(columns(text, 53, 13), node.coordinates[1]) &&
                       parseReal(columns(text, 66, 13), node.coordinates[2]);
    if (!free && !fixed)
      dataset.fail(line.number,
                   "a node record (label, 2 coordinate systems, colour, x, y, z) is not in the "
                   "format 4I10,3E13.5");
    nodes.push_back(node);
  }
}

void readNodes2411(const Dataset& dataset, const std::vector<Line>& lines,
                   std::vector<UffNode>& nodes) {
  Tokens tokens(dataset, lines);
  // Each node takes two records, and each must end with its line. A missing or extra item is thus
  // reported at the node where it occurs instead of shifting all the later ones.
  while (!tokens.atEnd()) {
    UffNode node;
    node.line = tokens.line();
    node.label = tokens.integer("the node label");
    node.definitionSystem = tokens.integer("the export coordinate system");
    node.displacementSystem = tokens.integer("the displacement coordinate system");
    node.color = tokens.integer("the colour");
    tokens.endRecord("record 1 of a node");
    for (double& value : node.coordinates) value = tokens.real("a coordinate");
    tokens.endRecord("record 2 of a node");
    nodes.push_back(node);
  }
}

void readTraceLines(const Dataset& dataset, const std::vector<Line>& lines,
                    std::vector<UffTraceLine>& traceLines, std::vector<std::string>& notes,
                    const std::string& file) {
  Tokens tokens(dataset, lines);
  while (!tokens.atEnd()) {
    UffTraceLine traceLine;
    traceLine.line = tokens.line();
    traceLine.number = tokens.integer("the trace line number");
    const int count = tokens.integer("the number of nodes");
    traceLine.color = tokens.integer("the colour");
    tokens.endRecord("record 1 (trace line, nodes, colour)");
    // Must come before the loop below, where the count is converted to size_t and a negative one
    // would become huge.
    if (count < 0) dataset.fail(traceLine.line, formatText("%d nodes are announced", count));
    // Taken as a whole line because the identification may be blank or hold several words; reading
    // by items would skip a blank one and take node numbers instead.
    traceLine.id = std::string(trim(tokens.takeLine("the trace line's identification").text));
    while (traceLine.nodes.size() < static_cast<size_t>(count)) {
      if (tokens.atEnd())
        dataset.fail(dataset.closingLine,
                     formatText("trace line %d ends after %zu of its %d nodes", traceLine.number,
                                traceLine.nodes.size(), count));
      const int at = tokens.line();
      const int node = tokens.integer("a node number");
      // Zero is allowed and kept among the announced nodes; zeros are left out just when they come
      // after the announced count.
      if (node < 0) dataset.fail(at, formatText("node number %d is negative", node));
      traceLine.nodes.push_back(node);
    }
    // skipZeros has already moved to a new line when it returns true, so endRecord is called just
    // in the other case, to close the line and report whatever else stands on it.
    if (tokens.skipZeros())
      notes.push_back(
          formatText("%s, dataset 82, line %d: trace line %d is padded with zeros "
                     "after its %d nodes; they are left out",
                     file.c_str(), dataset.line(), traceLine.number, count));
    else
      tokens.endRecord("the node list");
    traceLines.push_back(std::move(traceLine));
  }
}

UffDataAtNodes readDataAtNodes(const Dataset& dataset, const std::vector<Line>& lines) {
  UffDataAtNodes data;
  data.line = dataset.line();
  for (size_t k = 0; k < 5; ++k)
    data.idLines[k] =
        std::string(trimRight(requireLine(dataset, lines, k, "its five ID lines").text));
  // Starts behind the five ID lines, which are taken as they stand because they may be blank or
  // hold any text.
  Tokens tokens(dataset, lines, 5);
  // Kept for the checks made after endRecord, when the position has already left this record.
  const int recordSix = tokens.line();
  data.modelType = tokens.integer("the model type");
  data.analysisType = tokens.integer("the analysis type");
  data.dataCharacteristic = tokens.integer("the data characteristic");
  data.specificDataType = tokens.integer("the specific data type");
  data.dataType = tokens.integer("the data type");
  data.valuesPerNode = tokens.integer("the number of values per node");
  tokens.endRecord("record 6");
  if (data.dataType != 2 && data.dataType != 5)
    dataset.fail(recordSix,
                 formatText("data type %d is not 2 (real) or 5 (complex)", data.dataType));
  if (data.valuesPerNode < 1 || data.valuesPerNode > 1000)
    dataset.fail(recordSix, formatText("%d values per node", data.valuesPerNode));

  const int recordSeven = tokens.line();
  const int integerCount = tokens.integer("the number of integer values");
  const int realCount = tokens.integer("the number of real values");
  // The counts are limited before they control how many items are read, so a damaged record is
  // reported here and not as a fault somewhere further on.
  if (integerCount < 1 || integerCount > 10 || realCount < 1 || realCount > 12)
    dataset.fail(recordSeven, formatText("record 7 announces %d integer and %d real values; 1 … 10 "
                                         "and 1 … 12 are allowed",
                                         integerCount, realCount));
  // Reading by items runs over line ends, so the integers may continue on further lines; the
  // record ends with the line of the last one.
  for (int k = 0; k < integerCount; ++k)
    data.integers.push_back(tokens.integer("an integer value"));
  tokens.endRecord("record 7");
  for (int k = 0; k < realCount; ++k) data.reals.push_back(tokens.real("a real value", 13));
  tokens.endRecord("record 8");

  // A complex value takes two numbers, so 6 complex values make 12 per node. The values of all
  // nodes stand one after another: those of nodes[n] begin at values[n · perNode].
  const size_t perNode = static_cast<size_t>(data.valuesPerNode) * (data.isComplex() ? 2 : 1);
  while (!tokens.atEnd()) {
    const int node = tokens.integer("the node number");
    tokens.endRecord("record 9 (the node number)");
    for (size_t k = 0; k < perNode; ++k)
      data.values.push_back(tokens.real("a value of the node", 13));
    tokens.endRecord("record 10 (the node's values)");
    data.nodes.push_back(node);
  }
  return data;
}

UffUnits readUnits(const Dataset& dataset, const std::vector<Line>& lines) {
  UffUnits units;
  units.line = dataset.line();
  Tokens tokens(dataset, lines);
  // The line is taken whole because its description may hold blanks and has to be found by
  // position.
  const Line first = tokens.takeLine("record 1 (units code, description, temperature mode)");
  // Record 1, format I10,20A1,I10; else free format with the description between the numbers.
  const bool fixed = parseIntField(columns(first.text, 0, 10), units.code) &&
                     parseIntField(columns(first.text, 30, 10), units.temperatureMode) &&
                     trim(columns(first.text, 40, std::string_view::npos)).empty();
  // The fixed reading also requires that nothing stands beyond column 40, which keeps longer
  // free-format lines from being taken for it.
  if (fixed) {
    units.description = std::string(trim(columns(first.text, 10, 20)));
  } else {
    const std::vector<std::string_view> items = lineItems(first.text);
    // At least two items are required, so that the code and the temperature mode are different
    // items and the text between them has a length of zero or more.
    if (items.size() < 2 || !parseInt(items.front(), units.code) ||
        !parseInt(items.back(), units.temperatureMode))
      dataset.fail(first.number,
                   "record 1 (units code, description, temperature mode) is not in the format "
                   "I10,20A1,I10");
    // The items are views into the same line, so their distance from its start gives the columns.
    // In "1 SI 2" the description is cut from 1 to 5 and trimmed to "SI".
    const size_t from = static_cast<size_t>(items.front().end() - first.text.begin());
    const size_t to = static_cast<size_t>(items.back().begin() - first.text.begin());
    units.description = std::string(trim(first.text.substr(from, to - from)));
  }
  units.lengthFactor = tokens.real("the length factor");
  units.forceFactor = tokens.real("the force factor");
  units.temperatureFactor = tokens.real("the temperature factor");
  tokens.endRecord("record 2 (conversion factors)");
  units.temperatureOffset = tokens.real("the temperature offset");
  tokens.endRecord("record 3 (temperature offset)");
  if (!tokens.atEnd()) dataset.fail(tokens.line(), "the dataset holds more than its three records");
  return units;
}

// ---------------------------------------------------------------------------------------
// The whole file.

void readDataset(const std::string& name, LineCursor& cursor, const Line& opening, UffFile& file) {
  // On entry the cursor stands behind the opening "-1"; on return it stands behind the closing
  // one, on which the loop in readUff depends.
  Line identifier;
  if (!cursor.next(identifier))
    throw UffFault{formatText("%s, line %d: the file ends after a dataset's opening -1",
                              name.c_str(), opening.number)};
  const std::vector<std::string_view> items = lineItems(identifier.text);
  const std::string number = items.empty() ? std::string() : std::string(items.front());
  Dataset dataset(name, number, opening.number);
  if (number.empty())
    dataset.fail(identifier.number, "the line after the opening -1 holds no dataset number");
  // Dealt with before bodyLines, as the binary form finds its end by its byte count and not by
  // searching for a "-1" line.
  if (number == "58" || number == "58b") {
    file.functions.push_back(
        readFunction(dataset, cursor, identifier, number == "58b", file.notes, name));
    return;
  }
  // The end of such a dataset could not be found by lines, so it cannot be passed over like an
  // unknown text dataset.
  if (number.back() == 'b' || number.back() == 'B')
    dataset.fail(identifier.number, "binary datasets other than 58b are not read");
  const std::vector<Line> lines = bodyLines(cursor, dataset);
  if (number == "15") {
    readNodes15(dataset, lines, file.nodes);
  } else if (number == "2411") {
    readNodes2411(dataset, lines, file.nodes);
  } else if (number == "82") {
    readTraceLines(dataset, lines, file.traceLines, file.notes, name);
  } else if (number == "55") {
    file.dataAtNodes.push_back(readDataAtNodes(dataset, lines));
  } else if (number == "164") {
    file.units.push_back(readUnits(dataset, lines));
  } else {
    // Other datasets are passed over and listed with their opening line. The identifier must still
    // be a whole number from 1, so that ordinary text behind a "-1" is reported and not skipped as
    // a dataset.
    int value = 0;
    if (!parseInt(number, value) || value < 1)
      dataset.fail(identifier.number,
                   formatText("\"%s\" is no dataset number", std::string(number).c_str()));
    file.skipped.push_back({opening.number, number});
  }
}

}  // namespace

bool readUff(std::string_view bytes, const std::string& name, UffFile& file, std::string& error) {
  file = UffFile();
  try {
    LineCursor cursor(bytes);
    Line line;
    while (cursor.next(line)) {
      // Blank lines may stand between datasets. Empty input therefore succeeds and yields an empty
      // file.
      if (trim(line.text).empty()) continue;
      if (!isDelimiter(line.text))
        throw UffFault{formatText(
            "%s, line %d: \"%s\" stands outside a dataset, where a line "
            "\"-1\" must open the next one",
            name.c_str(), line.number, std::string(trim(line.text).substr(0, 40)).c_str())};
      readDataset(name, cursor, line, file);
    }
  } catch (const UffFault& fault) {
    error = fault.text;
    // What was read before the fault is dropped, so callers do not receive part of a file along
    // with an error.
    file = UffFile();
    return false;
  } catch (const std::bad_alloc&) {
    error = name + ": out of memory";
    file = UffFile();
    return false;
  }
  error.clear();
  return true;
}

bool readUffFile(const std::string& path, UffFile& file, std::string& error) {
  MappedFile mapped;
  if (!mapped.open(path)) {
    // For a missing or regular file the system's error explains the failure; for other kinds, such
    // as a directory, the kind itself is the reason given.
    error = mapped.kind() == FileKind::missing || mapped.kind() == FileKind::regular
                ? formatText("Cannot open %s: %s.", path.c_str(),
                             std::generic_category().message(mapped.errorCode()).c_str())
                : formatText("%s is %s, not a regular file; it is not read.", path.c_str(),
                             fileKindText(mapped.kind()));
    return false;
  }
  // A view of the mapping without a copy: mapped must stay open until readUff returns, since every
  // line and item points into it.
  const std::string_view bytes(reinterpret_cast<const char*>(mapped.data()), mapped.size());
  return readUff(bytes, mapped.path(), file, error);
}

}  // namespace zor
