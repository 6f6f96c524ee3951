#include "platform/atomic_file_set.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "platform/file_lookup.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

constexpr const char* recordHeader = "zor file set";

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// Renames temporary over final; a temporary file already gone was renamed before.
int renameInto(const std::string& temporary, const std::string& final) {
  if (!isRegularFile(temporary)) return 0;
  if (fileStepFault(FileStep::rename, final) != 0) return errno;
  return std::rename(temporary.c_str(), final.c_str()) == 0 ? 0 : errno;
}

int removeMember(const std::string& path) {
  if (!isRegularFile(path)) return 0;
  if (fileStepFault(FileStep::remove, path) != 0) return errno;
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

void removeRecord(const std::string& record) {
  if (fileStepFault(FileStep::remove, record) != 0) return;
  if (unlink(record.c_str()) == 0) syncFolder(folderOf(record));
}

struct RecordEntry {
  size_t member = 0;
  std::string name;           // a member named in the record (a file of the record's folder)
  std::string temporaryName;  // empty: remove
};

// Names in a record are one word each: bytes up to the space, '%' and DEL as %XX.
std::string encodeName(const std::string& name) {
  static const char* const hex = "0123456789ABCDEF";
  std::string text;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == '%' || byte == 0x7F) {
      text += '%';
      text += hex[byte >> 4];
      text += hex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

bool decodeName(const std::string& text, std::string& name) {
  name.clear();
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      name += text[k];
      continue;
    }
    if (k + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[k + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[k + 2])))
      return false;
    name += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
    k += 2;
  }
  return true;
}

// A member named in a record: a plain file name, which cannot reach outside the folder.
bool isMemberName(const std::string& name) {
  return !name.empty() && name != "." && isSafeFileNamePart(name);
}

// The entries of a record; false when it is not one this code wrote for `memberCount`.
bool parseRecord(const std::string& text, size_t memberCount, std::string& writer,
                 std::vector<RecordEntry>& entries) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != recordHeader) return false;
  std::string word;
  long pid = 0;
  if (!std::getline(in, line) || !(std::istringstream(line) >> word >> pid) ||
      word != "writer" || pid <= 0)
    return false;
  writer = line.substr(line.find(' ') + 1);
  while (std::getline(in, line)) {
    if (line == "end") return true;
    std::istringstream fields(line);
    RecordEntry entry;
    std::string rest, encoded;
    if (!(fields >> word)) return false;
    if (word == "replace-file" || word == "remove-file") {
      if (!(fields >> encoded) || !decodeName(encoded, entry.name) || !isMemberName(entry.name))
        return false;
    } else if (!(fields >> entry.member) || entry.member >= memberCount) {
      return false;
    }
    if (word == "replace" || word == "replace-file") {
      if (!(fields >> encoded) || !decodeName(encoded, entry.temporaryName) ||
          entry.temporaryName.find('/') != std::string::npos)
        return false;
    } else if (word != "remove" && word != "remove-file") {
      return false;
    }
    if (fields >> rest) return false;
    entries.push_back(std::move(entry));
  }
  return false;  // no "end": not a whole record
}

// Whether the set's files can be renamed into, and removed from, their folders: checked
// before the point of commit, so that a folder the writer may not change fails the set while
// the old one still stands whole.
int folderRefusesChanges(const std::string& folder) {
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

AtomicFileSet::AtomicFileSet(std::string record, std::vector<std::string> members)
    : record_(std::move(record)), members_(std::move(members)) {}

AtomicFileSet::~AtomicFileSet() {
  // Before the point of commit the temporary files are of no use; after it the record
  // names those a failed rename left, for recoverFileSet.
  if (recorded_) return;
  for (const Entry& entry : entries_)
    if (!entry.temporary.empty()) unlink(entry.temporary.c_str());
}

void AtomicFileSet::replace(size_t member, std::unique_ptr<AtomicFile> file) {
  std::string temporary = file->release();
  if (member < members_.size() && !temporary.empty())
    entries_.push_back({member, {}, file->path(), std::move(temporary)});
}

void AtomicFileSet::remove(size_t member, std::string path) {
  if (member < members_.size()) entries_.push_back({member, {}, std::move(path), {}});
}

bool AtomicFileSet::replaceFile(std::unique_ptr<AtomicFile> file) {
  const std::string name = fileNameOf(file->path());
  if (folderOf(file->path()) != folderOf(record_) || !isMemberName(name)) return false;
  std::string temporary = file->release();
  if (temporary.empty()) return false;
  entries_.push_back({0, name, file->path(), std::move(temporary)});
  return true;
}

bool AtomicFileSet::removeFile(const std::string& path) {
  const std::string name = fileNameOf(path);
  if (folderOf(path) != folderOf(record_) || !isMemberName(name)) return false;
  entries_.push_back({0, name, path, {}});
  return true;
}

bool AtomicFileSet::commit(Failure& failure) {
  failure = Failure();
  if (entries_.empty()) return true;
  auto fail = [&](const std::string& path, int error, bool removal = false) {
    if (failure.error == 0) failure = {path, error != 0 ? error : EIO, recorded_, removal};
    return false;
  };

  // The temporary files' names must be on the disk before a record can name them.
  std::set<std::string> folders;
  for (const Entry& entry : entries_) folders.insert(folderOf(entry.path));
  for (const std::string& folder : folders)
    if (const int error = folderRefusesChanges(folder); error != 0) return fail(folder, error);
  for (const std::string& folder : folders)
    if (!syncFolder(folder)) return fail(folder, errno);

  std::ostringstream text;
  text << recordHeader << "\nwriter " << writerIdentity() << "\n";
  for (const Entry& entry : entries_) {
    const std::string member =
        entry.name.empty() ? std::to_string(entry.member) : encodeName(entry.name);
    const char* kind = entry.name.empty() ? "" : "-file";
    if (entry.temporary.empty())
      text << "remove" << kind << " " << member << "\n";
    else
      text << "replace" << kind << " " << member << " " << encodeName(fileNameOf(entry.temporary))
           << "\n";
  }
  text << "end\n";
  AtomicFile record(record_);
  if (!record.isOpen() || !record.write(text.str()) || !record.finish())
    return fail(record_, record.error());
  if (!record.publish(false)) return fail(record_, record.error());
  recorded_ = true;
  // A folder that cannot be synced leaves the record less durable against a power loss; for
  // a kill it is in place, and the renames go on.
  syncFolder(folderOf(record_));

  for (const Entry& entry : entries_) {
    // A temporary file gone before its rename was taken by no one but a misjudging cleaner:
    // the member is not in place, and the set says so.
    const int error = entry.temporary.empty()     ? removeMember(entry.path)
                      : !isRegularFile(entry.temporary) ? ENOENT
                                                        : renameInto(entry.temporary, entry.path);
    if (error != 0) fail(entry.path, error, entry.temporary.empty());
  }
  for (const std::string& folder : folders) syncFolder(folder);
  if (failure.error != 0) return false;
  removeRecord(record_);
  return true;
}

bool recoverFileSet(const std::string& record, const std::vector<std::string>& members) {
  // Whatever is found, the temporary files that killed writers of the members left go.
  struct StaleFiles {
    std::vector<std::string> paths;
    ~StaleFiles() { removeStaleTemporaryFiles(paths); }
  } stale{members};
  stale.paths.push_back(record);
  if (!isRegularFile(record)) return true;
  std::string text;
  if (!readRegularFile(record, text)) return true;
  std::string writer;
  std::vector<RecordEntry> entries;
  if (!parseRecord(text, members.size(), writer, entries)) {
    removeRecord(record);
    return true;
  }
  if (writer != writerIdentity() && writerRuns(writer)) return true;

  bool complete = true;
  std::set<std::string> folders;
  for (const RecordEntry& entry : entries) {
    const std::string member =
        entry.name.empty() ? resolveFileName(members[entry.member])
                           : (fs::path(folderOf(record)) / entry.name).string();
    if (!entry.name.empty()) stale.paths.push_back(member);
    folders.insert(folderOf(member));
    int error = 0;
    if (entry.temporaryName.empty()) {
      error = removeMember(member);
    } else if (isTemporaryFileOf(entry.temporaryName, fileNameOf(member))) {
      error = renameInto((fs::path(folderOf(member)) / entry.temporaryName).string(), member);
    }
    complete = complete && error == 0;
  }
  for (const std::string& folder : folders) syncFolder(folder);
  if (complete) removeRecord(record);
  return complete;
}

}  // namespace zor
