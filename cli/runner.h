#pragma once
// The command line of `zor`: subcommands analyze, simulate, import uff and export uff.
// Returns the process exit status: 0 success, 1 a stage stopped with a message or an input
// was refused, 2 unusable arguments.

#include "cli/analyze.h"

namespace zor {

int runCommandLine(int argc, char** argv, PictureWriter pictures = nullptr);

// The picture writer linked into the program: the views' (views/runner_pictures.cpp) when
// they are built, else none (cli/no_pictures.cpp).
PictureWriter linkedPictureWriter();

}  // namespace zor
