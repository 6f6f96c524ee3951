#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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

TEST(FileNamePart, RefusesSeparatorsNulAndParentSteps) {
  EXPECT_TRUE(isSafeFileNamePart("101"));
  EXPECT_TRUE(isSafeFileNamePart("ref.a"));
  for (const std::string& name :
       std::vector<std::string>{"a/b", "a\\b", "..", "x..y", std::string("a\0b", 3)})
    EXPECT_FALSE(isSafeFileNamePart(name)) << name;
}

}  // namespace
}  // namespace zor
