#include "core/test_description.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"
#include "platform/regular_file.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

// inih reads lines into a buffer of INI_MAX_LINE bytes, with room for "\r\n\0", and cuts a
// longer line into pieces without saying so; such lines are refused before parsing.
constexpr int longestLine = INI_MAX_LINE - 3;

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    items.push_back(
        trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

struct Collected {
  std::map<std::string, std::map<std::string, std::string>> sections;  // lower-case names
  std::string duplicateSection, duplicateKey;
};

int collect(void* user, const char* section, const char* name, const char* value) {
  auto& collected = *static_cast<Collected*>(user);
  const std::string sectionName = lowerCase(section);
  const std::string key = lowerCase(name);
  auto& entries = collected.sections[sectionName];
  if (entries.count(key) != 0 && collected.duplicateKey.empty()) {
    collected.duplicateSection = section;
    collected.duplicateKey = name;
  }
  entries[key] = value != nullptr ? value : "";
  return 1;
}

class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path) {}

  std::optional<TestDescription> read(std::string& message);

 private:
  bool fail(std::string text) {
    message_ = formatText("Test description %s: %s", path_.c_str(), text.c_str());
    return false;
  }
  bool load();
  const std::string* find(const char* section, const char* key) const;
  bool required(const char* key, std::string& value);
  bool integerKey(const char* key, int& value, bool optional, int defaultValue);
  bool readDirectory(HostContext& host);
  bool readNames(HostContext& host);
  bool readCounts(HostContext& host);
  bool readReferences(HostContext& host);
  bool readSamePosition(TestDescription& description);

  std::string path_;
  std::string message_;
  Collected collected_;
};

bool Reader::load() {
  RegularFile file;
  if (!file.open(path_)) {
    message_ = file.kind() == FileKind::missing || file.kind() == FileKind::regular
                   ? formatText("Cannot open the test description %s.", path_.c_str())
                   : formatText("Cannot open the test description %s: it is %s, not a regular "
                                "file.",
                                path_.c_str(), fileKindText(file.kind()));
    return false;
  }
  std::string text;
  if (!file.readAll(text)) {
    message_ = formatText("Cannot read the test description %s.", path_.c_str());
    return false;
  }
  if (text.find('\0') != std::string::npos)
    return fail("the file holds a NUL byte; it is no text file.");

  // Indented lines would continue the previous value in inih; here they stand alone.
  std::string cleaned;
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (static_cast<int>(line.size()) > longestLine)
      return fail(formatText("line %d is longer than %d characters.", lineNumber, longestLine));
    const size_t first = line.find_first_not_of(" \t");
    cleaned += first == std::string::npos ? std::string() : line.substr(first);
    cleaned += '\n';
  }

  const int status = ini_parse_string(cleaned.c_str(), collect, &collected_);
  if (status > 0) return fail(formatText("syntax error in line %d.", status));
  if (status != 0) return fail("the file could not be parsed.");
  if (!collected_.duplicateKey.empty())
    return fail(formatText("key \"%s\" appears twice in [%s].", collected_.duplicateKey.c_str(),
                           collected_.duplicateSection.c_str()));
  return true;
}

const std::string* Reader::find(const char* section, const char* key) const {
  const auto entries = collected_.sections.find(lowerCase(section));
  if (entries == collected_.sections.end()) return nullptr;
  const auto found = entries->second.find(lowerCase(key));
  return found == entries->second.end() ? nullptr : &found->second;
}

bool Reader::required(const char* key, std::string& value) {
  const std::string* found = find("test", key);
  if (found == nullptr) return fail(formatText("key \"%s\" is missing in [test].", key));
  value = *found;
  return true;
}

bool Reader::integerKey(const char* key, int& value, bool optional, int defaultValue) {
  const std::string* found = find("test", key);
  if (found == nullptr) {
    if (!optional) return fail(formatText("key \"%s\" is missing in [test].", key));
    value = defaultValue;
    return true;
  }
  if (!parseWholeInteger(*found, value))
    return fail(formatText("\"%s\" in [test] is not a whole number: \"%s\".", key, found->c_str()));
  return true;
}

bool Reader::readDirectory(HostContext& host) {
  std::string text;
  if (!required("directory", text)) return false;
  std::error_code error;
  const fs::path folder = fs::absolute(fs::path(path_), error).parent_path();
  fs::path directory = fs::path(text);
  if (directory.is_relative()) directory = folder / directory;
  std::string normal = directory.lexically_normal().string();
  // Without a trailing separator; the root folder thus becomes "" and its files "/name#...".
  while (!normal.empty() && normal.back() == '/') normal.pop_back();
  host.dataDirectory = normal;
  return true;
}

bool Reader::readNames(HostContext& host) {
  const std::string* prefix = find("test", "prefix");
  host.testPrefix = prefix != nullptr ? *prefix : std::string();
  if (!required("name", host.testName)) return false;
  for (const auto& [key, value] :
       {std::pair<const char*, const std::string*>{"prefix", &host.testPrefix},
        std::pair<const char*, const std::string*>{"name", &host.testName}}) {
    if (!isSafeFileNamePart(*value))
      return fail(formatText("\"%s\" in [test] must not hold \"/\", \"\\\" or \"..\": \"%s\".", key,
                             value->c_str()));
  }
  return true;
}

bool Reader::readCounts(HostContext& host) {
  int points = 0;
  if (!integerKey("points", points, false, 0)) return false;
  if (points < 1)
    return fail(formatText("\"points\" in [test] must be at least 1, not %d.", points));
  host.pointCountText = formatText("%d", points);

  if (!integerKey("inputs", host.inputCount, false, 0)) return false;
  if (host.inputCount < 1)
    return fail(formatText("\"inputs\" in [test] must be at least 1, not %d.", host.inputCount));

  if (!integerKey("responseKind", host.responseKind, true, 2)) return false;
  if (host.responseKind < 0)
    return fail(
        formatText("\"responseKind\" in [test] must not be negative: %d.", host.responseKind));
  return integerKey("english", host.englishUi, true, 1);
}

bool Reader::readReferences(HostContext& host) {
  std::string text;
  if (!required("references", text)) return false;
  host.referencePoints.clear();
  for (const std::string& item : splitList(text)) {
    int point = 0;
    if (!parseWholeInteger(item, point) || point < 1)
      return fail(formatText("\"references\" in [test] holds \"%s\", which is no point number.",
                             item.c_str()));
    host.referencePoints.push_back(point);
  }
  if (static_cast<int>(host.referencePoints.size()) != host.inputCount)
    return fail(formatText("\"references\" in [test] lists %d points, but \"inputs\" is %d.",
                           static_cast<int>(host.referencePoints.size()), host.inputCount));
  host.referencePointText = formatText("%d", host.referencePoints.front());
  return true;
}

bool Reader::readSamePosition(TestDescription& description) {
  const std::string* text = find("oma", "samePosition");
  if (text == nullptr) return true;
  std::string problem;
  if (parseSamePositionList(*text, description.samePosition, problem)) return true;
  return fail("\"samePosition\" in [oma] " + problem);
}

std::optional<TestDescription> Reader::read(std::string& message) {
  TestDescription description;
  HostContext& host = description.host;
  const bool ok = load() && readDirectory(host) && readNames(host) && readCounts(host) &&
                  readReferences(host) && readSamePosition(description);
  if (!ok) {
    message = message_;
    return std::nullopt;
  }
  message.clear();
  return description;
}

}  // namespace

bool parseSamePositionList(const std::string& text, std::vector<std::pair<std::string, int>>& list,
                           std::string& message) {
  list.clear();
  if (trim(text).empty()) return true;
  for (const std::string& item : splitList(text)) {
    const size_t equals = item.find('=');
    int measured = 0;
    const std::string point = trim(item.substr(0, equals));
    const bool wellFormed = equals != std::string::npos && !point.empty() &&
                            isSafeFileNamePart(point) &&
                            parseWholeInteger(item.substr(equals + 1), measured) && measured >= 1;
    if (!wellFormed) {
      message = formatText("holds \"%s\"; each entry must be <point>=<measured point number>.",
                           item.c_str());
      return false;
    }
    for (const auto& [known, number] : list) {
      if (known == point) {
        message = formatText("names point \"%s\" twice.", point.c_str());
        return false;
      }
    }
    list.emplace_back(point, measured);
  }
  return true;
}

std::optional<TestDescription> readTestDescription(const std::string& path, std::string& message) {
  try {
    return Reader(path).read(message);
  } catch (const std::exception& error) {
    message = formatText("Test description %s: %s", path.c_str(), error.what());
    return std::nullopt;
  }
}

std::string testDescriptionText(const TestDescriptionFields& fields) {
  std::string text;
  for (const std::string& comment : fields.comments) text += "; " + comment + "\n";
  text += "[test]\ndirectory = .\nprefix =\nname = " + fields.name + "\n";
  text += "points = " + std::to_string(fields.points) + "\n";
  text += "inputs = " + std::to_string(fields.references.size()) + "\n";
  text += "references = ";
  for (size_t j = 0; j < fields.references.size(); ++j) {
    if (j > 0) text += ',';
    text += std::to_string(fields.references[j]);
  }
  text += "\nresponseKind = " + std::to_string(fields.responseKind) + "\nenglish = 1\n";
  if (!fields.samePosition.empty()) {
    std::string pairs;
    for (const auto& [point, measured] : fields.samePosition) {
      if (!pairs.empty()) pairs += ',';
      pairs.append(point).append("=").append(std::to_string(measured));
    }
    text += "\n[oma]\nsamePosition = " + pairs + "\n";
  }
  return text;
}

}  // namespace zor
