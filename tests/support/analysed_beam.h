#pragma once
// Fixtures of the animation and MAC tests: a simulated beam (30 points on a simply supported
// beam of 1 m, its structure moving along z with its points) analysed by the runner, so that
// its modal results and structure files lie in its folder.

#include <filesystem>
#include <optional>
#include <string>

#include "core/test_description.h"
#include "support/gui_support.h"

namespace zor::testing {

// "zor simulate beam" and "zor analyze" into folder/name; the test's host context.
inline HostContext analysedBeam(const ScratchDir& folder, const std::string& name = "beam",
                                const std::string& simulation = "") {
  const std::string dir = folder.file(name);
  runZor("simulate beam " + dir + " " + simulation);
  runZor("analyze " + dir + "/beam.ini --profile " + folder.file(name + ".profile.ini"));
  std::string message;
  const std::optional<TestDescription> description =
      readTestDescription(dir + "/beam.ini", message);
  EXPECT_TRUE(description.has_value()) << message;
  return description ? description->host : HostContext{};
}

}  // namespace zor::testing
