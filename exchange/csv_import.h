#pragma once
// `zor import csv FILE OUTDIR`: a test of the Classical way from FRFs in the columns of a CSV
// file, as spreadsheets and data frames write them:
//
//   frequency,1_1 re,1_1 im,2_1 re,2_1 im,3_1 re,3_1 im
//   0,0,0,0,0,0,0
//   0.25,1.2e-3,-4.5e-5,...
//
// The first column holds the lines' frequencies in Hz (evenly spaced, any start on the step
// from 0 Hz: placed on the engine's lines as the UFF import places them). Every other column
// holds the real or the imaginary part of the FRF of one output for one input, named
// "<output>_<input> re" or "... im" (outputs and inputs from 1; "H3_1.re", "3:1 imag" and, for
// one input, "3 re" read alike). Every output needs its FRF for every input, both parts.
// Fields are separated by commas (or by semicolons or tabs, as the header line uses them);
// lines that start with "#" and empty lines are skipped; numbers are read in the C locale.

#include <optional>
#include <string>
#include <vector>

#include "exchange/frf_arrays.h"

namespace zor {

struct CsvImportOptions {
  std::string file;
  std::string outdir;
  std::string name;             // empty: the file's name without its extension
  std::vector<int> references;  // per input: the output of its driving point, from 1
  int responseKind = 2;
  bool replace = false;  // an earlier test of the name in outdir may be replaced
};

// The FRFs of a CSV file's text (named file in messages) as arrays; false with error naming
// the line and the column of the first fault.
bool readFrfCsv(const std::string& text, const std::string& file, FrfArrays& data,
                std::vector<std::complex<double>>& values, std::string& error);

enum class CsvImportResult { written, refused };

// Reads the file, builds the test and places it in outdir as one set (see uff_import.h);
// notes go to log. error receives the message when refused.
CsvImportResult importCsv(const CsvImportOptions& options, std::FILE* log, std::string& error);

}  // namespace zor
