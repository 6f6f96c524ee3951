#pragma once
// The measurement groups of an OMA test: the groups file "<testPath>.grp", and the grouping
// form that fills it when the test has none.
//
// Groups file: G, then per group its point count n and n lines "text flag" (G = 1) or
// "text flag samePosition" (G > 1), items separated by white space.

#include "core/load.h"
#include "core/measurement_groups.h"
#include "core/test_identity.h"
#include "grouping/grouping_table.h"

namespace zor {

// Reads the groups file, or runs the grouping dialog when there is none (no dialog counts as
// cancelled), checks that every measured point has a place and writes the file. loaded: a
// grouping is there (read, or accepted and checked); absent: the form was cancelled, or the
// several-group grouping left points out; refused: the groups file is damaged or exceeds the
// capacities (message shown).
Load loadReferenceGroups(const TestIdentity& test, MeasurementGroups& groups,
                         GroupingDialog* dialog, AnalysisUi& ui);

// Writes the groups file from the grouping members (replacing it only once it is complete)
// and sets pointsInGroup.
void writeReferenceGroups(const TestIdentity& test, MeasurementGroups& groups, AnalysisUi& ui);

}  // namespace zor
