#include "exchange/csv_import.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string_view>

#include "exchange/uff_import.h"
#include "platform/format.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '"'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '"'))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> fields(std::string_view line, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(separator, start);
    out.push_back(trimmed(line.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Reads a column's name, "<output>[_<input>] re|im": an optional h, one to six digits,
// optionally one of _ : / and one to six digits, any of " ._:", then re, real, im or imag
// (letters in any case). The input is 1 when the name gives none.
bool parseColumnName(std::string_view name, int& output, int& input, bool& imaginary) {
  size_t at = 0;
  auto digits = [&name](size_t& from, int& value) {
    const size_t start = from;
    value = 0;
    while (from < name.size() && std::isdigit(static_cast<unsigned char>(name[from])) != 0 &&
           from - start < 7)
      value = 10 * value + (name[from++] - '0');
    return from > start && from - start <= 6 &&
           !(from < name.size() && std::isdigit(static_cast<unsigned char>(name[from])) != 0);
  };
  auto is = [&name](size_t position, std::string_view set) {
    return position < name.size() && set.find(name[position]) != std::string_view::npos;
  };
  if (is(at, "hH")) ++at;
  if (!digits(at, output)) return false;
  input = 1;
  if (is(at, "_:/")) {
    size_t after = at + 1;
    int value = 0;
    if (digits(after, value)) {
      input = value;
      at = after;
    }
  }
  while (is(at, " ._:")) ++at;
  std::string part(name.substr(at));
  for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (part == "re" || part == "real") {
    imaginary = false;
    return true;
  }
  if (part == "im" || part == "imag") {
    imaginary = true;
    return true;
  }
  return false;
}

bool readNumber(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Where a column's values go: the FRF of output o for input i, real or imaginary part.
struct Column {
  int output = 0, input = 0;
  bool imaginary = false;
};

}  // namespace

bool readFrfCsv(const std::string& text, const std::string& file, FrfArrays& data,
                std::vector<std::complex<double>>& values, std::string& error) {
  std::vector<std::pair<int, std::string_view>> lines;  // (line number, text)
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
    ++number;
    if (!line.empty() && line.front() != '#') lines.emplace_back(number, line);
    start = end + 1;
  }
  if (lines.size() < 3) {
    error = file + ": a header line and at least two lines of values are needed";
    return false;
  }
  const std::string_view header = lines.front().second;
  const char separator = header.find(',') != std::string_view::npos   ? ','
                         : header.find(';') != std::string_view::npos ? ';'
                                                                      : '\t';
  const std::vector<std::string_view> names = fields(header, separator);
  std::vector<Column> columns;
  std::map<std::tuple<int, int, bool>, size_t> seen;
  for (size_t c = 1; c < names.size(); ++c) {
    const std::string name(names[c]);
    Column column;
    if (!parseColumnName(name, column.output, column.input, column.imaginary)) {
      error = formatText(
          "%s, line %d, column %zu: \"%s\" names no FRF part; name the columns \"<output>_<input> "
          "re\" and \"<output>_<input> im\"",
          file.c_str(), lines.front().first, c + 1, name.c_str());
      return false;
    }
    if (column.output < 1 || column.input < 1) {
      error = formatText("%s, line %d, column %zu: \"%s\": outputs and inputs count from 1",
                         file.c_str(), lines.front().first, c + 1, name.c_str());
      return false;
    }
    const auto [at, fresh] =
        seen.emplace(std::make_tuple(column.output, column.input, column.imaginary), c);
    if (!fresh) {
      error = formatText("%s, line %d: columns %zu and %zu both hold \"%s\"", file.c_str(),
                         lines.front().first, at->second + 1, c + 1, name.c_str());
      return false;
    }
    data.outputs = std::max(data.outputs, column.output);
    data.inputs = std::max(data.inputs, column.input);
    columns.push_back(column);
  }
  if (columns.empty()) {
    error = file + ": the header names no FRF column after the frequency";
    return false;
  }
  for (int o = 1; o <= data.outputs; ++o)
    for (int i = 1; i <= data.inputs; ++i)
      for (bool imaginary : {false, true})
        if (seen.count({o, i, imaginary}) == 0) {
          error = formatText(
              "%s: no column holds the %s part of the FRF of output %d for input %d; every "
              "output needs both parts of its FRF for every input",
              file.c_str(), imaginary ? "imaginary" : "real", o, i);
          return false;
        }

  const int lineCount = static_cast<int>(lines.size()) - 1;
  const size_t size = static_cast<size_t>(data.outputs) * data.inputs * lineCount;
  values.assign(size, std::complex<double>());
  std::vector<double> frequencies;
  for (int k = 0; k < lineCount; ++k) {
    const auto& [at, line] = lines[static_cast<size_t>(k) + 1];
    const std::vector<std::string_view> row = fields(line, separator);
    if (row.size() != names.size()) {
      error = formatText("%s, line %d: %zu fields, the header has %zu", file.c_str(), at,
                         row.size(), names.size());
      return false;
    }
    double value = 0;
    for (size_t c = 0; c < row.size(); ++c) {
      if (!readNumber(row[c], value)) {
        error = formatText("%s, line %d, column %zu: \"%s\" is not a finite number", file.c_str(),
                           at, c + 1, std::string(row[c]).substr(0, 24).c_str());
        return false;
      }
      if (c == 0) {
        frequencies.push_back(value);
        continue;
      }
      const Column& column = columns[c - 1];
      std::complex<double>& cell =
          values[(static_cast<size_t>(column.output - 1) * data.inputs + (column.input - 1)) *
                     lineCount +
                 k];
      if (column.imaginary)
        cell.imag(value);
      else
        cell.real(value);
    }
  }
  if (!gridOfFrequencies(frequencies, file + ", column 1", data.grid, error)) return false;
  const int inputs = data.inputs;
  const std::complex<double>* base = values.data();
  data.value = [base, inputs, lineCount](int o, int i, int k) {
    return base[(static_cast<size_t>(o) * inputs + i) * lineCount + k];
  };
  data.what = file;
  return true;
}

CsvImportResult importCsv(const CsvImportOptions& options, std::FILE* log, std::string& error) {
  try {
    std::string text;
    RegularFile file;
    if (!file.open(options.file)) {
      error = file.problemText(true);
      return CsvImportResult::refused;
    }
    if (!file.readAll(text)) {
      error = "Can't read file " + options.file;
      return CsvImportResult::refused;
    }
    FrfArrays data;
    std::vector<std::complex<double>> values;
    if (!readFrfCsv(text, options.file, data, values, error)) return CsvImportResult::refused;
    data.references = options.references;
    data.responseKind = options.responseKind;
    data.name = options.name.empty() ? defaultTestName(options.file) : options.name;
    ArrayTest test;
    if (!frfArraysTest(data, test, error)) return CsvImportResult::refused;
    test.description.comments.insert(
        test.description.comments.begin(),
        "imported from " + std::filesystem::path(options.file).filename().string());
    if (!placeTestFiles(test, std::filesystem::path(options.outdir), options.replace, test.notes,
                        error))
      return CsvImportResult::refused;
    for (const std::string& note : test.notes) std::fprintf(log, "zor import: %s\n", note.c_str());
    return CsvImportResult::written;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return CsvImportResult::refused;
  }
}

}  // namespace zor
