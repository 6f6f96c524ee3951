// The half-spectrum files of two points, one input. Parts: 1.hsp, 2.hsp.
#include <memory>

#include "core/analysis_state.h"
#include "fuzz/fuzz_support.h"
#include "input/half_spectra.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::splitParts(data, size, 2);
  fuzz::clearScratch();
  fuzz::writeScratchFile("beam#1.hsp", parts[0]);
  if (parts.size() > 1) fuzz::writeScratchFile("beam#2.hsp", parts[1]);
  const TestIdentity test = fuzz::scratchTest(2, 1);
  auto state = std::make_unique<AnalysisState>();
  state->groups.groupCount = 1;
  state->groups.groupedPointCount = 2;
  state->groups.pointNumbers = {"1", "2"};
  state->groups.pointsInGroup[0] = 2;
  state->groups.pointGroup[0] = state->groups.pointGroup[1] = 1;
  state->groups.pointIsReference[0] = 1;
  state->spectra.pointCount = 2;
  HeadlessUi ui = fuzz::silentUi();
  readHalfSpectra(test, state->groups, state->spectra, state->model, ui);
  return 0;
}
