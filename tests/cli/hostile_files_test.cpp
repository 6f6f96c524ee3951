// Special files in the place of a test's files, through the runner: each is refused by its
// name (or, where the test stands without it, reported) within a bounded time, never read
// for ever or waited on, and the exit status tells which.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "simulation/simulate.h"
#include "support/test_support.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::ScratchDir;

struct ZorRun {
  int status = -1;
  std::string out, err;
};

// The zor binary with arguments, stopped after 60 s (status 124 then) so that a read that
// blocks fails the test instead of hanging it.
ZorRun runZor(const ScratchDir& logs, const std::string& arguments) {
  const std::string out = logs.file("out.txt"), err = logs.file("err.txt");
  const std::string command = "timeout 60 " + std::string(ZOR_EXE) + " " + arguments + " > '" +
                              out + "' 2> '" + err + "' < /dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, contents(out), contents(err)};
}

enum class Special { fifo, deviceLink, folder };

void putSpecial(const fs::path& path, Special kind) {
  fs::remove_all(path);
  switch (kind) {
    case Special::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Special::deviceLink:
      fs::create_symlink("/dev/zero", path);
      break;
    case Special::folder:
      fs::create_directory(path);
      break;
  }
}

const char* kindText(Special kind) {
  return kind == Special::fifo ? "a FIFO" : kind == Special::folder ? "a folder" : "a device";
}

class HostileFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    classical_ = new ScratchDir;
    oma_ = new ScratchDir;
    SimulationOptions options;
    options.points = 6;
    options.lines = 513;
    options.maxFrequency = 200;
    std::string error;
    ASSERT_EQ(simulateTest(options, classical_->path().string(), error),
              SimulationResult::written);
    options.oma = true;
    options.lines.reset();
    ASSERT_EQ(simulateTest(options, oma_->path().string(), error), SimulationResult::written);
  }
  static void TearDownTestSuite() {
    delete classical_;
    delete oma_;
  }
  // A fresh copy of a simulated test in folder "test" of the scratch folder.
  std::string copyOf(const ScratchDir& test) {
    const fs::path to = scratch_.path() / "test";
    fs::remove_all(to);
    fs::copy(test.path(), to, fs::copy_options::recursive);
    return to.string();
  }
  std::string analyze(const std::string& folder, const std::string& more = "") {
    return "analyze " + folder + "/beam.ini --profile " + scratch_.file("none.ini") + " " + more;
  }

  static ScratchDir* classical_;
  static ScratchDir* oma_;
  ScratchDir scratch_;
  ScratchDir logs_;
};

ScratchDir* HostileFiles::classical_ = nullptr;
ScratchDir* HostileFiles::oma_ = nullptr;

TEST_F(HostileFiles, AreRefusedByNameWithoutBlocking) {
  struct Case {
    bool oma;
    const char* file;  // in the test's folder
    Special kind;
    int status;  // 1 refused, 2 the test named on the command line is unusable; 0 the modes
                 // stand, and what the file would have made is left out with a warning
  };
  const Case cases[] = {
      {false, "beam#4.frf", Special::fifo, 1},
      {false, "beam#1.frf", Special::deviceLink, 1},
      {false, "beam#2.frf", Special::folder, 1},
      {false, "beam.ini", Special::fifo, 2},
      {false, "beam#.xyz", Special::fifo, 0},
      {false, "beam#.xyz", Special::deviceLink, 0},
      {false, "beam#1.cnt", Special::fifo, 0},
      {false, "beam#1.xyz", Special::deviceLink, 0},
      {true, "beam#.grp", Special::fifo, 1},
      {true, "beam#.grp", Special::deviceLink, 1},
      {true, "beam#3.tsp", Special::fifo, 1},
      {true, "beam#3.sts", Special::fifo, 1},
      {true, "beam#2.sts", Special::deviceLink, 1},
  };
  for (const Case& c : cases) {
    const std::string folder = copyOf(c.oma ? *oma_ : *classical_);
    const std::string path = folder + "/" + c.file;
    SCOPED_TRACE(std::string(c.file) + " " + kindText(c.kind));
    putSpecial(path, c.kind);
    const ZorRun run = runZor(logs_, analyze(folder));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kindText(c.kind)), std::string::npos) << run.err;
  }

  // A cache file of the OMA way in a FIFO's place is refused as well.
  std::string folder = copyOf(*oma_);
  ASSERT_EQ(runZor(logs_, analyze(folder)).status, 0);
  putSpecial(folder + "/beam#1.hsp", Special::fifo);
  ZorRun run = runZor(logs_, analyze(folder));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("beam#1.hsp is a FIFO"), std::string::npos) << run.err;

  // Export: the structure's files, the summary and the output's folder.
  folder = copyOf(*classical_);
  ASSERT_EQ(runZor(logs_, analyze(folder)).status, 0);
  for (const auto& [file, kind] : {std::pair{"beam#1.xyz", Special::folder},
                                   std::pair{"beam#1.cnt", Special::fifo},
                                   std::pair{"beam#.xyz", Special::deviceLink},
                                   std::pair{"beam#.mds", Special::fifo}}) {
    SCOPED_TRACE(file);
    const fs::path saved = scratch_.path() / "saved";
    fs::copy_file(folder + "/" + file, saved, fs::copy_options::overwrite_existing);
    putSpecial(folder + "/" + file, kind);
    run = runZor(logs_, "export uff " + folder + "/beam.ini " + scratch_.file("out.uff"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(kindText(kind)), std::string::npos) << run.err;
    fs::remove_all(folder + "/" + file);
    fs::copy_file(saved, folder + "/" + file);
  }

  // Import: a universal file that is a FIFO or a device.
  for (Special kind : {Special::fifo, Special::deviceLink}) {
    putSpecial(scratch_.file("in.uff"), kind);
    run = runZor(logs_, "import uff " + scratch_.file("in.uff") + " " + scratch_.file("imported"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(kindText(kind)), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch_.file("imported")));
  }
}

// A test folder whose name is not UTF-8 (Latin-1 "é"): the JSON that names it in a warning is
// valid UTF-8 all the same.
TEST_F(HostileFiles, JsonIsUtf8WhateverTheNames) {
  const fs::path latin = scratch_.path() / "t\xE9st";
  fs::copy(classical_->path(), latin, fs::copy_options::recursive);
  fs::remove(latin / "beam#.xyz");
  putSpecial(latin / "beam#.xyz", Special::fifo);
  const ZorRun run = runZor(logs_, "analyze '" + latin.string() + "/beam.ini' --json --profile " +
                                    scratch_.file("none.ini"));
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << run.out;
  const std::string warnings = json["warnings"].dump();
  EXPECT_NE(warnings.find("t\xC3\xA9st"), std::string::npos) << warnings;
}

// Writers of one test are kept apart by its lock: a run waits while another holds it, and
// two runs at once leave one whole result set, its copies agreeing with it.
TEST_F(HostileFiles, WritersOfOneTestTakeTurns) {
  const std::string folder = copyOf(*classical_);
  const std::string lock = folder + "/.beam#.zor-lock";
  const auto start = std::chrono::steady_clock::now();
  ZorRun run = runZor(logs_, "--version >/dev/null; flock " + lock + " sleep 2 & sleep 0.3; " +
                                 std::string(ZOR_EXE) + " " + analyze(folder));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));

  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string both = std::string(ZOR_EXE) + " " + analyze(folder, "--band 20:150") +
                             " & " + std::string(ZOR_EXE) + " " + analyze(folder) + "; wait";
    run = runZor(logs_, "--version >/dev/null; " + both);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* suffix : {".mds", ".mdp", ".gmk"})
      EXPECT_EQ(contents(folder + "/beam#" + suffix), contents(folder + "/ZOR/beam#" + suffix))
          << suffix;
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".zor-tmp."), std::string::npos);
    EXPECT_FALSE(fs::exists(folder + "/.beam#.zor-set"));
  }
}

}  // namespace
}  // namespace zor
