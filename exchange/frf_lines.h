#pragma once
// FRFs of any evenly spaced lines placed on the engine's lines: L = 512·k + 1 lines from 0 Hz
// (k a power of two up to 64) with the data's frequency step, the data's lines where they
// fall and zeros around them. The UFF import, the CSV import and the Python module's arrays
// place their FRFs with these.

#include <string>
#include <vector>

namespace zor {

inline constexpr int maxFrfLines = 32769;  // 512·64 + 1: a block of 65536 samples

// Evenly spaced lines: the first frequency, the step and the count.
struct FrequencyGrid {
  double first = 0, step = 0;
  int count = 0;
  bool operator==(const FrequencyGrid&) const = default;
};

// The data's lines on the engine's lines: the first and the last (from 0 Hz) and how many the
// FRF files hold.
struct EngineLines {
  long long first = 0, last = 0;
  int count = 513;
};

// The grid of frequencies given one by one: they must lie on one step (within 1e-6 of it).
// false with error, which names the data as `what`.
bool gridOfFrequencies(const std::vector<double>& frequencies, const std::string& what,
                       FrequencyGrid& grid, std::string& error);

// Where grid's lines fall on the engine's lines. Refused (false with error naming `what`): a
// step that is not a positive number, a first line below 0 Hz or off the step from 0 Hz
// (which would need resampling), lines beyond the largest FRF file, a maximum frequency that
// is not finite.
bool placeOnEngineLines(const FrequencyGrid& grid, const std::string& what, EngineLines& lines,
                        std::string& error);

// When the data do not fill the lines written: what they hold and what is written (for the
// test description's comment), else empty.
std::string paddingText(const FrequencyGrid& grid, const EngineLines& lines);
// The band of the data, "LO:HI" in Hz, for a note that says to analyse within it.
std::string dataBandText(const FrequencyGrid& grid);

}  // namespace zor
