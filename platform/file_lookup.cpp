#include "platform/file_lookup.h"

#include <strings.h>

#include <filesystem>

#include "platform/regular_file.h"

namespace zor {

namespace fs = std::filesystem;

std::string resolveFileName(const std::string& path) {
  std::error_code error;
  const fs::path wanted(path);
  if (fs::exists(wanted, error)) return path;
  fs::path folder = wanted.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = wanted.filename().string();
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string candidate = entry->path().filename().string();
    if (strcasecmp(candidate.c_str(), name.c_str()) == 0)
      return (wanted.parent_path() / candidate).string();
  }
  return path;
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(resolveFileName(path), error);
}

FilePtr openFile(const std::string& path) {
  RegularFile file;
  if (!file.open(path)) return nullptr;
  return file.stream();
}

}  // namespace zor

namespace zor {

bool isSafeFileNamePart(const std::string& name) {
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace zor
