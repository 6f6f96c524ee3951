#pragma once
// The command line of `zor`: subcommands analyze, simulate, import uff and export uff.
// Returns the process exit status: 0 success, 1 a stage stopped with a message or an input
// was refused, 2 unusable arguments.

#include "cli/analyze.h"

namespace zor {

int runCommandLine(int argc, char** argv, PictureWriter pictures = nullptr);

}  // namespace zor
