#pragma once
// The lock that guards the analysis state of one module window between its two threads: the
// window's thread (painting, the control panel, the mouse) and the one worker thread that runs
// the stages.
//
// The worker takes the lock for the whole of a stage and lets it go only while the stage
// talks to the user (the callbacks of QtAnalysisUi): there the state is as the stage left it
// between two statements, with no write under way, and the window may read it. The window's
// thread never waits for the worker: it asks with tryHold, and when the worker has the state
// it draws what it drew last time instead.
//
// Holds on the window's thread nest: a hold taken while the thread already has one (a
// repaint inside a refresh) shares the outer one. Only the window's thread calls tryHold;
// only the worker calls lockForStage, unlockForStage and makes a Release.

#include <mutex>

namespace zor {

class StateLock {
 public:
  // The window thread's hold on the state; empty when the worker had it. Releases on
  // destruction.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : lock_(other.lock_), owns_(other.owns_) { other.lock_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = other.lock_;
        owns_ = other.owns_;
        other.lock_ = nullptr;
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    explicit operator bool() const { return lock_ != nullptr; }

   private:
    friend class StateLock;
    Hold(StateLock* lock, bool owns) : lock_(lock), owns_(owns) {}
    void release() {
      if (lock_ == nullptr) return;
      --lock_->windowDepth_;
      if (owns_) lock_->mutex_.unlock();
      lock_ = nullptr;
    }

    StateLock* lock_ = nullptr;
    bool owns_ = false;
  };

  // The worker lets the window have the state for the scope of a callback, then takes it
  // back (waiting for the window's hold to end, which is never long).
  class Release {
   public:
    explicit Release(StateLock& lock) : lock_(lock) { lock_.mutex_.unlock(); }
    ~Release() { lock_.mutex_.lock(); }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

   private:
    StateLock& lock_;
  };

  StateLock() = default;
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  // The window's thread: the state, unless the worker has it. Never blocks.
  Hold tryHold() {
    if (windowDepth_ > 0) {
      ++windowDepth_;
      return Hold(this, false);
    }
    if (!mutex_.try_lock()) return Hold();
    ++windowDepth_;
    return Hold(this, true);
  }
  // Whether the window's thread holds the state now.
  bool heldByWindow() const { return windowDepth_ > 0; }

  // The worker, around a stage.
  void lockForStage() { mutex_.lock(); }
  void unlockForStage() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
  int windowDepth_ = 0;  // the window thread's nested holds; only that thread touches it
};

}  // namespace zor
