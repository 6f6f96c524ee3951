#pragma once
// The test the analysis works on, as the host hands it over at view start: its files, its
// points and inputs, the response kind of its spectra and the language of every text.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/analysis_ui.h"

namespace zor {

struct HostContext;

struct TestIdentity {
  std::string testPrefix, testName, dataDirectory;
  std::string testPath;   // "<directory>/<prefix><name>#"
  std::string testLabel;  // "<prefix><name>#"
  int testPointCount = 0;
  int inputCount = 1;
  std::vector<int> referencePoints;  // one per input, point numbers from 1
  int responseKind = 2;              // 0 displacement, 1 velocity, 2 acceleration
  int englishUi = 1;
  std::array<std::uint32_t, 6> colors{};

  // The English or the Chinese text, by the language flag.
  const char* text(const char* english, const char* chinese) const {
    return englishUi != 0 ? english : chinese;
  }
  Reporter reporter(AnalysisUi& ui) const { return Reporter{&ui, englishUi}; }
};

// The identity of the host's current test; the point count is parsed from its text.
TestIdentity testIdentityOf(const HostContext& host);

}  // namespace zor
