#pragma once
// The hook through which the headless runner draws the views' pictures of a finished run. The
// views define it when they are built (views/runner_pictures.cpp), the runner otherwise
// (cli/no_pictures.cpp); the runner only calls it.

#include <cstdio>
#include <string>

namespace zor {

struct AnalysisState;

// Writes the pictures of the views of a finished run into a folder; false after a message
// on log. Only a runner built with the views has one (the option --pictures then exists).
using PictureWriter = bool (*)(const AnalysisState& state, const std::string& folder,
                               std::FILE* log);

// The picture writer linked into the program; none without the views.
PictureWriter linkedPictureWriter();

}  // namespace zor
