#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/file_lookup.h"
#include "support/test_support.h"

namespace zor {
namespace {

using testing::contents;

TEST(AtomicFile, CommitReplacesTheOldFileAndLeavesNoTemporary) {
  testing::ScratchDir dir;
  const std::string path = dir.file("beam#.grp");
  std::ofstream(path) << "old";
  {
    AtomicFile file(path);
    ASSERT_TRUE(file.isOpen());
    std::fputs("new", file.get());
    EXPECT_EQ(contents(path), "old");  // untouched until the commit
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(AtomicFile, WithoutCommitOrOnFailureTheOldFileStays) {
  testing::ScratchDir dir;
  const std::string path = dir.file("beam#.mds");
  std::ofstream(path) << "old";
  {
    AtomicFile file(path);
    std::fputs("half", file.get());
  }
  EXPECT_EQ(contents(path), "old");

  // A folder where the file should be cannot be replaced: refused at once, nothing is lost.
  const std::string blocked = dir.file("blocked");
  std::filesystem::create_directory(blocked);
  std::ofstream(blocked + "/inside") << "kept";
  AtomicFile file(blocked);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.error(), EISDIR);
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(contents(blocked + "/inside"), "kept");

  AtomicFile missing(dir.file("missing-folder/x"));
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.error(), ENOENT);
}

// Temporary files that killed writers of the same name left are removed at the next write:
// ours of processes that no longer run and the mkstemp names of earlier versions; not those
// of a running writer, of another name, or a user's file. Alike with the folder scanned at the
// write and listed once for a write set.
TEST(AtomicFile, StaleTemporaryFilesOfTheNameAreRemoved) {
  for (const bool listedOnce : {false, true}) {
  SCOPED_TRACE(listedOnce ? "listed once" : "scanned");
  testing::ScratchDir dir;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const std::vector<std::string> stale = {
      ".beam#.mds.zor-tmp." + dead + ".0", ".BEAM#.MDS.zor-tmp." + dead + ".3",
      ".beam#.mds.zor-tmp." + std::to_string(getpid()) + ".99", "beam#.mds.tmpAb3xYz"};
  const std::vector<std::string> kept = {".beam#.mds.zor-tmp.1.0",
                                         ".beam#.gmk.zor-tmp." + dead + ".0", "beam#.mds.tmp",
                                         "beam#.mds.tmpAb3xY!", ".beam#.mds.zor-tmp.x.1"};
  for (const std::string& name : stale) std::ofstream(dir.file(name)) << "left";
  for (const std::string& name : kept) std::ofstream(dir.file(name)) << "left";
  std::optional<FolderListingScope> listing;
  if (listedOnce) listing.emplace(dir.path().string());
  AtomicFile file(dir.file("beam#.mds"));
  ASSERT_TRUE(file.isOpen());
  for (const std::string& name : stale)
    EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
  // The live temporary file of this writer is not stale for a second one of the same name.
  AtomicFile second(dir.file("beam#.mds"));
  EXPECT_TRUE(std::filesystem::exists(file.temporaryPath()));
  EXPECT_NE(second.temporaryPath(), file.temporaryPath());
  EXPECT_TRUE(file.commit());
  }
}

// Every step reports the errno it failed with, and a failure leaves the old file.
TEST(AtomicFile, FailedStepsKeepTheOldFileAndTheirReason) {
  testing::ScratchDir dir;
  const std::string path = dir.file("beam#.gmk");
  for (const FileStep failing :
       {FileStep::create, FileStep::write, FileStep::sync, FileStep::close, FileStep::rename}) {
    static FileStep failingStep;
    failingStep = failing;
    std::ofstream(path) << "old";
    setFileStepHook([](FileStep step, const char*) { return step == failingStep ? EIO : 0; });
    AtomicFile file(path);
    if (file.isOpen()) std::fputs("new", file.get());
    EXPECT_FALSE(file.commit());
    setFileStepHook(nullptr);
    EXPECT_EQ(file.error(), EIO);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(FileNamePart, RefusesSeparatorsNulAndParentSteps) {
  EXPECT_TRUE(isSafeFileNamePart("101"));
  EXPECT_TRUE(isSafeFileNamePart("ref.a"));
  for (const std::string& name :
       std::vector<std::string>{"a/b", "a\\b", "..", "x..y", std::string("a\0b", 3)})
    EXPECT_FALSE(isSafeFileNamePart(name)) << name;
}

}  // namespace
}  // namespace zor
