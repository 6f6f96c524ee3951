// The time-series headers and data files, and the half spectra computed from them: one
// group of two points, point 1 its reference. Parts: 1.tsp, 1.sts, 2.tsp, 2.sts.
#include <memory>

#include "core/analysis_state.h"
#include "fuzz/fuzz_support.h"
#include "input/half_spectra.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::splitParts(data, size, 4);
  fuzz::clearScratch();
  const char* names[] = {"beam#1.tsp", "beam#1.sts", "beam#2.tsp", "beam#2.sts"};
  for (size_t part = 0; part < parts.size(); ++part)
    fuzz::writeScratchFile(names[part], parts[part]);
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
  computeHalfSpectra(test, state->groups, state->spectra, state->model, ui);
  return 0;
}
