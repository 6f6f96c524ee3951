#pragma once
// `zor import uff FILE... OUTDIR` and `zor export uff TEST.ini OUT.uff`: the command lines of
// the universal-file exchange.

namespace CLI {
class App;
}

namespace zor {

// Adds "import uff FILE... OUTDIR [options]"; status receives 0, 1 (refused input) or 2.
void addImportCommand(CLI::App& app, int& status);

// Adds "export uff TEST.ini OUT.uff"; status receives 0, 1 (refused input) or 2.
void addExportCommand(CLI::App& app, int& status);

}  // namespace zor
