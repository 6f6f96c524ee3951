#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace zor {
namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::other;
}

int errorOf(FileKind kind) { return kind == FileKind::folder ? EISDIR : EINVAL; }

}  // namespace

const char* fileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::missing:
      return "missing";
    case FileKind::regular:
      return "a regular file";
    case FileKind::folder:
      return "a folder";
    case FileKind::fifo:
      return "a FIFO";
    case FileKind::device:
      return "a device";
    case FileKind::socket:
      return "a socket";
    default:
      return "a special file";
  }
}

FileKind fileKindAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return FileKind::missing;
  return kindOf(status.st_mode);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      size_(std::exchange(other.size_, 0)),
      path_(std::move(other.path_)),
      kind_(other.kind_),
      error_(other.error_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = std::exchange(other.size_, 0);
    path_ = std::move(other.path_);
    kind_ = other.kind_;
    error_ = other.error_;
  }
  return *this;
}

void RegularFile::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  size_ = 0;
}

bool RegularFile::open(const std::string& path) {
  close();
  path_ = resolveFileName(path);
  error_ = 0;
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0) {
    kind_ = FileKind::missing;
    error_ = errno;
    return false;
  }
  kind_ = kindOf(status.st_mode);
  if (kind_ != FileKind::regular) {
    error_ = errorOf(kind_);
    return false;
  }
  // Without blocking: a FIFO put in place after the look above does not hold the open.
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    error_ = errno;
    kind_ = error_ == ENOENT ? FileKind::missing : FileKind::regular;
    return false;
  }
  if (::fstat(descriptor, &status) != 0) {
    error_ = errno;
    ::close(descriptor);
    return false;
  }
  kind_ = kindOf(status.st_mode);
  if (kind_ != FileKind::regular) {
    error_ = errorOf(kind_);
    ::close(descriptor);
    return false;
  }
  // A regular file never blocks; the flag goes so that the stream reads as usual.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  descriptor_ = descriptor;
  size_ = static_cast<std::uint64_t>(status.st_size);
  return true;
}

std::string RegularFile::problem() const {
  if (kind_ != FileKind::regular && kind_ != FileKind::missing)
    return path_ + " is " + fileKindText(kind_) + ", not a regular file";
  return path_ + ": " + std::generic_category().message(error_ != 0 ? error_ : EIO);
}

std::string fileProblemText(const std::string& path, FileKind kind, int error, bool english) {
  if (kind == FileKind::regular || kind == FileKind::missing) {
    const std::string reason = std::generic_category().message(error != 0 ? error : EIO);
    return english ? "Can't read file " + path + "! " + reason
                   : "无法读取文件 " + path + "! " + reason;
  }
  if (english)
    return "File " + path + " is " + fileKindText(kind) + ", not a regular file; it is not read!";
  const char* name = kind == FileKind::folder   ? "文件夹"
                     : kind == FileKind::fifo   ? "FIFO"
                     : kind == FileKind::device ? "设备"
                     : kind == FileKind::socket ? "套接字"
                                                : "特殊文件";
  return "文件 " + path + " 是" + name + "，不是普通文件，未读取!";
}

std::string RegularFile::problemText(bool english) const {
  return fileProblemText(path_, kind_, error_, english);
}

bool RegularFile::readAll(std::string& bytes, std::uint64_t limit) {
  bytes.clear();
  if (descriptor_ < 0) return false;
  if (size_ > limit) {
    error_ = EFBIG;
    return false;
  }
  bytes.resize(static_cast<size_t>(size_));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(descriptor_, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = errno;
      bytes.clear();
      return false;
    }
    if (got == 0) break;  // shorter than it was: what is there
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return true;
}

FilePtr RegularFile::stream() {
  if (descriptor_ < 0) return nullptr;
  std::FILE* file = fdopen(descriptor_, "r");
  if (file == nullptr) {
    error_ = errno;
    return nullptr;
  }
  descriptor_ = -1;
  return FilePtr(file);
}

bool readRegularFile(const std::string& path, std::string& bytes, std::string* problem) {
  RegularFile file;
  if (file.open(path) && file.readAll(bytes)) return true;
  bytes.clear();
  if (problem != nullptr) *problem = file.problem();
  return false;
}

bool readRegularFile(const std::string& path, std::string& bytes, bool english,
                     const std::string& missing, std::string& why) {
  RegularFile file;
  if (file.open(path) && file.readAll(bytes)) return true;
  bytes.clear();
  why = file.kind() == FileKind::missing ? missing : file.problemText(english);
  return false;
}

}  // namespace zor
