// The groups file of a test of 6 points; the first byte chooses one input or two.
#include <memory>

#include "core/analysis_state.h"
#include "fuzz/fuzz_support.h"
#include "grouping/reference_groups.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::clearScratch();
  fuzz::writeScratchFile("beam#.grp",
                         std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const TestIdentity test = fuzz::scratchTest(6, data[0] % 2 + 1);
  auto groups = std::make_unique<MeasurementGroups>();
  HeadlessUi ui = fuzz::silentUi();
  loadReferenceGroups(test, *groups, nullptr, ui);
  if (groups->groupedPointCount < 0 ||
      groups->groupedPointCount != static_cast<int>(groups->pointNumbers.size()))
    fuzz::finding("grouped points and their names disagree");
  return 0;
}
