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
  const auto state = fuzz::oneGroupOfTwoPoints();
  HeadlessUi ui = fuzz::silentUi();
  readHalfSpectra(test, state->groups, state->spectra, state->model, ui);
  return 0;
}
