#pragma once
// The files of a test as the host keeps them, written by the simulator and the UFF importer:
// the test description, the FRF files, the structure with its coordinate and constraint
// files, the time-series headers and the groups file. Every number is written in a fixed,
// locale-independent format, so the same values give the same bytes.

#include <array>
#include <complex>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zor {

// What the test description says (see core/test_description.h); comments are written as
// "; " lines before [test].
struct TestDescriptionFields {
  std::string name;
  int points = 0;
  std::vector<int> references;  // reference point per input, from 1
  int responseKind = 2;         // 0 displacement, 1 velocity, 2 acceleration
  std::vector<std::string> comments;
  // [oma] samePosition: reference sensors stored under numbers of their own, and their
  // measured points. Written only when not empty.
  std::vector<std::pair<std::string, int>> samePosition;
};

std::string testDescriptionText(const TestDescriptionFields& fields);

// Significant digits of the numbers of an FRF file: the header's range and window decay
// ("%g" style) and the spectra (scientific, digits after the point).
struct FrfDigits {
  int header = 10;
  int values = 10;
};

// An FRF file: the header "F,β,c,0" (c = −(L − 1)/512), then the real parts, the imaginary
// parts, the input auto-power (1) and the response auto-power (|H|²) of the L lines.
std::string frfFileText(double maxFrequency, double windowDecay,
                        const std::vector<std::complex<double>>& values, FrfDigits digits = {});

// One node of a structure of one Cartesian component with the identity orientation: its
// position (x, y, z) and the three constraint expressions of its displacement (dx, dy, dz).
struct StructureNode {
  std::array<double, 3> position{};
  std::array<std::string, 3> constraints{"0", "0", "0"};
};

// Writes stem + ".xyz" (the structure), stem + "1.xyz" (coordinates, six decimals) and
// stem + "1.cnt" (constraints, lines "\"e1\",\"e2\",\"e3\"" ending in CR LF). false with a
// message naming the file when one cannot be written.
bool writeStructureFiles(const std::filesystem::path& stem, const std::vector<StructureNode>& nodes,
                         std::string& error);

// The header line of a time series: "fs,code,blocks,0,0,1,0,divisor,\"name\"" with fs and the
// divisor in "%g" style of the given significant digits.
std::string timeSeriesHeaderText(double sampleRate, int code, int blocks, double divisor,
                                 const std::string& name, int digits = 10);

// One measurement group of a groups file: point texts with their reference flag and
// same-position point (0 = none).
struct GroupsFileGroup {
  std::vector<std::string> names;
  std::vector<int> references;
  std::vector<int> samePosition;
};

// Number base of the reference sensors of later groups, which carry numbers of their own: the
// smallest power of ten above the point count, so 60 points give 101, 102, …
int ownNumberBase(int points);

// The groups file: G, then per group its point count and one line per point, "text flag"
// with one group and "text flag samePosition" with several.
std::string groupsFileText(const std::vector<GroupsFileGroup>& groups);

// A whole test in memory: its description, its files (the name after "<name>#" and the
// bytes) and its structure (none when empty).
struct TestFileSet {
  TestDescriptionFields description;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<StructureNode> structure;
};

// Places the test in outdir (made when missing) as one set under the test's lock: every file
// is written complete beside its name, then all are renamed in together with a record that a
// later import completes when this one is killed (platform/atomic_file_set.h). A folder that
// already holds a file the test would write is refused unless `replace`; then only the test's
// own files are replaced, and those that an earlier import listed in ".<name>#.zor-import"
// but this one does not write are removed. No other file is ever removed; those of the name
// left beside the new test are named in notes. A failed import leaves outdir as it was (and
// no folder it made).
bool placeTestFiles(const TestFileSet& test, const std::filesystem::path& outdir, bool replace,
                    std::vector<std::string>& notes, std::string& error);

// The structure, coordinate and constraint files of writeStructureFiles: suffix and bytes.
std::vector<std::pair<std::string, std::string>> structureFiles(
    const std::vector<StructureNode>& nodes);

// Removes the files of an earlier test of this name in folder: "<name>#…" in any letter case.
bool removeEarlierTest(const std::filesystem::path& folder, const std::string& name,
                       std::string& error);

}  // namespace zor
