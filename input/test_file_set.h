#pragma once
// A whole test as a set of files, written by the simulator and the UFF importer, and placed in
// a folder at once. Each file's bytes come from the writer of its format.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/test_description.h"
#include "input/structure_file.h"

namespace zor {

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

// Removes the files of an earlier test of this name in folder: "<name>#…" in any letter case.
bool removeEarlierTest(const std::filesystem::path& folder, const std::string& name,
                       std::string& error);

}  // namespace zor
