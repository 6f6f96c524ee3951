#include "platform/ini_profile.h"

#include <filesystem>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/file_lookup.h"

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

bool needsQuotes(const std::string& value) {
  if (value.empty()) return false;
  if (value != trim(value)) return true;
  return value.front() == '"' || value.find_first_of(";#\\\n\r\t") != std::string::npos;
}

std::string encodeValue(const std::string& value) {
  if (!needsQuotes(value)) return value;
  std::string encoded = "\"";
  for (const char c : value) {
    switch (c) {
      case '"':
        encoded += "\\\"";
        break;
      case '\\':
        encoded += "\\\\";
        break;
      case '\n':
        encoded += "\\n";
        break;
      case '\r':
        encoded += "\\r";
        break;
      case '\t':
        encoded += "\\t";
        break;
      default:
        encoded += c;
        break;
    }
  }
  return encoded + "\"";
}

std::string entryText(const std::string& key, const std::string& value) {
  return key + "=" + encodeValue(value);
}

}  // namespace

IniProfile::IniProfile(std::string path) : path_(std::move(path)) {
  std::error_code error;
  if (!fs::exists(path_, error) && !error) return;
  // Anything there that cannot be read whole (a folder, a file without permission) is
  // left alone: writing would destroy it.
  readable_ = false;
  if (!fs::is_regular_file(path_, error)) return;
  std::string content;
  if (!readRegularFile(path_, content)) return;
  readable_ = true;
  parse(content);
}

IniProfile::~IniProfile() {
  if (changed_) flush();
}

void IniProfile::parse(const std::string& content) {
  std::string text = content;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    byteOrderMark_ = true;
    text.erase(0, 3);
  }
  const size_t firstBreak = text.find('\n');
  crlf_ = firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';

  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    start = end + 1;

    const std::string content = trim(line.text);
    const size_t close = content.find(']');
    if (!content.empty() && content.front() == '[' && close != std::string::npos) {
      section = trim(content.substr(1, close - 1));
      line.kind = Line::sectionHeader;
    } else if (!content.empty() && content.front() != ';' && content.front() != '#' &&
               content.find('=') != std::string::npos) {
      const size_t equals = content.find('=');
      line.kind = Line::entry;
      line.key = trim(content.substr(0, equals));
      line.value = decodeValue(trim(content.substr(equals + 1)));
    }
    line.section = section;
    lines_.push_back(std::move(line));
  }
}

int IniProfile::findEntry(const std::string& section, const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Line::entry && line.section == section && line.key == key)
      return static_cast<int>(i);
  }
  return -1;
}

std::string IniProfile::readText(const std::string& section, const std::string& key,
                                 const std::string& defaultText) const {
  const int found = findEntry(section, key);
  return found < 0 ? defaultText : lines_[found].value;
}

void IniProfile::writeText(const std::string& section, const std::string& key,
                           const std::string& text) {
  const int found = findEntry(section, key);
  if (found >= 0) {
    Line& line = lines_[found];
    if (line.value == text) return;
    line.value = text;
    line.text = entryText(key, text);
    changed_ = true;
    return;
  }

  Line line;
  line.kind = Line::entry;
  line.section = section;
  line.key = key;
  line.value = text;
  line.text = entryText(key, text);
  changed_ = true;

  // After the last entry of the section's first block, or right after its header.
  int insertAt = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& existing = lines_[i];
    if (existing.kind == Line::sectionHeader) {
      if (insertAt >= 0) break;  // the first block of the section has ended
      if (existing.section == section) insertAt = static_cast<int>(i) + 1;
    } else if (existing.kind == Line::entry && existing.section == section &&
               (insertAt >= 0 || section.empty())) {
      insertAt = static_cast<int>(i) + 1;
    }
  }
  if (section.empty() && insertAt < 0) insertAt = 0;  // keys before the first header
  if (insertAt >= 0) {
    lines_.insert(lines_.begin() + insertAt, std::move(line));
    return;
  }

  if (!lines_.empty() && !trim(lines_.back().text).empty()) lines_.push_back(Line{});
  Line header;
  header.kind = Line::sectionHeader;
  header.section = section;
  header.text = "[" + section + "]";
  lines_.push_back(std::move(header));
  lines_.push_back(std::move(line));
}

bool IniProfile::flush() {
  if (!changed_) return true;
  if (!readable_) return false;

  // Replace the file a symbolic link points to, not the link.
  std::error_code error;
  std::string target = path_;
  if (fs::is_symlink(path_, error)) {
    const fs::path resolved = fs::weakly_canonical(path_, error);
    if (!error) target = resolved.string();
  }
  const fs::path folder = fs::path(target).parent_path();
  if (!folder.empty()) fs::create_directories(folder, error);

  AtomicFile file(target, true);
  if (!file.isOpen()) return false;
  if (byteOrderMark_) std::fputs("\xEF\xBB\xBF", file.get());
  const char* lineBreak = crlf_ ? "\r\n" : "\n";
  for (const Line& line : lines_) {
    std::fwrite(line.text.data(), 1, line.text.size(), file.get());
    std::fputs(lineBreak, file.get());
  }
  if (!file.commit()) return false;
  changed_ = false;
  return true;
}

}  // namespace zor
