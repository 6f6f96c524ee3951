#pragma once
// The result files of an analysis, written into the test's folder at the end of an
// optimization run, where the host's other windows and the next start of the module read
// them:
//
//   testPath + ".mds"  modal summary (binary), analysis/modal_summary_file.h
//   testPath + ".mdp"  mode-shape animation (text), analysis/animation_file.h
//   testPath + ".gmk"  modal mass and stiffness (text), analysis/mass_stiffness_file.h
//   dataDirectory + "/ZOR/" + testLabel + ".mds|.mdp|.gmk"  copies.
//
// The six files are one set (platform/atomic_file_set.h): every new file is made complete
// beside its name first, and only then are they renamed into place together, the copies
// with the files they copy. A failed write, or a process killed at any moment, leaves the
// whole previous set, or the whole new one once the set's record, ".<testLabel>.zor-set" in
// the test's folder, has been acted on by recoverResultFiles. Problems are shown as
// messages; the first one is returned as the failure.
//
// The set never mixes generations. Every member is either made anew from the new summary or
// removed: a member the data cannot make (no structure, a damaged structure or component,
// displacements that are not finite) goes, with its copy, and the others are still made; a
// member that cannot be written or removed (a full disk, a folder that may not be changed)
// fails the whole set, which then replaces nothing: the previous set stays whole and the
// failure is an error. The writer holds the test's lock (platform/file_lock.h) from the
// recovery of an earlier set to its commit.

#include <memory>
#include <string>
#include <vector>

#include "analysis/animation_file.h"
#include "analysis/modal_summary_file.h"
#include "analysis/result_writing.h"
#include "core/stage_status.h"
#include "core/test_identity.h"
#include "platform/atomic_file_set.h"
#include "platform/file_lock.h"

namespace zor {

// Converts the modal summary on disk into the animation file, using the structure file
// testPath + ".xyz", the component coordinate files "%s%d.xyz" and the constraint files
// "%s%d.cnt" (testPath, component number from 1); then writes the mass-stiffness file and
// the three copies under "ZOR". The reference point is the host's first reference point
// (with one input at least point 1). No summary ("Modal fitting first!") writes nothing. No
// structure file ("Please Construct Structure First!"), a damaged structure file, a reference
// point outside the points, a component whose constraint file is missing ("Constrain
// Information needed!") or whose constraint or coordinate file is damaged (named with its
// line), or a displacement that would not be a finite number: no animation file is written,
// and the previous one and its copy are removed, as they show the modes of an earlier
// summary; the mass-stiffness file and the copies of the summary and of the mass-stiffness
// file are still made. A damaged summary: every file made from it is removed.
StageStatus writeShapeFiles(const TestIdentity& test, AnalysisUi& ui);

// Finishes a result set that a writer killed during its commit left behind (see above), so
// that the files found are one set. The view start and every writer call it first.
void recoverResultFiles(const TestIdentity& test);

// The members of the result set, in the order of its record.
enum class ResultMember : size_t { summary, animation, mass, summaryCopy, animationCopy, massCopy };

// The result set being made: each file is written completely beside its name, and commit()
// puts them all in place at once. For the writers of analysis/ only.
class ResultSet {
 public:
  // Takes the test's lock (a busy test is a message, and the set then fails) and recovers a
  // set left by a killed writer.
  explicit ResultSet(ResultJob& job);

  // Writes member's whole bytes; false after a message naming the file and the reason.
  bool add(ResultMember member, const std::string& bytes);
  // A file for member that the caller writes and hands back with finish(); null after a
  // message when it cannot be created.
  std::unique_ptr<AtomicFile> begin(ResultMember member);
  // Completes the file; false after a message naming the file and the reason.
  bool finish(ResultMember member, std::unique_ptr<AtomicFile> file);
  // The member is removed at the commit, if it is a regular file.
  void remove(ResultMember member);

  // Puts the set in place; false after a message when a file could not be written (then
  // nothing was replaced), or could not be renamed or removed after the point of commit (then
  // the next start completes the set). committed() tells whether the new set stands (or will
  // once recovered).
  bool commit();
  bool committed(ResultMember member) const;
  // Whether a member could not be made, so that the set will not be committed.
  bool failed() const { return !failure_.empty(); }
  // The outcome for the caller: done with the messages as warnings once committed, else
  // failed with the reason the set was not put in place (the other messages as warnings).
  StageStatus status() const;

  // Where a member lies (found without regard to letter case).
  std::string path(ResultMember member) const;

 private:
  ResultJob& job_;
  std::vector<std::string> members_;
  AtomicFileSet set_;
  std::vector<ResultMember> added_;
  bool committed_ = false;
  void fail(const std::string& message);
  void failWrite(const std::string& path, int error);

  std::string failure_;  // why the set cannot be put in place
  FileLock lock_;
};

// Adds the animation file, the mass-stiffness file and the copies made from the summary's
// bytes to the set, as writeShapeFiles describes; the copy of the summary is made of the
// bytes. A file that cannot be written is removed instead. Messages go to the job.
void addShapeFiles(ResultJob& job, ResultSet& set, const std::string& summaryBytes);

}  // namespace zor
