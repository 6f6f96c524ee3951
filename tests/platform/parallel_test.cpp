#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lookup.h"
#include "support/test_support.h"

namespace zor {
namespace {

// Restores the process's thread setting after a test.
struct ThreadSetting {
  ~ThreadSetting() { setWorkerThreads(0); }
};

// Every index runs exactly once whatever the count of threads; nested work runs on the body's
// own thread; the threads see the caller's folder listing.
TEST(ParallelFor, EveryIndexOnceNestedWorkInlineAndTheCallersListing) {
  const ThreadSetting restore;
  testing::ScratchDir dir;
  std::ofstream(dir.file("PLATE#1.TSP")) << "x";
  const FolderListingScope listing(dir.path().string());
  for (const int threads : {1, 3, 64}) {
    setWorkerThreads(threads);
    EXPECT_EQ(workerThreads(), threads);
    std::vector<std::atomic<int>> runs(200);
    std::atomic<int> nestedElsewhere{0};
    std::atomic<int> listingMissing{0};
    parallelFor(static_cast<int>(runs.size()), [&](int index) {
      ++runs[index];
      if (FolderListingScope::current() == nullptr) ++listingMissing;
      const std::thread::id self = std::this_thread::get_id();
      parallelFor(3, [&](int) {
        if (std::this_thread::get_id() != self) ++nestedElsewhere;
      });
    });
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1) << threads;
    EXPECT_EQ(nestedElsewhere.load(), 0);
    EXPECT_EQ(listingMissing.load(), 0);
  }
  setWorkerThreads(0);
  EXPECT_GE(workerThreads(), 1);
}

// A failing body does not keep the others from running, and its exception reaches the caller.
TEST(ParallelFor, ExceptionOfABodyReachesTheCallerAfterAllRan) {
  const ThreadSetting restore;
  setWorkerThreads(4);
  std::atomic<int> ran{0};
  EXPECT_THROW(parallelFor(50,
                           [&](int index) {
                             ++ran;
                             if (index == 7) throw std::runtime_error("seven");
                           }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
}

// Callers on several threads at once (one gets the kept helper threads, the others start
// their own) each run every index of their own work once.
TEST(ParallelFor, CallersSideBySideEachRunTheirOwnIndices) {
  const ThreadSetting restore;
  setWorkerThreads(3);
  constexpr int callers = 4, rounds = 50, count = 40;
  std::vector<std::vector<std::atomic<int>>> runs(callers);
  for (auto& own : runs) own = std::vector<std::atomic<int>>(count);
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([&, c] {
      for (int round = 0; round < rounds; ++round)
        parallelFor(count, [&](int index) { ++runs[c][index]; });
    });
  for (std::thread& thread : threads) thread.join();
  for (const auto& own : runs)
    for (const std::atomic<int>& value : own) EXPECT_EQ(value.load(), rounds);
}

// Ordered work takes every index once, in index order, from the slot that formed it, and stops
// at the first take that says so; the reports come on the calling thread only, growing, the
// last with the count taken; an exception of a form reaches the caller without a hang.
TEST(ParallelInOrder, TakesInIndexOrderStopsWhenToldAndReportsOnTheCaller) {
  const ThreadSetting restore;
  constexpr int count = 300;
  for (const int threads : {1, 3, 8}) {
    for (const int stopAt : {-1, 0, 137}) {
      for (const int slots : {1, 2 * threads}) {
        setWorkerThreads(threads);
        std::vector<int> formedIn(count, -1), order;
        std::vector<int> reports;
        std::atomic<int> reportsElsewhere{0};
        const std::thread::id self = std::this_thread::get_id();
        const int taken = parallelInOrder(
            count, slots,
            [&](int index, int slot) {
              formedIn[index] = slot;
              if (index % 7 == 0) std::this_thread::yield();
            },
            [&](int index, int slot) {
              EXPECT_EQ(formedIn[index], slot);
              if (index == stopAt) return false;
              order.push_back(index);
              return true;
            },
            [&](int end) {
              if (std::this_thread::get_id() != self) ++reportsElsewhere;
              reports.push_back(end);
            });
        const int expected = stopAt < 0 ? count : stopAt;
        SCOPED_TRACE(::testing::Message()
                     << threads << " threads, " << slots << " slots, stop at " << stopAt);
        EXPECT_EQ(taken, expected);
        ASSERT_EQ(static_cast<int>(order.size()), expected);
        for (int i = 0; i < expected; ++i) ASSERT_EQ(order[i], i);
        EXPECT_EQ(reportsElsewhere.load(), 0);
        for (size_t r = 1; r < reports.size(); ++r) EXPECT_GT(reports[r], reports[r - 1]);
        if (expected > 0) {
          ASSERT_FALSE(reports.empty());
          EXPECT_EQ(reports.back(), expected);
        }
      }
    }
  }
  setWorkerThreads(4);
  EXPECT_THROW(parallelInOrder(
                   100, 4,
                   [](int index, int) {
                     if (index == 40) throw std::runtime_error("forty");
                   },
                   [](int, int) { return true; }, [](int) {}),
               std::runtime_error);
}

}  // namespace
}  // namespace zor
