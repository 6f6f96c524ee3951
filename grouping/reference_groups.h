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
#include <string>
#include <vector>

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

// One measurement group of a groups file: point texts with their reference flag and
// same-position point (0 = none).
struct GroupsFileGroup {
  std::vector<std::string> names;
  std::vector<int> references;
  std::vector<int> samePosition;
};

// Number base of the reference sensors of later groups, which carry numbers of their own: the
// smallest power of ten above the point count, so 60 points give 101, 102, …
int ownNumberBase(int points);

// The groups file: G, then per group its point count and one line per point, "text flag"
// with one group and "text flag samePosition" with several.
std::string groupsFileText(const std::vector<GroupsFileGroup>& groups);

}  // namespace zor
