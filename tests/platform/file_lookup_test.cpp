#include "platform/file_lookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zor {
namespace {

TEST(FileLookup, FindsTheExactNameFirstThenIgnoresLetterCase) {
  testing::ScratchDir dir;
  std::ofstream(dir.file("beam#1.FRF")) << "upper";
  std::ofstream(dir.file("beam#2.frf")) << "lower";

  EXPECT_EQ(resolveFileName(dir.file("beam#1.frf")), dir.file("beam#1.FRF"));
  EXPECT_EQ(resolveFileName(dir.file("beam#2.frf")), dir.file("beam#2.frf"));
  EXPECT_TRUE(fileExists(dir.file("BEAM#2.FRF")));
  EXPECT_FALSE(fileExists(dir.file("beam#3.frf")));
  EXPECT_EQ(resolveFileName(dir.file("beam#3.frf")), dir.file("beam#3.frf"));

  FilePtr file = openFile(dir.file("Beam#1.frf"));
  ASSERT_NE(file, nullptr);
  char text[8] = {};
  ASSERT_EQ(std::fread(text, 1, 5, file.get()), 5u);
  EXPECT_STREQ(text, "upper");
}

// Inside a scope the folder's one listing answers the case-insensitive lookups: the same
// answers as a scan for what was there, an exact name made since found all the same, a
// case variant made since not (the listing is the scope's), other folders scanned as before.
TEST(FileLookup, ListedOnceForAScope) {
  testing::ScratchDir dir;
  testing::ScratchDir other;
  std::ofstream(dir.file("plate#1_1.frf")) << "one";
  std::ofstream(dir.file("PLATE#2_1.FRF")) << "two";
  std::ofstream(other.file("a.TXT")) << "a";
  {
    const FolderListingScope listing(dir.path().string() + "/");
    EXPECT_EQ(resolveFileName(dir.file("plate#1_1.FRF")), dir.file("plate#1_1.frf"));
    EXPECT_EQ(resolveFileName(dir.file("Plate#2_1.frf")), dir.file("PLATE#2_1.FRF"));
    EXPECT_FALSE(fileExists(dir.file("plate#3_1.frf")));
    std::ofstream(dir.file("plate#3_1.frf")) << "three";
    std::ofstream(dir.file("plate#4_1.FRF")) << "four";
    EXPECT_TRUE(fileExists(dir.file("plate#3_1.frf")));
    EXPECT_FALSE(fileExists(dir.file("plate#4_1.frf")));
    EXPECT_EQ(resolveFileName(other.file("a.txt")), other.file("a.TXT"));
    {
      const FolderListingScope inner(other.path().string());
      EXPECT_EQ(resolveFileName(other.file("A.txt")), other.file("a.TXT"));
      // The innermost scope is of the other folder: this one is scanned.
      EXPECT_TRUE(fileExists(dir.file("plate#4_1.frf")));
    }
    std::vector<std::string> visited;
    forEachFolderEntry(dir.path().string(), {"plate#2", "nothing"},
                       [&](const std::string& name) { visited.push_back(name); });
    EXPECT_EQ(visited, (std::vector<std::string>{"PLATE#2_1.FRF"}));
  }
  // Without the scope the folder is scanned again.
  EXPECT_TRUE(fileExists(dir.file("plate#4_1.frf")));
  std::vector<std::string> visited;
  forEachFolderEntry(dir.path().string(), {"PLATE#4"},
                     [&](const std::string& name) { visited.push_back(name); });
  EXPECT_EQ(visited, (std::vector<std::string>{"plate#4_1.FRF"}));
}

TEST(FileLookup, MissingFolderIsNoFile) {
  EXPECT_FALSE(fileExists("/nonexistent-zor-folder/a.frf"));
  EXPECT_EQ(openFile("/nonexistent-zor-folder/a.frf"), nullptr);
}

}  // namespace
}  // namespace zor
