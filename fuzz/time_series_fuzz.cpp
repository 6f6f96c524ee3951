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
  const auto state = fuzz::oneGroupOfTwoPoints();
  HeadlessUi ui = fuzz::silentUi();
  computeHalfSpectra(test, state->groups, state->spectra, state->model, ui);
  return 0;
}
