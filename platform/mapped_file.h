#pragma once
// A file mapped read-only into memory. The mapping and the descriptor are released by the
// destructor, by close() and by a failed open(), so every path gives them back.

#include <cstddef>
#include <string>

#include "platform/regular_file.h"

namespace zor {

class MappedFile {
 public:
  MappedFile() = default;
  // Opens at once; see open().
  explicit MappedFile(const std::string& path) { open(path); }
  ~MappedFile() { close(); }
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the regular file that resolveFileName finds for path (the name's letter case
  // does not matter), opened as platform/regular_file.h opens it. false when it is missing,
  // not a regular file, unreadable or cannot be mapped; errorCode() then holds the errno
  // value and kind() what stands there. An empty file is a valid mapping of
  // size 0 whose data() is null. A mapping held before is released first.
  bool open(const std::string& path);
  void close();

  bool isOpen() const { return open_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The name that was opened (after the case-insensitive lookup).
  const std::string& path() const { return path_; }
  int errorCode() const { return errorCode_; }
  FileKind kind() const { return kind_; }
  // What RegularFile::problemText says of the failure.
  std::string problemText(bool english) const {
    return fileProblemText(path_, kind_, errorCode_, english);
  }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool open_ = false;
  int errorCode_ = 0;
  FileKind kind_ = FileKind::missing;
  std::string path_;
};

}  // namespace zor
