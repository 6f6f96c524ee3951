// The modal summary read back at the view's start, and the band the pipeline proposes around
// its modes. Every mode taken must be usable (above 0 Hz, 0 ≤ ζ < 1) and the band must lie
// inside the spectrum, whatever the frequencies.
#include "core/analysis_state.h"
#include "fuzz/fuzz_support.h"
#include "session/band_choice.h"
#include "session/view_start.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::clearScratch();
  fuzz::writeScratchFile("beam#.mds", std::string_view(reinterpret_cast<const char*>(data), size));
  const TestIdentity test = fuzz::scratchTest(4, 1);
  Modes modes;
  HeadlessUi ui = fuzz::silentUi();
  readModalSummaryModes(test, modes, ui);
  if (modes.modeCount < 0 || modes.modeCount > maxModes) fuzz::finding("mode count");
  if (modes.modeCount == 0) return 0;
  for (int m = 0; m < modes.modeCount; ++m)
    if (!(modes.modeFrequency[m] > 0) || !(modes.modeDamping[m] >= 0) ||
        !(modes.modeDamping[m] < 1))
      fuzz::finding("a mode that is not usable was taken");
  for (const double step : {0.5, 1e-9, 1e6}) {
    const auto [first, end] = bandAroundModes(modes, step, 513);
    if (first < 2 || end > 512) fuzz::finding("band outside the spectrum");
  }
  return 0;
}
