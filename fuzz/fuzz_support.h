#pragma once
// What the fuzz targets share. An input that stands for several files holds them one after
// the other, separated by the line partSeparator (make_corpus.sh joins the seed files so);
// the targets write them into a scratch folder of the process, removed when it exits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "core/test_identity.h"
#include "platform/headless_ui.h"

namespace zor::fuzz {

inline constexpr std::string_view partSeparator = "\n--zor-next-file--\n";

// The input's parts, at most maxParts (the last one takes the rest).
std::vector<std::string_view> splitParts(const uint8_t* data, size_t size, size_t maxParts);

// The scratch folder: made on first use, emptied by clearScratch, removed at exit.
const std::string& scratchFolder();
void clearScratch();

// Writes bytes as the scratch folder's file `name`.
void writeScratchFile(const std::string& name, std::string_view bytes);

// A test "beam" in the scratch folder with these points and inputs (references 1, 2, …).
TestIdentity scratchTest(int points, int inputs);

// A UI that shows nothing and answers No.
inline HeadlessUi silentUi() { return HeadlessUi(nullptr); }

// An OMA state of two points "1" and "2" in one group, point 1 the reference.
std::unique_ptr<AnalysisState> oneGroupOfTwoPoints();

// A property of the reader does not hold: a finding, as a crash would be.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "zor fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace zor::fuzz
