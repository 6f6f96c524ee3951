// The result files as one set: a process killed at any step of writing leaves either the
// whole previous set or the whole new one, once the next start has completed what the record
// names; a step that fails leaves the previous set, or the new one without the files that
// could not be written (never a previous file beside a new summary); and no temporary file
// stays after the next write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "analysis/result_files.h"
#include "core/host_context.h"
#include "platform/atomic_file.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/commands.h"
#include "session/view_start.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

// Every file under the folder by its relative path, with its bytes.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& folder) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void restore(const fs::path& folder, const Snapshot& files) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  for (const auto& [name, bytes] : files) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Files of the new generation only, the summary among them, possibly fewer.
bool isNewGeneration(const Snapshot& found, const Snapshot& fresh) {
  if (found.count("beam#.mds") == 0) return false;
  for (const auto& [name, bytes] : found)
    if (fresh.count(name) == 0 || fresh.at(name) != bytes) return false;
  return true;
}

// The step the seam fails (with EIO) or kills the process at, counted from 1; 0: none.
int stepsSeen = 0;
int faultAt = 0;
bool killAtFault = false;

int countingHook(FileStep, const char*) {
  if (++stepsSeen != faultAt) return 0;
  if (killAtFault) raise(SIGKILL);
  return EIO;
}

class ResultSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.dataDirectory = dir.path().string();
    host.testName = "beam";
    host.pointCountText = "3";
    host.referencePoints = {1};
    state = std::make_unique<AnalysisState>();
    state->test = testIdentityOf(host);
    state->spectra.pointCount = 3;
    state->spectra.maxFrequency = 100;
    state->fit.shapeRe = allocMatrix(3, maxModes);
    state->fit.shapeIm = allocMatrix(3, maxModes);
    writeText(dir.path() / "beam#.xyz", "1\n1 3 0\n0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n");
    writeText(dir.path() / "beam#1.cnt",
              "\"1\" \"0\" \"0\"\n\"2\" \"0\" \"0\"\n\"3\" \"1\" \"0\"\n");
    writeText(dir.path() / "beam#1.xyz", "0 0 0\n1 0 0\n2 0 0\n");
  }

  // A generation of modes: every result file differs from one generation to the next.
  void setModes(double base) {
    state->modes.modeCount = 2;
    for (int m = 0; m < 2; ++m) {
      state->modes.modeFrequency[m] = base * (m + 1);
      state->modes.modeDamping[m] = 0.01 * (m + 1);
      for (int t = 0; t < 3; ++t) {
        state->fit.shapeRe[t][m] = 1.0 + t + m + base;
        state->fit.shapeIm[t][m] = 0.5 * t - m;
      }
    }
  }

  StageStatus writeResults() {
    return writeModalResults(state->inputs(), state->spectra.omaWay, state->groups, state->modes,
                             state->fit, ui);
  }

  // What the next start does before it reads the summary.
  void nextStart() {
    AnalysisState started;
    HeadlessUi quiet(nullptr);
    ASSERT_TRUE(openTest(host, MemoryProfile(), started, quiet).ok());
  }

  // The result files among files.
  static Snapshot resultsOf(const Snapshot& files) {
    Snapshot found;
    for (const char* name :
         {"beam#.mds", "beam#.mdp", "beam#.gmk", "ZOR/beam#.mds", "ZOR/beam#.mdp", "ZOR/beam#.gmk"})
      if (files.count(name) != 0) found[name] = files.at(name);
    return found;
  }
  Snapshot results() const { return resultsOf(snapshot(dir.path())); }

  // Files of ours that are not results: temporary files and the set's record (the test's lock
  // file stays by design).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : snapshot(dir.path()))
      if (name.find(".zor-") != std::string::npos && name != ".beam#.zor-lock")
        found.push_back(name);
    return found;
  }

  testing::ScratchDir dir;
  HostContext host;
  HeadlessUi ui{nullptr};
  std::unique_ptr<AnalysisState> state;
};

TEST_F(ResultSetTest, EveryFailedOrKilledStepLeavesOneWholeGeneration) {
  struct Case {
    const char* what;
    bool kill;
    bool componentAtFault;  // the new set removes the animation file and its copy
  };
  const Case cases[] = {
      {"failed step", false, false},
      {"killed", true, false},
      {"killed, animation removed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(dir.path(), {});
    SetUp();
    setModes(10);
    ASSERT_TRUE(writeResults().ok());
    const Snapshot old = snapshot(dir.path());
    ASSERT_EQ(old.count("ZOR/beam#.mdp"), 1u);
    if (c.componentAtFault) fs::remove(dir.path() / "beam#1.cnt");
    setModes(20);
    writeResults();
    const Snapshot oldResults = resultsOf(old);
    const Snapshot freshResults = results();
    ASSERT_EQ(oldResults.size(), 6u);
    ASSERT_EQ(freshResults.size(), c.componentAtFault ? 4u : 6u);
    for (const auto& [name, bytes] : freshResults) EXPECT_NE(bytes, oldResults.at(name)) << name;

    int oldSeen = 0, freshSeen = 0;
    for (faultAt = 1;; ++faultAt) {
      SCOPED_TRACE(faultAt);
      restore(dir.path(), old);
      if (c.componentAtFault) fs::remove(dir.path() / "beam#1.cnt");
      stepsSeen = 0;
      killAtFault = c.kill;
      setFileStepHook(countingHook);
      if (c.kill) {
        const pid_t child = fork();
        if (child == 0) {
          writeResults();
          _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        setFileStepHook(nullptr);
        if (!WIFSIGNALED(status)) break;  // the write ran to its end: every step was tried
      } else {
        writeResults();
        setFileStepHook(nullptr);
        if (stepsSeen < faultAt) break;
      }
      nextStart();
      const Snapshot found = results();
      const bool isOld = found == oldResults;
      // A member whose new file could not be written in-process goes rather than stay old.
      const bool isFresh = c.kill ? found == freshResults : isNewGeneration(found, freshResults);
      ASSERT_TRUE(isOld || isFresh) << "a mixed generation after step " << faultAt;
      oldSeen += isOld ? 1 : 0;
      freshSeen += isFresh ? 1 : 0;

      // The next write leaves no temporary file or record of ours behind.
      if (c.componentAtFault) fs::remove(dir.path() / "beam#1.cnt");
      writeResults();
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    // Steps on both sides of the point of commit were hit.
    EXPECT_GT(oldSeen, 5);
    EXPECT_GT(freshSeen, 2);
  }
}

// A result file found in other letter case is the one replaced (or removed), also when a
// killed writer's record is completed.
TEST_F(ResultSetTest, FilesInOtherLetterCaseAreTheMembers) {
  setModes(10);
  ASSERT_TRUE(writeResults().ok());
  fs::rename(dir.path() / "beam#.mds", dir.path() / "BEAM#.MDS");
  fs::rename(dir.path() / "ZOR" / "beam#.mdp", dir.path() / "ZOR" / "Beam#.Mdp");
  setModes(20);
  ASSERT_TRUE(writeResults().ok());
  const Snapshot files = snapshot(dir.path());
  EXPECT_EQ(files.count("beam#.mds"), 0u);
  EXPECT_EQ(files.count("ZOR/beam#.mdp"), 0u);
  EXPECT_EQ(files.at("BEAM#.MDS"), files.at("ZOR/beam#.mds"));
  EXPECT_EQ(files.at("ZOR/Beam#.Mdp"), files.at("beam#.mdp"));

  // Killed after its record: the next start renames over the files as they are named.
  setModes(30);
  faultAt = 1000;
  stepsSeen = 0;
  killAtFault = true;
  setFileStepHook([](FileStep step, const char* path) {
    if (step == FileStep::rename && std::string(path).find("zor-set") == std::string::npos &&
        stepsSeen++ == 2)
      raise(SIGKILL);
    return 0;
  });
  const pid_t child = fork();
  if (child == 0) {
    writeResults();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  setFileStepHook(nullptr);
  ASSERT_TRUE(WIFSIGNALED(status));
  nextStart();
  const Snapshot recovered = snapshot(dir.path());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(recovered.count("beam#.mds"), 0u);
  EXPECT_EQ(recovered.at("BEAM#.MDS"), recovered.at("ZOR/beam#.mds"));
  EXPECT_NE(recovered.at("BEAM#.MDS"), files.at("BEAM#.MDS"));
  EXPECT_EQ(recovered.at("ZOR/Beam#.Mdp"), recovered.at("beam#.mdp"));
}

}  // namespace
}  // namespace zor
