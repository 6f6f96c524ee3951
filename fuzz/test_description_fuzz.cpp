// The test description (INI) and the same-position list of its [oma] section.
#include <string>

#include "core/test_description.h"
#include "fuzz/fuzz_support.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::clearScratch();
  fuzz::writeScratchFile("beam.ini", text);
  std::string message;
  readTestDescription(fuzz::scratchFolder() + "/beam.ini", message);
  std::vector<std::pair<std::string, int>> list;
  parseSamePositionList(std::string(text.substr(0, 4096)), list, message);
  return 0;
}
