// Constraint expressions over 13 point values.
#include <cmath>
#include <string_view>

#include "analysis/animation_file.h"
#include "fuzz/fuzz_support.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const double values[13] = {1, -2, 3.5, 0, 1e-3, 7, 8, -9, 10, 11, 12, 13, 0.25};
  const ConstraintValue result =
      evaluateConstraint(std::string_view(reinterpret_cast<const char*>(data), size), values, 13);
  if (result.status == ConstraintStatus::ok && std::isnan(result.value))
    fuzz::finding("a constraint that parses evaluates to NaN");
  return 0;
}
