#pragma once
// Reading a file of a test safely: only a regular file is read, and never more than its
// length. A FIFO, a device, a socket or a folder standing where a file is expected (also
// through a symbolic link) is refused by its name without being opened for a blocking read:
// the name is looked at first, then opened without blocking and the descriptor looked at
// again, so nothing that appears between the two is read either. Every reader of the test's
// files opens through here.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_lookup.h"

namespace zor {

// What stands at a path that is not a regular file, for messages ("a FIFO", "a folder").
enum class FileKind { missing, regular, folder, fifo, device, socket, other };
const char* fileKindText(FileKind kind);

class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile() { close(); }
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Opens the regular file that resolveFileName finds for path, read-only. false when it is
  // missing, not a regular file or unreadable: kind() and error() tell which.
  bool open(const std::string& path);
  void close();

  bool isOpen() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  // The file's length when it was opened: what a reader may take from it.
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  FileKind kind() const { return kind_; }
  // The errno of the failure: ENOENT, EISDIR for a folder, EINVAL for another special file.
  int error() const { return error_; }
  // "<path> is a FIFO, not a regular file" or "<path>: No such file or directory".
  std::string problem() const;
  // The message a reader shows for a file that is there but not a regular one, in English or
  // Chinese: "File <path> is a FIFO, not a regular file; it is not read!".
  std::string problemText(bool english) const;

  // Reads the whole file (at most size() bytes, so a file that grows meanwhile is read as it
  // was). false with error() set on a read error or when it is longer than limit.
  bool readAll(std::string& bytes, std::uint64_t limit = maximumSize);
  // A stdio stream over the descriptor, which it then owns; null when that fails.
  FilePtr stream();

  // Files of a test are far below this; a length above it is refused before any allocation.
  static constexpr std::uint64_t maximumSize = std::uint64_t{1} << 34;

 private:
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
  FileKind kind_ = FileKind::missing;
  int error_ = 0;
};

// The message of problemText for what stands at path instead of a readable regular file.
std::string fileProblemText(const std::string& path, FileKind kind, int error, bool english);

// The whole regular file found for path. false when it is not one or cannot be read; problem
// (when given) then says why, naming the file.
bool readRegularFile(const std::string& path, std::string& bytes, std::string* problem = nullptr);

// The whole regular file found for path, for a message in the test's language: false with why
// set to missing when nothing stands there, else to the reason (in English or Chinese).
bool readRegularFile(const std::string& path, std::string& bytes, bool english,
                     const std::string& missing, std::string& why);

// The kind of what stands at path (following symbolic links), without opening it.
FileKind fileKindAt(const std::string& path);

}  // namespace zor
