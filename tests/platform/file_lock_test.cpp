// The test's lock and the writer's identity: a second writer waits for the lock or is told
// the test is busy, a killed holder lets it go, and a record or temporary file of a writer
// is judged by pid and start time, so that a pid reused (or seen from another PID namespace)
// never pins it.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/atomic_file_set.h"
#include "support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A child that holds the lock for `hold` and then exits (or is killed by the caller).
pid_t holdInChild(const std::string& path, milliseconds hold) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    FileLock lock;
    const bool held = lock.acquire(path, milliseconds(0)) == FileLock::State::held;
    char byte = held ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    usleep(static_cast<useconds_t>(hold.count() * 1000));
    _exit(0);
  }
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1 || byte != 1) return -1;
  close(ready[0]);
  close(ready[1]);
  return child;
}

TEST(FileLock, ASecondWriterWaitsOrIsBusy) {
  testing::ScratchDir dir;
  const std::string path = testLockPath(dir.path().string(), "beam#");
  EXPECT_EQ(path, dir.file(".beam#.zor-lock"));

  pid_t child = holdInChild(path, milliseconds(400));
  ASSERT_GT(child, 0);
  FileLock lock;
  EXPECT_EQ(lock.acquire(path, milliseconds(0)), FileLock::State::busy);
  EXPECT_FALSE(lock.held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lock.acquire(path, milliseconds(10000)), FileLock::State::held);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
  waitpid(child, nullptr, 0);

  // Held here, it can be taken again in this process; another process cannot have it.
  FileLock nested;
  EXPECT_EQ(nested.acquire(path, milliseconds(0)), FileLock::State::held);
  nested.release();
  const pid_t other = fork();
  if (other == 0) {
    FileLock attempt;
    _exit(attempt.acquire(path, milliseconds(0)) == FileLock::State::busy ? 0 : 1);
  }
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  lock.release();

  // A holder killed lets the lock go at once.
  child = holdInChild(path, milliseconds(60000));
  ASSERT_GT(child, 0);
  EXPECT_EQ(lock.acquire(path, milliseconds(0)), FileLock::State::busy);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(lock.acquire(path, milliseconds(0)), FileLock::State::held);

  // No folder to hold the lock file: failed, with the reason.
  FileLock nowhere;
  EXPECT_EQ(nowhere.acquire(dir.file("missing/.beam#.zor-lock")), FileLock::State::failed);
  EXPECT_EQ(nowhere.error(), ENOENT);
}

std::string formatIdentity(long pid, unsigned long long start, const std::string& boot) {
  return std::to_string(pid) + " " + std::to_string(start) + " " + boot;
}

TEST(WriterIdentity, NamesPidStartTimeAndBoot) {
  const std::string own = writerIdentity();
  EXPECT_TRUE(writerRuns(own));
  std::istringstream fields(own);
  long pid = 0;
  unsigned long long start = 0;
  std::string boot;
  ASSERT_TRUE(fields >> pid >> start >> boot);
  EXPECT_EQ(pid, static_cast<long>(getpid()));
  EXPECT_EQ(start, processStartTime(pid));
  // The same pid with another start time (a pid reused, or one of another PID namespace), or
  // of another boot, is another writer, which does not run.
  EXPECT_FALSE(writerRuns(formatIdentity(pid, start + 1, boot)));
  EXPECT_FALSE(writerRuns(formatIdentity(pid, start, "another-boot")));
  // A bare pid, as records of earlier versions have it, runs while that pid does.
  EXPECT_TRUE(writerRuns(std::to_string(getpid())));
}

// A record and temporary files left by a writer whose pid now names a running process of
// another start time (as a writer killed in a container leaves them) are completed and
// removed by the next recovery: the pid cannot pin them.
TEST(WriterIdentity, AReusedPidDoesNotPinARecordOrItsTemporaryFiles) {
  testing::ScratchDir dir;
  const long parent = static_cast<long>(getppid());  // runs, and did not write these
  const std::string stale = std::to_string(parent) + ".1.0";
  std::ofstream(dir.file("beam#.mds")) << "old";
  std::ofstream(dir.file(".beam#.mds.zor-tmp." + stale)) << "new";
  std::ofstream(dir.file(".beam#.mdp.zor-tmp." + std::to_string(parent) + ".1.1")) << "debris";
  std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
  std::string boot;
  std::getline(bootFile, boot);
  std::ofstream(dir.file(".beam#.zor-set"))
      << "zor file set\nwriter " << parent << " 1 " << boot << "\nreplace 0 .beam#.mds.zor-tmp."
      << stale << "\nend\n";
  EXPECT_TRUE(recoverFileSet(dir.file(".beam#.zor-set"), {dir.file("beam#.mds"),
                                                          dir.file("beam#.mdp")}));
  EXPECT_EQ(testing::contents(dir.file("beam#.mds")), "new");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"beam#.mds"});
}

}  // namespace
}  // namespace zor
