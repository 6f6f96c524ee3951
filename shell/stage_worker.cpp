#include "shell/stage_worker.h"

namespace zor {

StageWorker::StageWorker(StateLock& lock, std::function<void()> finished)
    : lock_(lock), finished_(std::move(finished)), thread_([this] { run(); }) {}

StageWorker::~StageWorker() { stop(); }

void StageWorker::post(Job job) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void StageWorker::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StageWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    lock_.lockForStage();
    job();
    lock_.unlockForStage();
    finished_();
  }
}

}  // namespace zor
