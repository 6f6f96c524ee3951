#pragma once
// The host's configuration file, read: "[section]" headers, "key=value" lines and comment
// lines starting with ";" or "#". The file is read once on construction and never written
// (the window writes it through the host's settings store). Sections and keys match exactly
// (letter case counts); the first of two equal keys counts. A value is the text after the
// first "=" without surrounding white space; a value in double quotes may hold white space,
// ";", "#" and the escapes \" \\ \n \r \t.

#include <map>
#include <string>
#include <utility>

#include "platform/profile.h"

namespace zor {

class IniProfile : public ProfileReader {
 public:
  // Reads path when it exists; a missing or unreadable file is an empty profile.
  explicit IniProfile(const std::string& path);

  std::string readText(const std::string& section, const std::string& key,
                       const std::string& defaultText) const override;

  // false when something was there that could not be read (a folder, a file without
  // permission).
  bool readable() const { return readable_; }

 private:
  void parse(const std::string& content);

  std::map<std::pair<std::string, std::string>, std::string> values_;
  bool readable_ = true;
};

}  // namespace zor
