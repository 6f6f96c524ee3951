#pragma once
// `zor simulate beam|plate|cantilever OUTDIR [options]`: the simulator's command line.

namespace CLI {
class App;
}

namespace zor {

// Adds the subcommand "simulate beam|plate OUTDIR [options]" to app; when it runs, status
// receives its exit status (0 written, 1 not written, 2 unusable arguments).
void addSimulateCommand(CLI::App& app, int& status);

}  // namespace zor
