#pragma once
// The one worker thread of a module window. Jobs (a stage, or a command's few stages) run one
// after the other, in the order they were posted, each with the state lock taken for its
// whole run; after each job the worker lets the lock go and calls finished, still on its own
// thread. stop() drops the jobs not yet started, waits for the running one and ends the
// thread; the destructor stops too.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "window/state_lock.h"

namespace zor {

class StageWorker {
 public:
  using Job = std::function<void()>;

  StageWorker(StateLock& lock, std::function<void()> finished);
  ~StageWorker();
  StageWorker(const StageWorker&) = delete;
  StageWorker& operator=(const StageWorker&) = delete;

  // Queues a job; ignored once stop() has begun.
  void post(Job job);
  void stop();

 private:
  void run();

  StateLock& lock_;
  std::function<void()> finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zor
