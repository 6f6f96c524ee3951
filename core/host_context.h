#pragma once
// What the module takes from its host: the test's identity, language and colours. The host
// owns one instance for the life of the module's windows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zor {

class ModuleTemplate;  // registered by the module's entry; opaque to the engine

struct HostContext {
  int englishUi = 1;  // nonzero: English texts and menu
  ModuleTemplate* moduleTemplate = nullptr;
  std::array<std::uint32_t, 9> colors{};  // 0x00BBGGRR
  std::string testPrefix;
  std::string testName;
  std::string dataDirectory;  // without a trailing separator
  int responseKind = 2;       // 0 displacement, 1 velocity, 2 acceleration
  std::string pointCountText;
  std::string referencePointText;
  std::vector<int> referencePoints;  // one per input, point numbers from 1
  int inputCount = 1;
};

// testPath = "<directory>/<prefix><name>#", the stem of every file of the test.
std::string makeTestPath(const std::string& directory, const std::string& prefix,
                         const std::string& name);
// testLabel = "<prefix><name>#".
std::string makeTestLabel(const std::string& prefix, const std::string& name);

}  // namespace zor
