#pragma once
// The host's profile: texts under a section and key (an INI file here).

#include <string>

namespace zor {

// What reading needs: the runner and the UFF export only read the settings.
class ProfileReader {
 public:
  virtual ~ProfileReader() = default;
  // The stored text, or defaultText when the key is absent.
  virtual std::string readText(const std::string& section, const std::string& key,
                               const std::string& defaultText) const = 0;
};

class Profile : public ProfileReader {
 public:
  virtual void writeText(const std::string& section, const std::string& key,
                         const std::string& text) = 0;
};

}  // namespace zor
