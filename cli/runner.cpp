#include "cli/runner.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/analyze.h"
#include "cli/simulate_command.h"
#include "cli/uff_commands.h"
#include "platform/format.h"

namespace zor {

int runCommandLine(int argc, char** argv, PictureWriter pictures) {
  CLI::App app{"zor: automatic modal analysis, headless"};
  app.set_version_flag("--version", std::string("zor ") + ZOR_VERSION);
  app.require_subcommand(0, 1);
  int status = 0;
  addAnalyzeCommand(app, status, pictures);
  addSettingsCommand(app, status);
  addSimulateCommand(app, status);
  addImportCommand(app, status);
  addExportCommand(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    // Whatever a command's libraries throw ends it with a message, never an abort.
    std::fputs("zor: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "zor: %s\n", utf8Text(failure.what()).c_str());
    return 1;
  } catch (...) {
    std::fputs("zor: the command failed with an unknown error\n", stderr);
    return 1;
  }
  if (app.get_subcommands().empty()) {
    std::fputs(app.help().c_str(), stdout);
  }
  return status;
}

}  // namespace zor
