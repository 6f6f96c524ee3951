#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_lookup.h"

namespace zor {

namespace {

std::atomic<int> requestedThreads{0};

// Set on the threads of a parallelFor while they run its bodies.
thread_local bool insideParallelWork = false;

}  // namespace

void setWorkerThreads(int threads) { requestedThreads.store(std::max(threads, 0)); }

int workerThreads() {
  const int requested = requestedThreads.load();
  if (requested > 0) return requested;
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

void parallelFor(int count, const std::function<void(int)>& body) {
  if (count <= 0) return;
  const int threads = insideParallelWork ? 1 : std::min(workerThreads(), count);
  if (threads <= 1) {
    for (int index = 0; index < count; ++index) body(index);
    return;
  }
  // The folder listing of the caller's load or write set serves the helpers' lookups too.
  const FolderListingScope::Listing* listing = FolderListingScope::current();
  std::atomic<int> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto work = [&] {
    const AdoptedFolderListing adopted(listing);
    const bool outer = insideParallelWork;
    insideParallelWork = true;
    for (int index = next++; index < count; index = next++) {
      try {
        body(index);
      } catch (...) {
        std::lock_guard<std::mutex> guard(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
    insideParallelWork = outer;
  };
  std::vector<std::future<void>> running;
  try {
    for (int started = 1; started < threads; ++started)
      running.push_back(std::async(std::launch::async, work));
  } catch (const std::system_error&) {
    // No more threads to be had: the indices are shared by those there are.
  }
  work();
  for (std::future<void>& done : running) done.get();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zor
