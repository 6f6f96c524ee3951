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

#include <memory>
#include <string>
#include <vector>

#include "analysis/animation_file.h"
#include "analysis/modal_summary_file.h"
#include "analysis/result_writing.h"
#include "core/stage_status.h"
#include "core/test_identity.h"
#include "platform/atomic_file_set.h"

namespace zor {

// Converts the modal summary on disk into the animation file, using the structure file
// testPath + ".xyz", the component coordinate files "%s%d.xyz" and the constraint files
// "%s%d.cnt" (testPath, component number from 1); then writes the mass-stiffness file and
// the three copies under "ZOR". The reference point is the host's first reference point
// (with one input at least point 1). Each stop is a message: no summary ("Modal fitting
// first!"), no structure file ("Please Construct Structure First!"), a damaged structure
// file or summary, a reference point outside the points: nothing further is written.
// A component whose constraint file is missing ("Constrain Information needed!") or whose
// constraint or coordinate file is damaged (named with its line), or a displacement that
// would not be a finite number: no animation file is written, and the previous one and its
// copy are removed, as they show the modes of an earlier summary; the mass-stiffness file
// and the copies of the summary and of the mass-stiffness file are still made.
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
  // Recovers a set left by a killed writer first.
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

  // Puts the set in place; false after a message when a file could not be. The members
  // committed() tells which of the files now stand (or will once recovered).
  bool commit();
  bool committed(ResultMember member) const;

  // Where a member lies (found without regard to letter case).
  std::string path(ResultMember member) const;

 private:
  ResultJob& job_;
  std::vector<std::string> members_;
  AtomicFileSet set_;
  std::vector<ResultMember> added_;
  bool committed_ = false;
};

// Adds the animation file, the mass-stiffness file and the copies made from the summary's
// bytes to the set, as writeShapeFiles describes; the copy of the summary is made of the
// bytes. A file that cannot be written is removed instead. Messages go to the job.
void addShapeFiles(ResultJob& job, ResultSet& set, const std::string& summaryBytes);

}  // namespace zor
