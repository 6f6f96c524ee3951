// The structure file, the coordinate and constraint files of two components, and the result
// set made from a fixed summary of 12 points and 3 modes. Parts: .xyz, 1.xyz, 1.cnt, 2.xyz,
// 2.cnt. No result file may hold a number that is not finite.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "analysis/result_files.h"
#include "fuzz/fuzz_support.h"

using namespace zor;

namespace {

constexpr int summaryPoints = 12;

std::string fixedSummary() {
  std::string bytes;
  auto append = [&bytes](auto value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof value);
  };
  const double frequencies[] = {10, 25, 40};
  append(std::int32_t{3});
  append(std::int32_t{2});
  for (double f : frequencies) {
    append(f);
    append(0.02);
  }
  for (int t = 0; t < summaryPoints; ++t)
    for (int m = 0; m < 3; ++m) {
      append(0.5 + 0.1 * t * (m + 1));
      append(30.0 * t - 60.0 * m);
    }
  return bytes;
}

bool holdsNonFinite(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* word : {"inf", "nan", "INF", "NAN"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string summary = fixedSummary();
  const auto parts = fuzz::splitParts(data, size, 5);
  fuzz::clearScratch();
  fuzz::writeScratchFile("beam#.mds", summary);
  const char* names[] = {"beam#.xyz", "beam#1.xyz", "beam#1.cnt", "beam#2.xyz", "beam#2.cnt"};
  for (size_t part = 0; part < parts.size(); ++part)
    fuzz::writeScratchFile(names[part], parts[part]);
  const TestIdentity test = fuzz::scratchTest(summaryPoints, 1);
  HeadlessUi ui = fuzz::silentUi();
  writeShapeFiles(test, ui);
  for (const char* written : {"beam#.mdp", "beam#.gmk", "ZOR/beam#.mdp", "ZOR/beam#.gmk"})
    if (holdsNonFinite(fuzz::scratchFolder() + "/" + written))
      fuzz::finding("a result file holds a number that is not finite");
  return 0;
}
