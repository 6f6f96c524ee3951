#pragma once
// The time series of a simulated OMA test: the structure under white-noise forces, recorded
// group by group as ".tsp" headers and ".sts" samples.

#include <filesystem>
#include <string>
#include <vector>

#include "simulation/simulate.h"

namespace zor {

// Writes the ".tsp" and ".sts" files of every series of every group of plan, the files of
// each group stamped 20 s after those of the group before (the last group now), and appends
// one record per series, in the order written. stem is the test's path up to and including
// "#". false with a message when a file cannot be written.
bool writeSimulatedTimeSeries(const SimulationPlan& plan, const std::filesystem::path& stem,
                              std::vector<SimulatedRecord>& records, std::string& error);

// The peak amplitude density of each band mode's own response at point (from 0) under the
// plan's forces, over the half-spectrum lines: √ of the one-sided PSD Σ_f |H_r(p, f)|²·S_u,
// S_u = (2/fs)·sinc²(f/fs) the density of unit white noise held over each sample.
std::vector<double> seriesModePeaks(const SimulationPlan& plan, int point);

}  // namespace zor
