/*
 * Writes a whole test into a folder as one set of files, and can clear away files by a test's name
 * prefix. placeTestFiles takes the test's lock, completes any recorded set, then builds the list
 * of names and bytes, ending with a manifest. That list is compared with the folder and the
 * earlier manifest before anything new is written. Each file then goes through an AtomicFile into
 * one AtomicFileSet, which is committed once. Recovery has to come before the comparison, which
 * would otherwise judge a half-placed test.
 */
#include "input/test_file_set.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/atomic_file_set.h"
#include "platform/file_lock.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/regular_file.h"
#include "platform/text_output.h"

namespace zor {

namespace fs = std::filesystem;

namespace {

// The casts matter because std::tolower is undefined for a negative char, as bytes above 127 are
// where char is signed.
bool equalNoCase(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), equalNoCase);
}

// The import's list of what it wrote, beside the test: one file name a line. Only what an
// earlier import listed there is ever removed by a later one.
std::string manifestName(const std::string& name) { return "." + name + "#.zor-import"; }

std::vector<std::string> readManifest(const fs::path& folder, const std::string& name) {
  std::string text;
  std::vector<std::string> names;
  if (!readRegularFile((folder / manifestName(name)).string(), text)) return names;
  std::istringstream in(text);
  // For a test T1, "T1#a.tsp" and "T1.ini" are taken and "T2.ini" is dropped, so a stray line does
  // not reach the removal list.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && isSafeFileNamePart(line) && line != manifestName(name) &&
        (startsWithNoCase(line, name + "#") || line == name + ".ini"))
      names.push_back(line);
  return names;
}

// Temporary folders that imports of earlier versions, killed, left beside outdir:
// ".<outdir>.import-<pid>-<n>" of a process that no longer runs.
void removeEarlierImportFolders(const fs::path& outdir) {
  const fs::path parent = outdir.parent_path().empty() ? fs::path(".") : outdir.parent_path();
  std::string head(".");
  head.append(outdir.filename().string()).append(".import-");
  std::error_code status;
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(parent, status), end; !status && entry != end;
       entry.increment(status)) {
    const std::string name = entry->path().filename().string();
    if (name.compare(0, head.size(), head) != 0) continue;
    const std::string tail = name.substr(head.size());
    // In ".out.import-123-0" the tail is "123-0" and dash is 3. At most nine digits may precede
    // the dash, which keeps std::stol within even a 32-bit long.
    const size_t dash = tail.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9 ||
        tail.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    const long pid = std::stol(tail.substr(0, dash));
    std::error_code kind;
    // is_directory follows links, so a link to a folder needs its own test to stay off the list.
    if (processStartTime(pid) == 0 && entry->is_directory(kind) && !entry->is_symlink(kind))
      stale.push_back(entry->path());
  }
  for (const fs::path& folder : stale) fs::remove_all(folder, status);
}

}  // namespace

// The prefix ends in '#', so "<name>.ini" and the dotted manifest are not matched. Matches are
// deleted in sorted order and the first failure stops the loop, with the files before it already
// gone.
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
    // remove returns false without an error when the file is already gone, which counts as
    // success.
    if (!fs::remove(file, status) && status) {
      error = "cannot remove the earlier file " + file.string() + ": " + status.message();
      return false;
    }
  }
  return true;
}

bool placeTestFiles(const TestFileSet& test, const fs::path& outdir, bool replace,
                    std::vector<std::string>& notes, std::string& error) {
  const std::string& name = test.description.name;
  std::error_code status;
  if (fs::exists(outdir, status) && !fs::is_directory(outdir, status)) {
    error = outdir.string() + " exists and is no folder";
    return false;
  }
  // Remembered for fail, which may delete the whole folder only when this call made it.
  const bool created = !fs::exists(outdir, status);
  if (created && !fs::create_directories(outdir, status)) {
    error = "cannot create " + outdir.string() + ": " + status.message();
    return false;
  }
  // Nothing of a failed import stays in a folder it made.
  auto fail = [&](const std::string& text) {
    error = text;
    if (created) fs::remove_all(outdir, status);
    return false;
  };
  const std::string folder = outdir.string();
  FileLock lock;
  if (lock.acquire(testLockPath(folder, name + "#")) == FileLock::State::busy)
    return fail("the test " + name + " in " + folder +
                " is busy: another program is writing its files");
  // The name depends only on the test's, so a later import finds the record. Its leading dot keeps
  // it out of matches on "<name>#".
  const std::string record = (outdir / ("." + name + "#.zor-import-set")).string();
  // An import killed while it put its files in place is completed first.
  recoverFileSet(record, {});
  removeEarlierImportFolders(outdir);

  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back(name + ".ini", testDescriptionText(test.description));
  for (const auto& [suffix, bytes] : test.files) files.emplace_back(name + "#" + suffix, bytes);
  if (!test.structure.empty())
    for (auto& [suffix, bytes] : structureFiles(test.structure))
      files.emplace_back(name + "#" + suffix, std::move(bytes));
  // The manifest text is built before its own entry is added and so does not list itself: "T1.ini"
  // and "T1#a.tsp", one a line. A new kind of file must be added above this point to be listed.
  std::string manifest;
  for (const auto& file : files) manifest += file.first + "\n";
  files.emplace_back(manifestName(name), manifest);

  // The files this import would replace, and those an earlier one wrote that it has no more.
  std::vector<std::string> replaced, removed;
  for (const auto& file : files) {
    const std::string found = resolveFileName(folder + "/" + file.first);
    if (file.first != manifestName(name) && fileKindAt(found) != FileKind::missing)
      replaced.push_back(fs::path(found).filename().string());
  }
  // Letter case is ignored here: an earlier "T1#A.tsp" counts as kept when this import writes
  // "T1#a.tsp", so it is not queued for removal as well.
  for (const std::string& earlier : readManifest(outdir, name)) {
    const bool kept = std::any_of(files.begin(), files.end(), [&](const auto& file) {
      return std::equal(file.first.begin(), file.first.end(), earlier.begin(), earlier.end(),
                        equalNoCase);
    });
    if (!kept && fileKindAt(folder + "/" + earlier) == FileKind::regular)
      removed.push_back(earlier);
  }
  if (!replace && (!replaced.empty() || !removed.empty())) {
    std::string list;
    const std::vector<std::string>& shown = replaced.empty() ? removed : replaced;
    for (size_t k = 0; k < std::min<size_t>(shown.size(), 4); ++k)
      list += (k == 0 ? "" : ", ") + shown[k];
    if (shown.size() > 4) list += formatText(" and %zu more", shown.size() - 4);
    return fail(folder + " already holds files of a test named " + name + " (" + list +
                "); give --replace to replace them");
  }

  AtomicFileSet set(record);
  for (const auto& [file, bytes] : files) {
    const std::string target = resolveFileName(folder + "/" + file);
    auto out = std::make_unique<AtomicFile>(target, true);
    // The error is read while out still owns the file; after the move below only target can be
    // named.
    if (!out->isOpen() || !out->write(bytes) || !out->finish())
      return fail("cannot write " + target + ": " + errorText(out->error()));
    if (!set.replaceFile(std::move(out))) return fail("cannot write " + target);
  }
  for (const std::string& earlier : removed) set.removeFile(folder + "/" + earlier);
  AtomicFileSet::Failure failure;
  // When failure.committed is set, recovery is tried at once, and if it completes the set the
  // import counts as a success.
  if (!set.commit(failure) && !(failure.committed && recoverFileSet(record, {}))) {
    if (!failure.committed)
      return fail("cannot write " + failure.path + ": " + errorText(failure.error));
    // fail is not used here: it would delete a folder this call made, and with it the record that
    // the next import needs.
    error = "cannot put " + failure.path + " in place: " + errorText(failure.error) +
            "; the next import into " + folder + " completes the test";
    return false;
  }

  // What the import did not write stays, and is named: files made from the earlier data.
  std::vector<std::string> others;
  // The test is already in place, so a listing error here only shortens the note and does not fail
  // the import.
  for (fs::directory_iterator entry(outdir, status), end; !status && entry != end;
       entry.increment(status)) {
    const std::string file = entry->path().filename().string();
    const bool written = std::any_of(files.begin(), files.end(), [&](const auto& f) {
      return std::equal(f.first.begin(), f.first.end(), file.begin(), file.end(), equalNoCase);
    });
    if (!written && startsWithNoCase(file, name + "#")) others.push_back(file);
  }
  std::sort(others.begin(), others.end());
  if (!replaced.empty() && !others.empty()) {
    std::string list;
    for (const std::string& file : others) list += (list.empty() ? "" : ", ") + file;
    notes.push_back("the files " + list + " in " + folder +
                    " were not written by this import and are left as they are; results made "
                    "from the earlier data may be among them");
  }
  return true;
}

}  // namespace zor
