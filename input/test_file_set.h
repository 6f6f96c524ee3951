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

// Places the test in outdir as a whole: it is written into a fresh folder beside outdir, which
// then becomes outdir when that does not exist; else the files of an earlier test of the same
// name are removed and the new ones moved in. A failed write leaves outdir as it was.
bool placeTestFiles(const TestFileSet& test, const std::filesystem::path& outdir,
                    std::string& error);

// Removes the files of an earlier test of this name in folder: "<name>#…" in any letter case.
bool removeEarlierTest(const std::filesystem::path& folder, const std::string& name,
                       std::string& error);

}  // namespace zor
