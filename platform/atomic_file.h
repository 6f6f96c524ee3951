#pragma once
// A text or binary file written beside its final name and renamed over it on commit, so a
// failed or interrupted write never destroys what was there. Without a commit the
// temporary file is removed.
//
// The temporary file is ".<name>.zor-tmp.<pid>.<start>.<n>" in the folder of the final name
// (pid and start time of the writing process, n counting the files it made). A process
// killed while writing leaves it behind; the next AtomicFile for the same name removes such
// files of writers that no longer run, and those of earlier versions (".<pid>.<n>" of a pid
// that does not run, "<name>.tmpXXXXXX"). A pid alone could name another process (one
// started since, or one in another PID namespace); with its start time it cannot.
// The data are flushed and synced to the disk before the rename, and the folder after it.

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zor {

class AtomicFile {
 public:
  // Creates a temporary file in the folder of path; isOpen() tells whether that worked
  // (a folder standing at path counts as a failure, EISDIR, as it could not be replaced).
  // Text and binary files are the same bytes here; binary says what the caller writes.
  explicit AtomicFile(std::string path, bool binary = false);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

  // Writes bytes; false (with error()) when they could not be.
  bool write(const void* data, size_t size);
  bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

  // Flushes, syncs and closes the temporary file: its data are complete on the disk. false
  // (the temporary file removed) when any write, the flush, the sync or the close failed.
  bool finish();
  // Renames the finished temporary file over path and syncs the folder. false when the
  // rename failed (the temporary file removed, the old file as it was).
  bool publish(bool syncFolder = true);
  // finish() and publish().
  bool commit();
  // Hands the finished temporary file over to the caller, who renames or removes it: the
  // AtomicFile forgets it. Empty when the file is not finished.
  std::string release();

  // The errno of the step that failed; 0 while none did.
  int error() const { return error_; }

 private:
  static ssize_t streamWrite(void* cookie, const char* data, size_t size);
  static int streamClose(void* cookie);
  bool fail(int error);
  void discard();

  std::string path_;
  std::string temporaryPath_;
  int descriptor_ = -1;
  std::FILE* file_ = nullptr;
  bool finished_ = false;
  int error_ = 0;
};

// Who writes: "<pid> <start time> <boot id>", the start time in clock ticks since the boot as
// /proc tells it. Two processes never share it, not even in different PID namespaces of one
// machine, whose PIDs coincide but whose start times do not.
std::string writerIdentity();
// Whether the writer of that identity still runs. An identity of another boot never does;
// one of a bare pid (earlier versions) runs while a process of that pid does.
bool writerRuns(const std::string& identity);
// The start time of a process, as writerIdentity gives it; 0 when no such process is seen.
unsigned long long processStartTime(long pid);

// The system's text for an errno value ("No space left on device").
std::string errorText(int error);

// Syncs the entries of a folder to the disk (a rename or a removal in it becomes durable).
// false with errno set when it could not.
bool syncFolder(const std::string& folder);

// The folder a path names its file in ("." for a bare name).
std::string folderOf(const std::string& path);

// Removes the temporary files that writers of path killed before their commit left behind:
// ours of processes that no longer run, and those of earlier versions.
void removeStaleTemporaryFiles(const std::string& path);
// The same for every path, each folder listed once (earlier versions' mkstemp names aside).
void removeStaleTemporaryFiles(const std::vector<std::string>& paths);

// Whether temporaryName is the name AtomicFile gives a temporary file of the file `name`.
bool isTemporaryFileOf(const std::string& temporaryName, const std::string& name);

// ---------------------------------------------------------------------------------------
// A test seam for the steps of replacing files, in the order they happen to one file.
enum class FileStep { create, write, sync, close, rename, remove, syncFolder };

// Called before every step of AtomicFile and AtomicFileSet with the path it acts on; a
// nonzero result makes the step fail with that errno. For tests only: null (the default)
// lets every step run.
using FileStepHook = int (*)(FileStep step, const char* path);
void setFileStepHook(FileStepHook hook);

// What the hook says for a step: 0, or the errno the step fails with (then also in errno).
int fileStepFault(FileStep step, const std::string& path);

}  // namespace zor
