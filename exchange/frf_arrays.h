#pragma once
// A test of the Classical way made from FRFs held in memory, as the CSV import and the Python
// module hand them over: outputs × inputs FRFs on evenly spaced lines, placed on the engine's
// lines as the UFF import places its records (exchange/frf_lines.h), and each input's
// reference point among the outputs. The FRF files keep every value exactly (17 digits).

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "exchange/frf_lines.h"
#include "input/test_file_set.h"

namespace zor {

struct FrfArrays {
  int outputs = 0, inputs = 0;
  FrequencyGrid grid;  // the data's lines
  // The FRF of output o for input i at the data's line k (all from 0).
  std::function<std::complex<double>(int o, int i, int k)> value;
  std::vector<int> references;    // per input: the output of its driving point, from 1
  int responseKind = 2;           // 0 displacement, 1 velocity, 2 acceleration
  std::string name;               // the test's name
  std::string what = "the FRFs";  // how messages name the data
};

// A test made from arrays: its files, and the notes that say what was placed how.
struct ArrayTest : TestFileSet {
  std::vector<std::string> notes;
};

// The checks below and where the data's lines fall on the engine's lines; notes receive
// what was placed how (when the data do not fill the lines).
bool checkFrfArrays(const FrfArrays& data, EngineLines& lines, std::vector<std::string>& notes,
                    std::string& error);

// Builds the test: the FRF files "<point>.frf" (one input) or "<point>_<input>.frf" and the
// description. Refused (false with error): no output or input, a reference outside the
// outputs or not one per input, a response kind other than 0 … 2, lines that cannot be placed,
// a value whose squared magnitude is not a finite number (named by output, input and line).
bool frfArraysTest(const FrfArrays& data, ArrayTest& test, std::string& error);

}  // namespace zor
