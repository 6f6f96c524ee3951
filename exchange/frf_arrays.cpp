/*
 * Turns FRFs held in memory into the texts of a test's files and its description. The check comes
 * first and also works out where the data's lines fall, so frfArraysTest writes values at
 * positions already known to fit. It then makes one FRF text per pair of output and input, with
 * zeros on lines the data do not reach. When there are such lines, the same sentence about them
 * goes into the notes and into the description's comments.
 */
#include "exchange/frf_arrays.h"

#include <cmath>

#include "input/frf_file.h"
#include "platform/format.h"

namespace zor {

bool checkFrfArrays(const FrfArrays& data, EngineLines& lines, std::vector<std::string>& notes,
                    std::string& error) {
  const char* what = data.what.c_str();
  if (data.outputs < 1 || data.inputs < 1) {
    error = formatText("%s: %d outputs and %d inputs; a test needs at least one of each.", what,
                       data.outputs, data.inputs);
    return false;
  }
  if (static_cast<int>(data.references.size()) != data.inputs) {
    error = formatText("%s: %zu references for %d inputs; give one reference point per input.",
                       what, data.references.size(), data.inputs);
    return false;
  }
  for (size_t i = 0; i < data.references.size(); ++i)
    if (data.references[i] < 1 || data.references[i] > data.outputs) {
      error = formatText(
          "%s: the reference of input %zu is output %d; it must be one of the outputs 1 … %d "
          "(the input's driving point).",
          what, i + 1, data.references[i], data.outputs);
      return false;
    }
  if (data.responseKind < 0 || data.responseKind > 2) {
    error = formatText(
        "%s: response kind %d; it must be 0 (displacement), 1 (velocity) or 2 "
        "(acceleration).",
        what, data.responseKind);
    return false;
  }
  if (!placeOnEngineLines(data.grid, data.what, lines, error)) return false;
  // This pass reads every value before a file is built, and frfArraysTest calls data.value again
  // for the same indices. The function must therefore give the same number on both calls, or an
  // unchecked one is written.
  for (int i = 0; i < data.inputs; ++i)
    for (int o = 0; o < data.outputs; ++o)
      for (int k = 0; k < data.grid.count; ++k)
        // The FRF file holds |H|² too: a value whose square overflows cannot be written.
        if (!std::isfinite(std::norm(data.value(o, i, k)))) {
          error = formatText(
              "%s: the value of output %d, input %d at line %d is not a finite number, or its "
              "squared magnitude is not.",
              what, o + 1, i + 1, k + 1);
          return false;
        }
  const std::string padding = paddingText(data.grid, lines);
  if (!padding.empty())
    notes.push_back(padding + "; analyse within the data (band " + dataBandText(data.grid) +
                    " Hz)");
  return true;
}

bool frfArraysTest(const FrfArrays& data, ArrayTest& test, std::string& error) {
  test = ArrayTest{};
  EngineLines lines;
  if (!checkFrfArrays(data, lines, test.notes, error)) return false;

  const FrfDigits exact{17, 16};
  // The last line's frequency, counted from 0 Hz: 513 lines at a step of 0.25 Hz end at 0.25 · 512
  // = 128 Hz.
  const double maxFrequency = data.grid.step * (lines.count - 1);
  std::vector<std::complex<double>> values;
  for (int i = 0; i < data.inputs; ++i)
    for (int o = 0; o < data.outputs; ++o) {
      values.assign(static_cast<size_t>(lines.count), std::complex<double>(0, 0));
      for (int k = 0; k < data.grid.count; ++k)
        values[static_cast<size_t>(lines.first + k)] = data.value(o, i, k);
      const std::string name =
          data.inputs == 1 ? formatText("%d.frf", o + 1) : formatText("%d_%d.frf", o + 1, i + 1);
      test.files.emplace_back(name, frfFileText(maxFrequency, 0.0, values, exact));
    }

  TestDescriptionFields& d = test.description;
  d.name = data.name;
  d.points = data.outputs;
  d.references = data.references;
  d.responseKind = data.responseKind;
  const std::string padding = paddingText(data.grid, lines);
  if (!padding.empty()) d.comments.push_back(padding);
  return true;
}

}  // namespace zor
