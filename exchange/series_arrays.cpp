/*
 * Turns measurement groups of time series into the files of a test. One pass checks all groups and
 * records which group first held each point; a second pass, relying on that, orders the series,
 * cuts them to whole blocks, and adds a sample file and a header for each. A reference met again
 * in a later group gets a fresh number there, tied to its point through samePosition. The groups
 * file and the description come last, since they gather what the second pass found.
 */
#include "exchange/series_arrays.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "grouping/reference_groups.h"
#include "input/time_series_file.h"
#include "platform/format.h"

namespace zor {
namespace {

constexpr int blockSamples = 512;
constexpr int minimumBlocks = 6;  // three half-spectrum blocks of 1024 samples

}  // namespace

bool seriesArraysTest(const SeriesArrays& data, ArrayTest& test, std::string& error) {
  test = ArrayTest{};
  if (data.groups.empty() || data.references.empty()) {
    error = "the time series need at least one group and one reference sensor";
    return false;
  }
  if (!(data.sampleRate > 0) || !std::isfinite(data.sampleRate)) {
    error = formatText("the sampling rate %g Hz is not a positive number", data.sampleRate);
    return false;
  }
  if (data.responseKind < 0 || data.responseKind > 2) {
    error = formatText("response kind %d; it must be 0, 1 or 2", data.responseKind);
    return false;
  }
  int pointCount = 0;
  std::map<int, size_t> groupOfPoint;  // point → the group (from 0) that recorded it first
  for (size_t g = 0; g < data.groups.size(); ++g) {
    const SeriesGroup& group = data.groups[g];
    for (size_t s = 0; s < group.points.size(); ++s) {
      const int point = group.points[s];
      if (point < 1) {
        error =
            formatText("group %zu, series %zu: point %d; points count from 1", g + 1, s + 1, point);
        return false;
      }
      if (std::count(group.points.begin(), group.points.end(), point) > 1) {
        error = formatText("group %zu records point %d twice", g + 1, point);
        return false;
      }
      const bool reference =
          std::find(data.references.begin(), data.references.end(), point) != data.references.end();
      // emplace leaves an existing entry alone, so the map keeps the first group of a point. The
      // second pass compares against it to tell a first recording from a repeated one.
      const auto [at, fresh] = groupOfPoint.emplace(point, g);
      if (!fresh && !reference) {
        error = formatText(
            "point %d is recorded in groups %zu and %zu; only the reference sensors are "
            "recorded in several groups",
            point, at->second + 1, g + 1);
        return false;
      }
      pointCount = std::max(pointCount, point);
    }
    for (int reference : data.references)
      if (std::find(group.points.begin(), group.points.end(), reference) == group.points.end()) {
        error = formatText(
            "group %zu does not record the reference sensor at point %d: every "
            "group records the references",
            g + 1, reference);
        return false;
      }
    // Whole blocks count, by integer division: 3071 samples make 5 blocks and are refused, 3072
    // make 6.
    if (group.samples / blockSamples < minimumBlocks) {
      error = formatText(
          "group %zu: %d samples; a time series needs at least %d (%d blocks of 512) for three "
          "half-spectrum blocks",
          g + 1, group.samples, blockSamples * minimumBlocks, minimumBlocks);
      return false;
    }
  }
  // The highest point found sets the count, so points 1, 2 and 4 are refused because 3 is missing.
  for (int point = 1; point <= pointCount; ++point)
    if (groupOfPoint.count(point) == 0) {
      error = formatText("no group records point %d; the points are numbered 1 … %d without gaps",
                         point, pointCount);
      return false;
    }

  const int base = ownNumberBase(pointCount);
  int ownNumbers = 0;
  std::vector<GroupsFileGroup> groupsFile;
  for (size_t g = 0; g < data.groups.size(); ++g) {
    const SeriesGroup& group = data.groups[g];
    const int blocks = group.samples / blockSamples;
    // The references first, in their order, then the points in theirs.
    std::vector<int> order(group.points.size());
    for (size_t s = 0; s < order.size(); ++s) order[s] = static_cast<int>(s);
    // References rank by their place in data.references minus 1000000, which puts them below every
    // point number and makes a negative rank the mark of a reference. With references 5, 2 and
    // points 1, 2, 5 the ranks are 1, -999999 and -1000000, so the order is 5, 2, 1.
    auto rank = [&](int s) {
      const int point = group.points[static_cast<size_t>(s)];
      const auto at = std::find(data.references.begin(), data.references.end(), point);
      return at != data.references.end() ? static_cast<long>(at - data.references.begin()) - 1000000
                                         : static_cast<long>(point);
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    GroupsFileGroup entry;
    for (int s : order) {
      const int point = group.points[static_cast<size_t>(s)];
      const bool reference = rank(s) < 0;
      std::string name = std::to_string(point);
      int samePosition = 0;
      // True just for a reference already recorded in an earlier group, as the checks above refuse
      // other repeats. Its files would otherwise take the same name as the first recording's, so
      // it gets the next number above base.
      if (groupOfPoint.at(point) != g) {
        name = std::to_string(base + ++ownNumbers);
        samePosition = point;
        test.description.samePosition.emplace_back(name, point);
      }
      std::vector<double> samples(static_cast<size_t>(blockSamples) * blocks);
      for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = group.value(s, static_cast<int>(n));
        // Samples are checked while files are being added, so a refusal here can leave test partly
        // filled. Its content counts only when the function returns true.
        if (!std::isfinite(samples[n])) {
          error = formatText("group %zu, series %d (point %d): sample %zu is not a finite number",
                             g + 1, s + 1, point, n + 1);
          return false;
        }
      }
      double divisor = 1;
      test.files.emplace_back(name + ".sts", encodeSamples(samples, 4, divisor));
      // The header is made after the samples are encoded because both calls share divisor; the
      // header takes the value that stands in it after encoding.
      test.files.emplace_back(name + ".tsp",
                              timeSeriesHeaderText(data.sampleRate, 4, blocks, divisor, name, 17));
      entry.names.push_back(name);
      entry.references.push_back(reference ? 1 : 0);
      entry.samePosition.push_back(samePosition);
    }
    // Of 3100 samples, 6 blocks or 3072 are written and 28 are named in the note.
    if (group.samples % blockSamples != 0)
      test.notes.push_back(
          formatText("group %zu: %d samples after the last whole block of 512 are left out", g + 1,
                     group.samples % blockSamples));
    groupsFile.push_back(entry);
  }
  if (data.groups.size() == 1) test.description.samePosition.clear();
  test.files.emplace_back(".grp", groupsFileText(groupsFile));

  TestDescriptionFields& d = test.description;
  d.name = data.name;
  d.points = pointCount;
  d.references = data.references;
  d.responseKind = data.responseKind;
  d.comments.push_back(formatText("sampling rate %.17g Hz, %zu measurement group%s",
                                  data.sampleRate, data.groups.size(),
                                  data.groups.size() == 1 ? "" : "s"));
  return true;
}

}  // namespace zor
