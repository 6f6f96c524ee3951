#include "input/test_file_set.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/format.h"
#include "platform/text_output.h"

namespace zor {

namespace fs = std::filesystem;

namespace {

// Writes every file of the test into folder (which exists and is empty).
bool writeTest(const TestFileSet& test, const fs::path& folder, std::string& error) {
  const std::string& name = test.description.name;
  const fs::path stem = folder / (name + "#");
  if (!writeFileBytes(folder / (name + ".ini"), testDescriptionText(test.description), error))
    return false;
  for (const auto& [suffix, bytes] : test.files)
    if (!writeFileBytes(stem.string() + suffix, bytes, error)) return false;
  return test.structure.empty() || writeStructureFiles(stem, test.structure, error);
}

// A fresh folder beside outdir, on the same file system, so its files can be renamed in.
fs::path temporaryFolder(const fs::path& outdir, std::string& error) {
  std::error_code status;
  const fs::path parent = outdir.parent_path().empty() ? fs::path(".") : outdir.parent_path();
  fs::create_directories(parent, status);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = parent / formatText(".%s.import-%d-%d", outdir.filename().c_str(),
                                                static_cast<int>(getpid()), attempt);
    if (fs::create_directory(folder, status)) return folder;
  }
  error = "cannot create a temporary folder beside " + outdir.string();
  return {};
}

bool equalNoCase(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool removeEarlierTest(const fs::path& folder, const std::string& name, std::string& error) {
  const std::string prefix = name + "#";
  std::error_code status;
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(folder, status), end; !status && entry != end;
       entry.increment(status)) {
    const std::string file = entry->path().filename().string();
    if (file.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), file.begin(), equalNoCase) &&
        entry->is_regular_file()) {
      stale.push_back(entry->path());
    }
  }
  if (status) {
    error = "cannot list " + folder.string() + ": " + status.message();
    return false;
  }
  std::sort(stale.begin(), stale.end());
  for (const fs::path& file : stale) {
    if (!fs::remove(file, status) && status) {
      error = "cannot remove the earlier file " + file.string() + ": " + status.message();
      return false;
    }
  }
  return true;
}

bool placeTestFiles(const TestFileSet& test, const fs::path& outdir, std::string& error) {
  std::error_code status;
  if (fs::exists(outdir, status) && !fs::is_directory(outdir, status)) {
    error = outdir.string() + " exists and is no folder";
    return false;
  }
  const fs::path folder = temporaryFolder(outdir, error);
  if (folder.empty()) return false;
  auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return false;
  };
  if (!writeTest(test, folder, error)) return discard();
  if (!fs::exists(outdir, status)) {
    fs::rename(folder, outdir, status);
    if (!status) return true;
    error = "cannot move the test into " + outdir.string() + ": " + status.message();
    return discard();
  }
  if (!removeEarlierTest(outdir, test.description.name, error)) return discard();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, status)) {
    fs::rename(entry.path(), outdir / entry.path().filename(), status);
    if (status) {
      error = "cannot move " + entry.path().filename().string() + " into " + outdir.string() +
              ": " + status.message();
      return discard();
    }
  }
  discard();
  return true;
}

}  // namespace zor
