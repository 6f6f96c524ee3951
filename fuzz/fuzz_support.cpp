#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zor::fuzz {
namespace {

namespace fs = std::filesystem;

void removeScratch() {
  std::error_code ignored;
  fs::remove_all(scratchFolder(), ignored);
}

}  // namespace

std::vector<std::string_view> splitParts(const uint8_t* data, size_t size, size_t maxParts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < maxParts) {
    const size_t at = rest.find(partSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + partSeparator.size());
  }
  parts.push_back(rest);
  return parts;
}

const std::string& scratchFolder() {
  // Never destroyed: the exit handler that removes the folder runs after static destructors.
  static const std::string* folder = [] {
    auto* made = new std::string((fs::temp_directory_path() / "zor-fuzz-XXXXXX").string());
    if (mkdtemp(made->data()) == nullptr) finding("no scratch folder");
    std::atexit(removeScratch);
    return made;
  }();
  return *folder;
}

void clearScratch() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratchFolder(), ignored))
    fs::remove_all(entry.path(), ignored);
}

void writeScratchFile(const std::string& name, std::string_view bytes) {
  std::ofstream(fs::path(scratchFolder()) / name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TestIdentity scratchTest(int points, int inputs) {
  HostContext host;
  host.dataDirectory = scratchFolder();
  host.testName = "beam";
  host.pointCountText = std::to_string(points);
  host.inputCount = inputs;
  for (int j = 1; j <= inputs; ++j) host.referencePoints.push_back(j);
  host.referencePointText = "1";
  return testIdentityOf(host);
}

std::unique_ptr<AnalysisState> oneGroupOfTwoPoints() {
  auto state = std::make_unique<AnalysisState>();
  state->groups.groupCount = 1;
  state->groups.groupedPointCount = 2;
  state->groups.pointNumbers = {"1", "2"};
  state->groups.pointsInGroup[0] = 2;
  state->groups.pointGroup[0] = state->groups.pointGroup[1] = 1;
  state->groups.pointIsReference[0] = 1;
  state->spectra.pointCount = 2;
  return state;
}

}  // namespace zor::fuzz
