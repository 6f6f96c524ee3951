#pragma once
// The lock of a test: an advisory lock (flock) on a file beside the test's files, which every
// writer of the test holds while it makes and puts in place a set of them (the result files,
// the half spectra, the groups file, an import). A second writer waits for it; one that
// cannot have it in time says that the test is busy. The lock goes with the process, also
// when it is killed, and it holds across PID namespaces, since it lives on the file.
//
// The lock file is never removed (removing it would let two writers lock two files of one
// name). Within one process the lock is counted: a writer that holds it can take it again.

#include <chrono>
#include <string>

namespace zor {

class FileLock {
 public:
  enum class State { held, busy, failed };

  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on path (the file created when missing), waiting up to `wait` for another
  // holder to let it go. failed (with error()) when the lock file cannot be opened: then there
  // is nothing another writer could lock either, and writing there fails on its own.
  State acquire(const std::string& path, std::chrono::milliseconds wait = defaultWait);
  void release();

  bool held() const { return held_; }
  int error() const { return error_; }

  // How long a writer waits for another one's set: far longer than putting a set in place
  // takes.
  static constexpr std::chrono::milliseconds defaultWait{60000};

 private:
  std::string path_;
  bool held_ = false;
  int error_ = 0;
};

// The lock file of the test whose files are "<folder>/<label>…": "<folder>/.<label>.zor-lock".
std::string testLockPath(const std::string& folder, const std::string& label);

}  // namespace zor
