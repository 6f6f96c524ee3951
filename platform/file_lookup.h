#pragma once
// File names of a test are looked up without regard to letter case: the exact name first,
// else the one entry of its folder whose name matches case-insensitively.

#include <cstdio>
#include <memory>
#include <string>

namespace zor {

// The existing file's path: path itself when it exists, else the folder's entry whose
// name equals path's name case-insensitively; path unchanged when neither exists.
std::string resolveFileName(const std::string& path);

// True when resolveFileName finds an existing regular file.
bool fileExists(const std::string& path);

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the regular file found by resolveFileName for reading (see platform/regular_file.h:
// a FIFO, device or folder is not opened); null when it is not one or cannot be opened.
FilePtr openFile(const std::string& path);

}  // namespace zor

namespace zor {

// A point name taken from a groups file, a file listing or a dialog may become part of a
// file name only when it holds no "/", "\", NUL or "..": otherwise it could reach outside
// the test's folder.
bool isSafeFileNamePart(const std::string& name);

}  // namespace zor
