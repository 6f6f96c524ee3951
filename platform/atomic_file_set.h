#pragma once
// Files replaced, and files removed, as one: a failure or a kill at any step leaves either
// the whole old set or the whole new one.
//
// Every new file is first complete and synced in its temporary file (AtomicFile::finish).
// commit() then syncs their folders, writes the set's record (which temporary file becomes
// which member, which members go, and the writer's process id) and syncs it: that is the
// point of commit. Then it renames every file into place, removes the members that go,
// syncs the folders and removes the record.
//
// Killed before the record is on disk, the writer leaves the old set and its temporary files,
// which the next writer of those names removes. Killed after it, or stopped by a failed
// rename, it leaves the record: recoverFileSet, called before the set is read or written
// again, finishes the renames and removals, so what is found then is the whole new set.
//
// The record is text: "zor file set", "writer <pid> <start time> <boot id>" (see
// writerIdentity; a bare pid in records of earlier versions), then "replace <member> <temporary
// file name>" and "remove <member>" lines, and "end". Members are named by their position in
// the list the set was made with, or ("replace-file <name> <temporary file name>", "remove-file
// <name>") by a plain file name in the record's own folder; a temporary file only by a name in
// the member's own folder that AtomicFile would have given it; so a record cannot move or
// remove anything else. Names are written with bytes up to the space, '%' and DEL as %XX.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"

namespace zor {

class AtomicFileSet {
 public:
  // record: where the record is written; members: every path the set can hold, in an order
  // that recoverFileSet is given again.
  AtomicFileSet(std::string record, std::vector<std::string> members);
  // A set of members named by the record (replaceFile, removeFile).
  explicit AtomicFileSet(std::string record) : AtomicFileSet(std::move(record), {}) {}
  ~AtomicFileSet();
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;

  // Member `member` is replaced by file, which must be finished and have been made for
  // members[member] as found on disk (its path may differ from it in letter case). Files are
  // renamed in the order they were given.
  void replace(size_t member, std::unique_ptr<AtomicFile> file);
  // Member `member`, found at path, is removed (when it is a regular file).
  void remove(size_t member, std::string path);

  // Members named by the record itself rather than by a list: files of the record's own
  // folder, which a set of changing members (an import) replaces or removes; recoverFileSet
  // completes them without a list. false (nothing added) for a file of another folder.
  bool replaceFile(std::unique_ptr<AtomicFile> file);
  bool removeFile(const std::string& path);

  // The path of a failed step and its errno; committed tells whether the record was on
  // disk (the new set then stands once recoverFileSet has run).
  struct Failure {
    std::string path;
    int error = 0;
    bool committed = false;
    bool removal = false;  // the step was the removal of a member
  };
  // Commits the set. false with failure when a step failed: before the point of commit
  // nothing changed; after it, the renames and removals left are done by recoverFileSet.
  bool commit(Failure& failure);

 private:
  struct Entry {
    size_t member;
    std::string name;       // a member named in the record, or empty
    std::string path;       // where the member lies
    std::string temporary;  // empty: the member is removed
  };

  std::string record_;
  std::vector<std::string> members_;
  std::vector<Entry> entries_;
  bool recorded_ = false;
};

// Finishes the set whose record lies at `record`, with the members as its writer listed
// them, and removes the record. A record of a writer that still runs is left as it is, a
// damaged one only removed. Writers of a test hold its lock (platform/file_lock.h) while they
// make and commit a set, and recovery runs under it too, so a record found then is of a
// writer that is gone. false when a rename or removal failed (the record stays).
bool recoverFileSet(const std::string& record, const std::vector<std::string>& members);

}  // namespace zor
