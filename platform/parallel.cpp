#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

namespace {

// One parallelFor's indices, taken in turn by the caller and the helpers that join it.
struct Job {
  int count = 0;
  const std::function<void(int)>* body = nullptr;
  const FolderListingScope::Listing* listing = nullptr;
  std::atomic<int> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  // Guarded by the pool's lock: how many more helpers may join, how many run.
  int openSlots = 0;
  int helpersRunning = 0;
};

void runIndices(Job& job) {
  const AdoptedFolderListing adopted(job.listing);
  const bool outer = insideParallelWork;
  insideParallelWork = true;
  for (int index = job.next++; index < job.count; index = job.next++) {
    try {
      (*job.body)(index);
    } catch (...) {
      std::lock_guard<std::mutex> guard(job.failureLock);
      if (!job.failure) job.failure = std::current_exception();
    }
  }
  insideParallelWork = outer;
}

// Helper threads kept while the library is loaded, so that a piece of work does not pay for
// starting threads. One job runs at a time; a caller that finds the pool busy starts threads
// of its own. The pool ends its threads when it is destroyed (at exit, or when the host unloads
// the module): none may go on running the library's code after that, nor hold thread-local
// storage of a library that is gone.
class HelperPool {
 public:
  ~HelperPool() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
      if (helper.joinable()) helper.join();
  }

  // Runs job on the caller and up to helpers pool threads; false, with nothing run, when the
  // pool is busy with another job.
  bool run(Job& job, int helpers) {
    std::unique_lock<std::mutex> guard(lock_);
    if (current_ != nullptr) return false;
    while (started_ < helpers) {
      try {
        helpers_.emplace_back(&HelperPool::serve, this, generation_);
      } catch (const std::system_error&) {
        break;  // the indices are shared by the threads there are
      }
      ++started_;
    }
    job.openSlots = std::min(helpers, started_);
    current_ = &job;
    ++generation_;
    guard.unlock();
    wake_.notify_all();
    runIndices(job);
    guard.lock();
    // Every index is taken: no helper joins any more; wait for those that did.
    job.openSlots = 0;
    finished_.wait(guard, [&] { return job.helpersRunning == 0; });
    current_ = nullptr;
    return true;
  }

 private:
  // A helper started for a job sees that job's generation as new.
  void serve(unsigned long seen) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      Job* job = current_;
      if (job == nullptr || job->openSlots <= 0) continue;
      --job->openSlots;
      ++job->helpersRunning;
      guard.unlock();
      runIndices(*job);
      guard.lock();
      if (--job->helpersRunning == 0) finished_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, finished_;
  Job* current_ = nullptr;
  unsigned long generation_ = 0;
  int started_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

HelperPool& helperPool() {
  static HelperPool pool;
  return pool;
}

}  // namespace

void parallelFor(int count, const std::function<void(int)>& body) {
  if (count <= 0) return;
  const int threads = insideParallelWork ? 1 : std::min(workerThreads(), count);
  if (threads <= 1) {
    for (int index = 0; index < count; ++index) body(index);
    return;
  }
  // The folder listing of the caller's load or write set serves the helpers' lookups too.
  Job job;
  job.count = count;
  job.body = &body;
  job.listing = FolderListingScope::current();
  if (!helperPool().run(job, threads - 1)) {
    std::vector<std::future<void>> running;
    try {
      for (int started = 1; started < threads; ++started)
        running.push_back(std::async(std::launch::async, [&job] { runIndices(job); }));
    } catch (const std::system_error&) {
      // No more threads to be had: the indices are shared by those there are.
    }
    runIndices(job);
    for (std::future<void>& done : running) done.get();
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

int parallelInOrder(int count, int slots, const std::function<void(int, int)>& form,
                    const std::function<bool(int, int)>& take,
                    const std::function<void(int)>& report) {
  if (count <= 0) return 0;
  slots = std::max(slots, 1);
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable slotFreed;
  std::vector<int> freeSlots, slotOf(static_cast<size_t>(count), -1);
  std::vector<char> formed(static_cast<size_t>(count), 0);
  for (int slot = slots - 1; slot >= 0; --slot) freeSlots.push_back(slot);
  int next = 0, taken = 0;
  bool stopped = false;  // a take said stop, or a body threw
  bool taking = false;   // a thread is taking the formed indices in order
  int reported = 0;      // the calling thread's alone
  parallelFor(std::min(workerThreads(), count), [&](int) {
    try {
      for (;;) {
        int index = 0, slot = 0;
        {
          std::unique_lock<std::mutex> guard(lock);
          slotFreed.wait(guard, [&] { return stopped || next >= count || !freeSlots.empty(); });
          if (stopped || next >= count) return;
          index = next++;
          slot = freeSlots.back();
          freeSlots.pop_back();
          slotOf[static_cast<size_t>(index)] = slot;
        }
        form(index, slot);
        int end = 0;
        {
          std::unique_lock<std::mutex> guard(lock);
          formed[static_cast<size_t>(index)] = 1;
          if (taking) continue;  // the thread taking now takes this one in its turn
          // This thread takes every index whose turn has come; those formed meanwhile by
          // others are seen here, under the lock, before it stops taking.
          taking = true;
          while (!stopped && taken < count && formed[static_cast<size_t>(taken)] != 0) {
            const int turn = taken;
            const int held = slotOf[static_cast<size_t>(turn)];
            guard.unlock();
            const bool kept = take(turn, held);
            guard.lock();
            if (!kept) {
              stopped = true;
              break;
            }
            ++taken;
            freeSlots.push_back(held);
            slotFreed.notify_all();
          }
          taking = false;
          end = taken;
        }
        slotFreed.notify_all();
        if (std::this_thread::get_id() == caller && end > reported) {
          reported = end;
          report(end);
        }
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> guard(lock);
        stopped = true;
        taking = false;
      }
      slotFreed.notify_all();
      throw;
    }
  });
  if (taken > reported) report(taken);
  return taken;
}

}  // namespace zor
