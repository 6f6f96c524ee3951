#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

namespace zor {
namespace {

// The lock files this process holds, with how often it took each.
struct Held {
  int descriptor = -1;
  int count = 0;
  pid_t owner = 0;  // a forked child inherits the table, not the right to the lock
};
std::mutex heldMutex;
std::map<std::string, Held> heldLocks;

}  // namespace

std::string testLockPath(const std::string& folder, const std::string& label) {
  return (folder.empty() ? std::string(".") : folder) + "/." + label + ".zor-lock";
}

FileLock::State FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  release();
  error_ = 0;
  {
    std::lock_guard<std::mutex> lock(heldMutex);
    auto found = heldLocks.find(path);
    if (found != heldLocks.end() && found->second.owner != getpid()) {
      // The parent's entry: its descriptor stays the parent's lock; this process locks anew.
      heldLocks.erase(found);
      found = heldLocks.end();
    }
    if (found != heldLocks.end()) {
      ++found->second.count;
      path_ = path;
      held_ = true;
      return State::held;
    }
  }
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor < 0) {
    error_ = errno;
    return State::failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = errno;
      ::close(descriptor);
      return State::failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(descriptor);
      return State::busy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard<std::mutex> lock(heldMutex);
  heldLocks[path] = {descriptor, 1, getpid()};
  path_ = path;
  held_ = true;
  return State::held;
}

void FileLock::release() {
  if (!held_) return;
  held_ = false;
  std::lock_guard<std::mutex> lock(heldMutex);
  const auto found = heldLocks.find(path_);
  if (found == heldLocks.end() || found->second.owner != getpid()) return;
  if (--found->second.count > 0) return;
  ::close(found->second.descriptor);  // closing the descriptor lets the lock go
  heldLocks.erase(found);
}

}  // namespace zor
