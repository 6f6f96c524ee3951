#pragma once
// What the writers of the result files share: the job that keeps the messages shown, whole
// files read and replaced, and the response order of the test's spectra. For the files
// analysis/*_file.cpp and analysis/result_files.cpp only.

#include <string>
#include <vector>

#include "core/stage_status.h"
#include "core/test_identity.h"
#include "platform/analysis_ui.h"

namespace zor {

// What writing the results works on. Every message shown is kept: the first is the reason
// the writing failed.
struct ResultJob {
  const TestIdentity& test;
  AnalysisUi& ui;
  std::vector<std::string> messages;

  void report(const std::string& text) {
    ui.showMessage(text);
    messages.push_back(text);
  }
  StageStatus status() const {
    if (messages.empty()) return StageStatus::done();
    StageStatus failure = StageStatus::failed(messages.front());
    failure.warnings.assign(messages.begin() + 1, messages.end());
    return failure;
  }
};

// responseKind modulo 3 (also for negative kinds): 0 displacement, 1 velocity, 2 acceleration.
int responseOrder(int responseKind);

// The bytes of the regular file found by resolveFileName; false when it is missing, not a
// regular file or cannot be read.
bool readWholeFile(const std::string& path, std::string& contents);

// The same, reporting a failure: `missing` when nothing is there, else what stands there
// instead of a regular file, or the reason it cannot be read, naming the file.
bool readTestFile(ResultJob& job, const std::string& path, std::string& contents,
                  const std::string& missing);

// The message that path could not be written, followed by the system's reason for error
// (an errno value).
void showCannotWrite(ResultJob& job, const std::string& path, int error);

}  // namespace zor
