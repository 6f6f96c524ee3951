// The host's profile over QSettings, and the runner reading the same file.

#include "host/settings_profile.h"

#include <fstream>

#include "support/gui_support.h"
#include "platform/ini_profile.h"

namespace zor {
namespace {

// Checks that the GUI host's settings class and the runner's own INI reader agree on one file
// format, in both directions. Values written through the host are read back by the runner as the
// same text, then a hand-written file is read through the host.
class SettingsProfileTest : public testing::GuiTest {
 protected:
  testing::ScratchDir folder;
};

TEST_F(SettingsProfileTest, TheHostAndTheRunnerReadEachOthersSettings) {
  const std::string path = folder.file("zorhost.ini");
  {
    SettingsProfile host(QString::fromStdString(path));
    // The file does not exist yet, so the fallback comes back with its spelling untouched.
    EXPECT_EQ(host.readText("settings", "EnergyHold", "1.e4"), "1.e4");
    host.writeText("settings", "maxdamping", "0.100000");
    host.writeText("settings", "EnergyHold", "1.000000e+04");
    host.writeText("settings", "scathold", "0,9");
    EXPECT_EQ(host.flush(), QSettings::NoError);
  }
  IniProfile runner(path);
  EXPECT_EQ(runner.readText("settings", "maxdamping", ""), "0.100000");
  EXPECT_EQ(runner.readText("settings", "EnergyHold", ""), "1.000000e+04");
  EXPECT_EQ(runner.readText("settings", "scathold", ""), "0,9");

  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // host opens it.
  std::ofstream(folder.file("written.ini")) << "[settings]\nmifThreshHold=0.85\nEnergyHold=1.e4\n"
                                               "scathold=0,5\n";
  SettingsProfile host(QString::fromStdString(folder.file("written.ini")));
  EXPECT_EQ(host.readText("settings", "mifThreshHold", ""), "0.85");
  EXPECT_EQ(host.readText("settings", "EnergyHold", ""), "1.e4");
  // A value with a comma is still one text.
  EXPECT_EQ(host.readText("settings", "scathold", ""), "0,5");
  // This key is absent from the second file, so the fallback is returned.
  EXPECT_EQ(host.readText("settings", "maxdamping", "0.1"), "0.1");
}

}  // namespace
}  // namespace zor
