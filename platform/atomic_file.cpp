#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_lookup.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

std::atomic<FileStepHook> stepHook{nullptr};

constexpr const char* temporaryMark = ".zor-tmp.";

// The temporary files this process has open, so that a second writer of the same name in
// it does not take them for stale ones.
std::mutex liveMutex;
std::set<std::string> liveTemporaries;

void markLive(const std::string& path, bool live) {
  std::lock_guard<std::mutex> lock(liveMutex);
  if (live)
    liveTemporaries.insert(path);
  else
    liveTemporaries.erase(path);
}

bool isLive(const std::string& path) {
  std::lock_guard<std::mutex> lock(liveMutex);
  return liveTemporaries.count(path) != 0;
}

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The writer of one of our temporary files of `name`: "." name ".zor-tmp." pid "." start "."
// n, or pid "." n of earlier versions (start 0); pid 0 when entry is not one.
struct TemporaryWriter {
  long pid = 0;
  unsigned long long start = 0;
};

TemporaryWriter temporaryWriter(const std::string& entry, const std::string& name) {
  // Without regard to letter case, as the names of a test's files are looked up.
  std::string head(".");
  head.append(name).append(temporaryMark);
  if (entry.size() < head.size() || strncasecmp(entry.c_str(), head.c_str(), head.size()) != 0)
    return {};
  std::string_view tail = std::string_view(entry).substr(head.size());
  std::vector<std::string_view> fields;
  for (size_t dot; (dot = tail.find('.')) != std::string_view::npos; tail.remove_prefix(dot + 1))
    fields.push_back(tail.substr(0, dot));
  fields.push_back(tail);
  if (fields.size() < 2 || fields.size() > 3 || fields[0].size() > 9 || fields[1].size() > 19)
    return {};
  for (std::string_view field : fields)
    if (!allDigits(field)) return {};
  TemporaryWriter writer;
  writer.pid = std::stol(std::string(fields[0]));
  if (fields.size() == 3) writer.start = std::stoull(std::string(fields[1]));
  return writer;
}

// mkstemp's "<name>.tmpXXXXXX", how earlier versions named their temporary files.
bool isEarlierTemporary(const std::string& entry, const std::string& name) {
  const std::string head = name + ".tmp";
  if (entry.size() != head.size() + 6 || entry.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

bool processRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

std::string bootId() {
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text;
    std::getline(in, text);
    return text.empty() ? std::string("-") : text;
  }();
  return id;
}

// Read once per process (a forked child has a start time of its own).
unsigned long long ownStartTime() {
  static std::atomic<long> readFor{0};
  static std::atomic<unsigned long long> start{0};
  const long pid = static_cast<long>(getpid());
  if (readFor.load() != pid) {
    start.store(processStartTime(pid));
    readFor.store(pid);
  }
  return start.load();
}

// Whether the writer of a temporary file runs: one of that pid and start time (any of that
// pid for a name of earlier versions).
bool temporaryWriterRuns(const TemporaryWriter& writer) {
  if (writer.start == 0) return processRuns(writer.pid);
  return processStartTime(writer.pid) == writer.start;
}

}  // namespace

unsigned long long processStartTime(long pid) {
  // The 22nd field of /proc/<pid>/stat, counted after the command name in parentheses (which
  // may hold spaces and parentheses itself).
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int k = 3; k <= 22; ++k)
    if (!(fields >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

std::string writerIdentity() {
  return std::to_string(getpid()) + " " + std::to_string(ownStartTime()) + " " + bootId();
}

bool writerRuns(const std::string& identity) {
  std::istringstream in(identity);
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  unsigned long long start = 0;
  std::string boot;
  if (!(in >> start >> boot)) return processRuns(pid);
  return boot == bootId() && processStartTime(pid) == start;
}

void setFileStepHook(FileStepHook hook) { stepHook.store(hook); }

int fileStepFault(FileStep step, const std::string& path) {
  const FileStepHook hook = stepHook.load();
  if (hook == nullptr) return 0;
  const int error = hook(step, path.c_str());
  if (error != 0) errno = error;
  return error;
}

std::string errorText(int error) { return std::generic_category().message(error); }

std::string folderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

bool syncFolder(const std::string& folder) {
  if (fileStepFault(FileStep::syncFolder, folder) != 0) return false;
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  const int error = errno;
  close(descriptor);
  errno = error;
  return synced;
}

void removeStaleTemporaryFiles(const std::vector<std::string>& paths) {
  // Each folder is listed once, its entries looked up among the names of its paths.
  std::map<std::string, std::set<std::string>> names;  // folder → lower-case names
  for (const std::string& path : paths) {
    std::string name = fileNameOf(path);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names[folderOf(path)].insert(name);
  }
  for (const auto& [folder, wanted] : names) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string entryName = entry->path().filename().string();
      const size_t mark = entryName.find(temporaryMark);
      if (entryName.empty() || entryName[0] != '.' || mark == std::string::npos) continue;
      std::string name = entryName.substr(1, mark - 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (wanted.count(name) == 0) continue;
      const TemporaryWriter writer = temporaryWriter(entryName, name);
      if (writer.pid <= 0) continue;
      const std::string found = (fs::path(folder) / entryName).string();
      const bool ours = writer.pid == static_cast<long>(getpid()) &&
                        (writer.start == 0 || writer.start == ownStartTime());
      const bool stale = ours ? !isLive(found) : !temporaryWriterRuns(writer);
      std::error_code kind;
      if (!stale || !entry->is_regular_file(kind)) continue;
      if (fileStepFault(FileStep::remove, found) == 0) unlink(found.c_str());
    }
  }
}

void removeStaleTemporaryFiles(const std::string& path) {
  const std::string name = fileNameOf(path);
  const fs::path folder = folderOf(path);
  // Inside a FolderListingScope (a write set) the folder is listed once for all its files.
  forEachFolderEntry(folder.string(), {"." + name + temporaryMark, name + ".tmp"},
                     [&](const std::string& entryName) {
    const TemporaryWriter writer = temporaryWriter(entryName, name);
    const std::string found = (folder / entryName).string();
    bool stale = isEarlierTemporary(entryName, name);
    if (writer.pid > 0)
      stale = writer.pid == static_cast<long>(getpid()) &&
                      (writer.start == 0 || writer.start == ownStartTime())
                  ? !isLive(found)
                  : !temporaryWriterRuns(writer);
    std::error_code kind;
    if (!stale || !fs::is_regular_file(found, kind)) return;
    if (fileStepFault(FileStep::remove, found) == 0) unlink(found.c_str());
  });
}

// The stream of an AtomicFile writes through these, so that the errno of a failed write
// (a full disk) is kept for the message, and the test seam sees every write.
ssize_t AtomicFile::streamWrite(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<AtomicFile*>(cookie);
  size_t done = 0;
  while (done < size) {
    if (fileStepFault(FileStep::write, self->temporaryPath_) != 0) break;
    const ssize_t wrote = ::write(self->descriptor_, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  if (done == size) return static_cast<ssize_t>(size);
  if (self->error_ == 0) self->error_ = errno != 0 ? errno : EIO;
  // The bytes written, short of size: the stream takes that as the error. A negative count
  // is none the stream expects: glibc subtracts it from what is left to write as an unsigned
  // count and goes on copying one byte past the caller's buffer.
  return static_cast<ssize_t>(done);
}

int AtomicFile::streamClose(void*) { return 0; }

AtomicFile::AtomicFile(std::string path, bool) : path_(std::move(path)) {
  struct stat status {};
  if (lstat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    error_ = EISDIR;
    return;
  }
  removeStaleTemporaryFiles(path_);
  static std::atomic<unsigned> made{0};
  std::string name(".");
  name.append(fileNameOf(path_)).append(temporaryMark).append(std::to_string(getpid()));
  name.append(".").append(std::to_string(ownStartTime()));
  name.append(".").append(std::to_string(made++));
  const std::string temporary = (fs::path(folderOf(path_)) / name).string();
  if (fileStepFault(FileStep::create, temporary) != 0) {
    error_ = errno;
    return;
  }
  descriptor_ = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor_ < 0) {
    error_ = errno;
    return;
  }
  temporaryPath_ = temporary;
  markLive(temporaryPath_, true);
  cookie_io_functions_t functions{};
  functions.write = &AtomicFile::streamWrite;
  functions.close = &AtomicFile::streamClose;
  file_ = fopencookie(this, "w", functions);
  if (file_ == nullptr) fail(errno);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    markLive(temporaryPath_, false);
    temporaryPath_.clear();
  }
}

bool AtomicFile::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  discard();
  return false;
}

bool AtomicFile::write(const void* data, size_t size) {
  if (file_ == nullptr) return false;
  if (std::fwrite(data, 1, size, file_) != size) return fail(error_);
  return true;
}

bool AtomicFile::finish() {
  if (finished_) return true;
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return fail(error_);
  std::fclose(file_);
  file_ = nullptr;
  if (fileStepFault(FileStep::sync, temporaryPath_) != 0 || fsync(descriptor_) != 0)
    return fail(errno);
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (fileStepFault(FileStep::close, temporaryPath_) != 0) {
    close(descriptor);
    return fail(errno);
  }
  if (close(descriptor) != 0) return fail(errno);
  finished_ = true;
  return true;
}

bool AtomicFile::publish(bool syncFolderAfter) {
  if (!finished_ || temporaryPath_.empty()) return false;
  if (fileStepFault(FileStep::rename, path_) != 0 ||
      std::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
    return fail(errno);
  markLive(temporaryPath_, false);
  temporaryPath_.clear();
  // The file is in place; a folder that cannot be synced only leaves the rename less durable.
  if (syncFolderAfter) syncFolder(folderOf(path_));
  return true;
}

bool AtomicFile::commit() { return finish() && publish(); }

std::string AtomicFile::release() {
  if (!finished_) return {};
  std::string temporary = std::move(temporaryPath_);
  temporaryPath_.clear();
  markLive(temporary, false);
  return temporary;
}

bool isTemporaryFileOf(const std::string& temporaryName, const std::string& name) {
  return temporaryWriter(temporaryName, name).pid > 0;
}

}  // namespace zor
