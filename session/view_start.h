#pragma once
// What the analysis view does when it starts, apart from window work: it takes the test's
// identity from the host, completes a result set that a killed writer left (see
// analysis/result_files.h), reads the mode list of an earlier analysis from the modal summary,
// probes whether FRF files exist to choose the way, leaves in the run flags what the control
// panel starts with (the way, whether the Classical way and the optimization are available)
// and allocates the participation and MIMO coefficient matrices. The window then starts its
// one-second timer; the runner calls the pipeline itself.

#include <string>

#include "core/analysis_state.h"
#include "core/host_context.h"
#include "core/stage_status.h"

namespace zor {

// Runs the view start on view. Fails (after the message) only when the participation or
// coefficient matrices cannot be allocated; a missing or unusable summary and a missing FRF
// set are normal starts (see readModalSummaryModes and the way probe). The settings are not
// touched: the caller loads them from the profile.
StageStatus startView(const HostContext& host, AnalysisState& state, AnalysisUi& ui);

// Reads the mode list of the modal summary testPath + ".mds": a 32-bit count (a negative
// count stands for its magnitude), a 32-bit kind code (read and not used), then per mode a
// double frequency (Hz) and a double damping ratio, all little-endian. At most maxModes
// modes are taken (the shared summary reader, mode table only). Sets modeCount, modeFrequency
// and modeDamping; a summary that is no regular file, is shorter than its count says, or
// holds a frequency that is not finite and above 0 Hz or a damping ratio outside 0 ≤ ζ < 1,
// leaves the list empty and shows a message naming the file. false when there is no such file (the list is then empty too).
bool readModalSummaryModes(const TestIdentity& test, Modes& modes, AnalysisUi& ui);

// The first FRF file of the test: testPath + "1.frf" with one input, testPath + "1_1.frf"
// with several.
std::string frfProbeName(const TestIdentity& test);

}  // namespace zor
