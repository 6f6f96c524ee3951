#pragma once
// The pipeline that turns the test's files into a ready analysis state: the data of the
// current way (the FRF set, or the groups and the half spectra, computed from the time
// series when they do not exist yet), the mode indicator, the MIMO coefficient model with
// several inputs and, when a mode list exists, its shapes and initial errors. It ends by
// asking the user to choose the analysis band.

#include "core/analysis_state.h"
#include "core/stage_status.h"
#include "grouping/grouping_table.h"
#include "input/frf_file.h"

namespace zor {

// Done: the final prompt was shown and resultsReady is 1. Failed: a stage stopped, with its message
// shown; the data must not be used.
StageStatus runPipeline(AnalysisState& state, GroupingDialog* grouping, AnalysisUi& ui);

// The Classical way's pipeline on FRFs held in memory instead of the test's files (the way
// becomes Classical): the same state as runPipeline leaves for files holding the same values.
StageStatus runPipelineOnFrfs(AnalysisState& state, const FrfSetValues& values, AnalysisUi& ui);

}  // namespace zor
