#pragma once
// Option values shared by the runner's commands.

#include <string>

namespace zor {

// A response kind given as 0, 1, 2, displacement, velocity or acceleration; false for any
// other text.
inline bool parseResponseKind(const std::string& text, int& kind) {
  static const char* const names[] = {"displacement", "velocity", "acceleration"};
  for (int k = 0; k < 3; ++k) {
    if (text == std::to_string(k) || text == names[k]) {
      kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace zor
