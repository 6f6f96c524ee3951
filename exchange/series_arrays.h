#pragma once
// A test of the OMA way made from time series held in memory, as the Python module hands them
// over: measurement groups of real series sampled at one rate, each series recording one
// point, the reference sensors recorded in every group. Written as the UFF import writes
// time responses: per series a header ".tsp" and its samples ".sts" (64-bit floats, exact),
// and the groups file; a reference recorded again in a later group carries a number of its
// own at the same position.

#include <functional>
#include <string>
#include <vector>

#include "exchange/frf_arrays.h"

namespace zor {

struct SeriesGroup {
  std::vector<int> points;  // the point (from 1) each series records
  int samples = 0;          // per series
  // Sample n of series s of this group.
  std::function<double(int s, int n)> value;
};

struct SeriesArrays {
  double sampleRate = 0;  // Hz
  std::vector<SeriesGroup> groups;
  std::vector<int> references;  // the reference sensors' points, recorded in every group
  int responseKind = 2;
  std::string name;
};

// Builds the test. Refused (false with error): no group, no reference, a sampling rate that
// is not a positive finite number, a point below 1, a point recorded twice in one group or,
// not being a reference, in two groups, a group without every reference, fewer than 3072
// samples (six blocks of 512) in a group, a sample that is not finite. Samples after a
// group's last whole block of 512 are left out, said in a note.
bool seriesArraysTest(const SeriesArrays& data, ArrayTest& test, std::string& error);

}  // namespace zor
