#pragma once
// File names of a test are looked up without regard to letter case: the exact name first,
// else the one entry of its folder whose name matches case-insensitively.

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace zor {

// The existing file's path: path itself when it exists, else the folder's entry whose
// name equals path's name case-insensitively; path unchanged when neither exists. Inside a
// FolderListingScope of path's folder the entries come from the scope's one listing.
std::string resolveFileName(const std::string& path);

// The folder of a file's path ("." for a bare name).
std::string folderOfPath(const std::string& path);

// While one lives, the lookups of this thread in its folder (resolveFileName, and the names
// forEachFolderEntry visits) are answered from one listing of the folder, taken when it
// began, instead of a scan of the folder each: a load or write set of P files then costs
// O(P) and not O(P²). An exact name is still looked up in the file system itself, so a file
// made since is found; a case-insensitive match is the listing's. Scopes nest.
class FolderListingScope {
 public:
  explicit FolderListingScope(const std::string& folder);
  ~FolderListingScope();
  FolderListingScope(const FolderListingScope&) = delete;
  FolderListingScope& operator=(const FolderListingScope&) = delete;

  struct Listing;
  // The listing this thread's lookups use now (null outside every scope), for the threads of
  // a parallel piece of work to adopt.
  static const Listing* current();

 private:
  std::unique_ptr<Listing> listing_;
  const Listing* outer_;
};

// While one lives, this thread's lookups use listing (another thread's current(), which must
// outlive it) as if inside that thread's scope.
class AdoptedFolderListing {
 public:
  explicit AdoptedFolderListing(const FolderListingScope::Listing* listing);
  ~AdoptedFolderListing();
  AdoptedFolderListing(const AdoptedFolderListing&) = delete;
  AdoptedFolderListing& operator=(const AdoptedFolderListing&) = delete;

 private:
  const FolderListingScope::Listing* outer_;
};

// Calls visit(name) for every entry of folder whose name starts with one of the prefixes,
// letter case aside: from the active scope's listing of folder when there is one, else from a
// scan. An entry that two prefixes start may be visited twice.
void forEachFolderEntry(const std::string& folder, std::initializer_list<std::string> prefixes,
                        const std::function<void(const std::string&)>& visit);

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
