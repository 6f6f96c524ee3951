#include "platform/ini_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace zor {
namespace {

TEST(IniProfile, ReadsSectionsKeysAndQuotedValues) {
  testing::ScratchDir dir;
  const std::string path = dir.file("zorhost.ini");
  std::ofstream(path) << "\xEF\xBB\xBF; host settings\r\n"
                         "[General]\r\n"
                         "language = 1\r\n"
                         "\r\n"
                         "[settings]\r\n"
                         "# analysis\r\n"
                         "maxdamping = 0.2   \r\n"
                         "maxdamping = 0.3\r\n"
                         "note=\" padded; with \\\"quotes\\\" \"\r\n"
                         "[window]\r\n"
                         "geometry=\"@ByteArray(abc)\"\r\n";
  const IniProfile profile(path);
  EXPECT_TRUE(profile.readable());
  EXPECT_EQ(profile.readText("General", "language", ""), "1");
  EXPECT_EQ(profile.readText("settings", "maxdamping", "0.1"), "0.2");  // the first counts
  EXPECT_EQ(profile.readText("settings", "scathold", "0.9"), "0.9");
  EXPECT_EQ(profile.readText("settings", "note", ""), " padded; with \"quotes\" ");
  EXPECT_EQ(profile.readText("window", "geometry", ""), "@ByteArray(abc)");
  EXPECT_EQ(profile.readText("Settings", "maxdamping", "none"), "none");  // case counts
}

TEST(IniProfile, MissingOrUnreadableIsEmptyAndLeftAlone) {
  testing::ScratchDir dir;
  const IniProfile missing(dir.file("config/zor/zorhost.ini"));
  EXPECT_TRUE(missing.readable());
  EXPECT_EQ(missing.readText("settings", "maxdamping", "0.1"), "0.1");
  EXPECT_FALSE(std::filesystem::exists(dir.file("config")));

  const std::string folder = dir.file("folder.ini");
  std::filesystem::create_directory(folder);
  const IniProfile notAFile(folder);
  EXPECT_FALSE(notAFile.readable());
  EXPECT_EQ(notAFile.readText("settings", "maxdamping", "0.1"), "0.1");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace zor
