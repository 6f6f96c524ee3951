#include "platform/ini_profile.h"

#include <filesystem>

#include "platform/regular_file.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

constexpr const char* whiteSpace = " \t\r\n\f\v";

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(whiteSpace);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(whiteSpace);
  return text.substr(first, last - first + 1);
}

// The value as stored: a quoted text loses its quotes and escapes (anything after the
// closing quote is ignored); any other text is taken as it stands.
std::string decodeValue(const std::string& raw) {
  if (raw.empty() || raw.front() != '"') return raw;
  std::string value;
  for (size_t at = 1; at < raw.size(); ++at) {
    const char c = raw[at];
    if (c == '"') return value;
    if (c == '\\' && at + 1 < raw.size()) {
      const char escaped = raw[++at];
      switch (escaped) {
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        default:
          value += escaped;
          break;
      }
      continue;
    }
    value += c;
  }
  return value;  // no closing quote: take the rest
}

}  // namespace

IniProfile::IniProfile(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error) && !error) return;
  readable_ = false;
  if (!fs::is_regular_file(path, error)) return;
  std::string content;
  if (!readRegularFile(path, content)) return;
  readable_ = true;
  parse(content);
}

void IniProfile::parse(const std::string& content) {
  std::string text = content;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    const size_t close = line.find(']');
    if (!line.empty() && line.front() == '[' && close != std::string::npos) {
      section = trim(line.substr(1, close - 1));
    } else if (!line.empty() && line.front() != ';' && line.front() != '#' &&
               line.find('=') != std::string::npos) {
      const size_t equals = line.find('=');
      values_.emplace(std::make_pair(section, trim(line.substr(0, equals))),
                      decodeValue(trim(line.substr(equals + 1))));
    }
  }
}

std::string IniProfile::readText(const std::string& section, const std::string& key,
                                 const std::string& defaultText) const {
  const auto found = values_.find({section, key});
  return found == values_.end() ? defaultText : found->second;
}

}  // namespace zor
