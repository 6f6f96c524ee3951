#include "core/host_context.h"

#include "core/test_identity.h"
#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {

std::string makeTestPath(const std::string& directory, const std::string& prefix,
                         const std::string& name) {
  return formatText("%s/%s%s#", directory.c_str(), prefix.c_str(), name.c_str());
}

std::string makeTestLabel(const std::string& prefix, const std::string& name) {
  return formatText("%s%s#", prefix.c_str(), name.c_str());
}

TestIdentity testIdentityOf(const HostContext& host) {
  TestIdentity test;
  test.testPrefix = host.testPrefix;
  test.testName = host.testName;
  test.dataDirectory = host.dataDirectory;
  test.testPath = makeTestPath(host.dataDirectory, host.testPrefix, host.testName);
  test.testLabel = makeTestLabel(host.testPrefix, host.testName);
  test.testPointCount = integerPrefixValue(host.pointCountText);
  test.inputCount = host.inputCount;
  test.referencePoints = host.referencePoints;
  test.responseKind = host.responseKind;
  test.englishUi = host.englishUi;
  for (size_t i = 0; i < test.colors.size(); ++i) test.colors[i] = host.colors[i];
  return test;
}

}  // namespace zor
