#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/regular_file.h"

namespace zor {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)),
      errorCode_(std::exchange(other.errorCode_, 0)),
      kind_(other.kind_),
      path_(std::move(other.path_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    open_ = std::exchange(other.open_, false);
    errorCode_ = std::exchange(other.errorCode_, 0);
    kind_ = other.kind_;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool MappedFile::open(const std::string& path) {
  close();
  errorCode_ = 0;
  RegularFile file;
  const bool opened = file.open(path);
  path_ = file.path();
  kind_ = file.kind();
  if (!opened) {
    errorCode_ = file.error();
    return false;
  }
  // The mapping keeps the file's pages; the descriptor is not needed after mmap.
  if (file.size() > 0) {
    void* address =
        mmap(nullptr, static_cast<size_t>(file.size()), PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (address == MAP_FAILED) {
      errorCode_ = errno;
      return false;
    }
    data_ = static_cast<const unsigned char*>(address);
    size_ = static_cast<size_t>(file.size());
  }
  open_ = true;
  return true;
}

void MappedFile::close() {
  if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  open_ = false;
}

}  // namespace zor
