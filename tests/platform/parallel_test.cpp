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

}  // namespace
}  // namespace zor
