#pragma once
// `zor import uff FILE... OUTDIR`: a complete test from universal-file datasets.
//
// FRFs (dataset 58/58b, function type 4, complex) become the Classical way: the response
// DOFs are the points, numbered 1 … P in the order of node and direction (so nodes 1 … P with
// one direction each keep their numbers), the reference DOFs the inputs (each must also be
// measured as a response: its point is the input's reference point). Every FRF must have the
// lines of the first; they are placed on the host's grid of L = 512·k + 1 lines from 0 Hz
// (k a power of two up to 64) with the same frequency step, zeros filling what the data do
// not hold.
//
// Time responses (function type 1, real) become the OMA way: one measurement group per file
// (or per --group list of files), the reference DOFs given by --references and recorded in
// every group; ".tsp" headers, ".sts" samples (64-bit floats) and the groups file.
//
// Nodes (15, 2411) with the points' DOFs give the structure, coordinate and constraint files;
// trace lines (82) are kept as testPath + "lines.uff". Nothing is written to OUTDIR unless the
// whole test could be built, and then as one set (input/test_file_set.h, placeTestFiles):
// an OUTDIR that holds files of a test of the same name is refused unless --replace is given.
// Numbers that could not be written as finite ones (values whose square overflows, a step
// that gives no finite maximum frequency or sampling rate) refuse the record by name.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "exchange/uff.h"

namespace zor {

// What to do with two records of one function: the same response and reference DOF (FRFs)
// or the same response DOF in one measurement group (time responses).
enum class UffDuplicates { first, last, refuse };

struct UffImportOptions {
  std::vector<std::string> files;
  std::string outdir;
  std::string name;                 // empty: the first file's name without extension
  std::optional<int> responseKind;  // default: from the ordinate's data type
  std::optional<std::vector<UffDof>> references;
  std::vector<std::vector<std::string>> groups;  // --group: the files of each group
  bool replace = false;  // --replace: an earlier test's files of the name in outdir may go
  // --on-duplicate: keep the record that comes first or last in the order of the files and
  // of their datasets (said in a note naming the DOF and both records), or refuse the input.
  UffDuplicates onDuplicate = UffDuplicates::last;
};

enum class UffImportResult { written, refused, unusableArguments };

// Builds and writes the test. notes go to log (what was padded, truncated or left out);
// error receives the message of a result other than written.
UffImportResult importUff(const UffImportOptions& options, std::FILE* log, std::string& error);

// The test's name when --name does not give one: the file's name without its extension.
std::string defaultTestName(const std::string& file);

}  // namespace zor
