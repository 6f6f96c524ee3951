#pragma once
// The closing texts of the control panel's commands where the stages themselves end without
// one: the automatic analysis that STOP, a failure or an empty list ends before the
// optimization, and the screening after new parameters. Each says how the command ended, in
// the test's language, as "caption\ndetail" like the stages' progress texts.

#include <string>

namespace zor {

struct AnalysisState;
struct StageStatus;

// After the automatic analysis's search, when no optimization follows: stopped by the user
// (stopped), failed (search), or no mode found (an empty band is named as the cause). Empty
// when the optimization follows.
std::string searchEnding(const AnalysisState& state, const StageStatus& search, bool stopped);
// After the screening of the list with the parameters just set.
std::string screeningEnding(const AnalysisState& state, int modesBefore);

}  // namespace zor
