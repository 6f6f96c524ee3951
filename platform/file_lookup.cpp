#include "platform/file_lookup.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/regular_file.h"

namespace zor {

namespace fs = std::filesystem;

namespace {

// The byte-wise lower case strcasecmp compares with.
std::string folded(const std::string& name) {
  std::string result = name;
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string normalFolder(const std::string& folder) {
  const std::string normal = fs::path(folder.empty() ? "." : folder).lexically_normal().string();
  // "dir/" and "dir" are one folder.
  if (normal.size() > 1 && normal.back() == '/') return normal.substr(0, normal.size() - 1);
  return normal;
}

}  // namespace

struct FolderListingScope::Listing {
  std::string folder;                                    // normalFolder's form
  std::vector<std::pair<std::string, std::string>> names;  // (folded, name), sorted
  std::unordered_map<std::string, std::string> byCase;  // folded name → first entry listed
};

namespace {

thread_local const FolderListingScope::Listing* innermostListing = nullptr;

}  // namespace

FolderListingScope::FolderListingScope(const std::string& folder)
    : listing_(std::make_unique<Listing>()), outer_(innermostListing) {
  listing_->folder = normalFolder(folder);
  std::error_code error;
  for (fs::directory_iterator entry(listing_->folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    // The directory's order decides between names that differ only in case, as a scan does.
    std::string key = folded(name);
    listing_->byCase.emplace(key, name);
    listing_->names.emplace_back(std::move(key), std::move(name));
  }
  std::sort(listing_->names.begin(), listing_->names.end());
  innermostListing = listing_.get();
}

FolderListingScope::~FolderListingScope() { innermostListing = outer_; }

const FolderListingScope::Listing* FolderListingScope::current() { return innermostListing; }

AdoptedFolderListing::AdoptedFolderListing(const FolderListingScope::Listing* listing)
    : outer_(innermostListing) {
  innermostListing = listing;
}

AdoptedFolderListing::~AdoptedFolderListing() { innermostListing = outer_; }

namespace {

// The listing of folder among this thread's scopes, innermost first; null when none.
const FolderListingScope::Listing* listingOf(const std::string& folder) {
  if (innermostListing == nullptr) return nullptr;
  const std::string normal = normalFolder(folder);
  return innermostListing->folder == normal ? innermostListing : nullptr;
}

}  // namespace

std::string folderOfPath(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

std::string resolveFileName(const std::string& path) {
  std::error_code error;
  const fs::path wanted(path);
  if (fs::exists(wanted, error)) return path;
  const std::string name = wanted.filename().string();
  if (const FolderListingScope::Listing* listing = listingOf(folderOfPath(path))) {
    const auto match = listing->byCase.find(folded(name));
    return match == listing->byCase.end() ? path : (wanted.parent_path() / match->second).string();
  }
  for (fs::directory_iterator entry(folderOfPath(path), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string candidate = entry->path().filename().string();
    if (strcasecmp(candidate.c_str(), name.c_str()) == 0)
      return (wanted.parent_path() / candidate).string();
  }
  return path;
}

void forEachFolderEntry(const std::string& folder, std::initializer_list<std::string> prefixes,
                        const std::function<void(const std::string&)>& visit) {
  if (const FolderListingScope::Listing* listing = listingOf(folder)) {
    for (const std::string& prefix : prefixes) {
      const std::string key = folded(prefix);
      auto entry = std::lower_bound(
          listing->names.begin(), listing->names.end(), key,
          [](const std::pair<std::string, std::string>& a, const std::string& b) {
            return a.first < b;
          });
      for (; entry != listing->names.end() && entry->first.compare(0, key.size(), key) == 0;
           ++entry)
        visit(entry->second);
    }
    return;
  }
  std::error_code error;
  for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    for (const std::string& prefix : prefixes)
      if (name.size() >= prefix.size() &&
          strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) {
        visit(name);
        break;
      }
  }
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
