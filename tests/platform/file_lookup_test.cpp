#include "platform/file_lookup.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(FileLookup, MissingFolderIsNoFile) {
  EXPECT_FALSE(fileExists("/nonexistent-zor-folder/a.frf"));
  EXPECT_EQ(openFile("/nonexistent-zor-folder/a.frf"), nullptr);
}

}  // namespace
}  // namespace zor
