// The FRF set reader. The first part is "points inputs" (1 … 3 and 1 … 2), the others are
// the FRF files in the order they are read: for each input, each point.
#include <cstdio>
#include <memory>

#include "core/analysis_state.h"
#include "fuzz/fuzz_support.h"
#include "input/frf_file.h"
#include "platform/format.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::splitParts(data, size, 7);
  int points = 1, inputs = 1;
  std::sscanf(std::string(parts[0].substr(0, 32)).c_str(), "%d %d", &points, &inputs);
  if (points < 1 || points > 3 || inputs < 1 || inputs > 2) return 0;
  fuzz::clearScratch();
  const TestIdentity test = fuzz::scratchTest(points, inputs);
  size_t part = 1;
  for (int j = 1; j <= inputs; ++j)
    for (int p = 1; p <= points && part < parts.size(); ++p, ++part)
      fuzz::writeScratchFile(
          inputs == 1 ? formatText("beam#%d.frf", p) : formatText("beam#%d_%d.frf", p, j),
          parts[part]);
  auto state = std::make_unique<AnalysisState>();
  HeadlessUi ui = fuzz::silentUi();
  readFrfSet(test, state->spectra, state->model, ui);
  return 0;
}
