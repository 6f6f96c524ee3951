#pragma once
// `zor analyze TEST.ini`: does headlessly what a user does in the window. View start, the
// pipeline of the way, the band, "Auto analysis" (or the optimization alone), the
// optimization loop and the result files. Progress goes to standard error as one updating
// line; the mode list goes to standard output as the control panel shows it, or as JSON.

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/picture_writer.h"

namespace CLI {
class App;
}

namespace zor {

// The version of the layout of --json's output (docs/json-schema.json): raised when a field
// changes its meaning or goes; new fields keep it.
inline constexpr int jsonSchemaVersion = 1;

struct AnalyzeOptions {
  std::string testFile;
  std::optional<int> omaWay;                      // default: the way view start chooses
  std::optional<std::pair<double, double>> band;  // Hz
  bool optimizeOnly = false;                      // start from the summary's mode list
  bool json = false;
  bool permitInteraction = false;  // ask the loop's questions on the terminal
  bool timings = false;
  int threads = 0;  // 0: one per core
  // Settings for this run only: profile key and value (the table's options).
  std::vector<std::pair<std::string, double>> settingOverrides;
  std::optional<std::vector<std::pair<std::string, int>>> samePosition;
  std::string profilePath;     // empty: the host's configuration file
  std::string truthFile;       // a simulated test's truth.json to compare
  std::string picturesFolder;  // where the views' pictures go; empty: none
  std::string macAgainst;      // another test's description: MAC of its summary's shapes
};

// Exit status: 0 success, 1 a stage stopped with a message (or a picture could not be
// written), 2 unusable arguments. The pictures are written after the run, also when no mode
// was found, by pictures (which a picturesFolder needs).
int analyzeTest(const AnalyzeOptions& options, std::FILE* out, std::FILE* log,
                PictureWriter pictures = nullptr);

// The host's configuration file, which holds the analysis settings:
// $XDG_CONFIG_HOME/zor/zorhost.ini, or ~/.config/zor/zorhost.ini.
std::string defaultProfilePath();

// `zor settings [--keys]`: the settings table (key, default, limits, whether the dialog shows
// it, the analyze option that overrides it), or only its keys.
void addSettingsCommand(CLI::App& app, int& status);

// The analyze subcommand; with a picture writer it has --pictures DIR.
void addAnalyzeCommand(CLI::App& app, int& status, PictureWriter pictures = nullptr);

}  // namespace zor
