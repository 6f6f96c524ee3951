#include "input/time_series_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_lookup.h"
#include "support/test_support.h"
#include "vexal/vexal.h"

namespace zor {
namespace {

// A series as the simulator and the importer write it reads back, in every sample layout:
// the header's fields, and the samples to the resolution of the layout.
TEST(TimeSeriesFile, WrittenSeriesReadsBackInEveryLayout) {
  testing::ScratchDir dir;
  std::vector<double> values(1024);
  for (size_t k = 0; k < values.size(); ++k) values[k] = 3.5 * std::sin(0.37 * k) + 0.01 * k;
  double peak = 0;
  for (const double value : values) peak = std::max(peak, std::fabs(value));
  const struct {
    int code;
    double tolerance;  // of a sample, as a fraction of the peak
  } layouts[] = {{1, 1.0 / 32000}, {2, 1e-9}, {3, 1e-7}, {4, 0}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.code);
    double divisor = 0;
    const std::string bytes = encodeSamples(values, layout.code, divisor);
    const std::string path = dir.file("beam#7.tsp");
    std::ofstream(path, std::ios::binary)
        << timeSeriesHeaderText(2048, layout.code, 2, divisor, "7");

    SeriesHeader header;
    FilePtr file = openFile(path);
    ASSERT_TRUE(file);
    const char* problem = readTimeSeriesHeader(file.get(), TestIdentity(), header);
    ASSERT_EQ(problem, nullptr) << problem;
    EXPECT_EQ(header.sampleRate, 2048.0);
    EXPECT_EQ(header.dataType, layout.code);
    EXPECT_EQ(header.sampleCount(), 1024);
    EXPECT_EQ(header.divisor1 * header.divisor2, divisor);

    int size = 0;
    sampleSize(layout.code, &size);
    ASSERT_EQ(bytes.size(), values.size() * static_cast<size_t>(size));
    std::vector<double> read(values.size());
    int scratchA = 0, scratchB = 0;
    convertSamples(layout.code, read.data(), bytes.data(), static_cast<int>(read.size()), 1,
                   &scratchA, &scratchB);
    for (size_t k = 0; k < values.size(); ++k)
      ASSERT_LE(std::fabs(read[k] / header.divisor1 / header.divisor2 - values[k]),
                layout.tolerance * peak)
          << k;
  }
}

TEST(TimeSeriesFile, UnusableHeadersAreNamed) {
  testing::ScratchDir dir;
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {{"2048,3,2\n", "is not \"fs,type,blocks,x,x,divisor,x,divisor\""},
               {"0,3,2,0,0,1,0,1,\"7\"\n", "has no positive sampling rate"},
               {"2048,9,2,0,0,1,0,1,\"7\"\n", "names an unknown sample type"},
               {"2048,3,0,0,0,1,0,1,\"7\"\n", "has an unusable block count"},
               {"2048,3,2,0,0,1,0,0,\"7\"\n", "has a zero scale divisor"}};
  for (const auto& c : cases) {
    const std::string path = dir.file("bad.tsp");
    std::ofstream(path, std::ios::binary) << c.text;
    SeriesHeader header;
    FilePtr file = openFile(path);
    ASSERT_TRUE(file);
    const char* problem = readTimeSeriesHeader(file.get(), TestIdentity(), header);
    EXPECT_STREQ(problem, c.problem) << c.text;
  }
}

}  // namespace
}  // namespace zor
