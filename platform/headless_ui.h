#pragma once
// AnalysisUi without a window: writes messages and progress to a stream (standard error by
// default), answers questions from a policy, and keeps what it was told for the runner and
// the tests.

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/analysis_ui.h"

namespace zor {

class HeadlessUi : public AnalysisUi {
 public:
  // Answers Yes/No questions; the default answers No.
  using AnswerPolicy = std::function<bool(const std::string& question)>;

  explicit HeadlessUi(std::FILE* log = stderr);

  void setAnswerPolicy(AnswerPolicy policy) { answer_ = std::move(policy); }
  // How progress texts reach the log: every text on a line of its own (the default), one
  // updating terminal line (a carriage return before each text), or a line only when the
  // stage's caption (the text's first line) changes, for logs that are no terminal.
  enum class ProgressStyle { everyText, updatingLine, captionChanges };
  void setProgressStyle(ProgressStyle style) { progressStyle_ = style; }

  void showProgress(const std::string& text) override;
  void showMessage(const std::string& text) override;
  bool askYesNo(const std::string& question) override;
  void partChanged(StatePart part) override;

  // What the stages left behind, for the runner and the tests.
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::string>& questions() const { return questions_; }
  // Every progress text, in order; the last one is what the progress area shows.
  const std::vector<std::string>& progressTexts() const { return progress_; }
  // How often each part was reported changed.
  int changes(StatePart part) const { return changes_[static_cast<size_t>(part)]; }
  // Ends an updating progress line so the next output starts on a fresh line.
  void finishProgressLine();

 private:
  std::FILE* log_;
  AnswerPolicy answer_;
  ProgressStyle progressStyle_ = ProgressStyle::everyText;
  std::string lastCaption_;
  bool progressLineOpen_ = false;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  std::vector<std::string> progress_;
  std::array<int, 7> changes_{};
};

}  // namespace zor
