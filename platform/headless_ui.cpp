#include "platform/headless_ui.h"

#include <algorithm>

namespace zor {
namespace {

// A progress text may hold a line break ("caption\ndetail"); on one terminal line it reads
// better with the parts side by side.
std::string oneLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

}  // namespace

HeadlessUi::HeadlessUi(std::FILE* log)
    : log_(log), answer_([](const std::string&) { return false; }) {}

void HeadlessUi::showProgress(const std::string& text) {
  progress_.push_back(text);
  if (log_ == nullptr) return;
  switch (progressStyle_) {
    case ProgressStyle::updatingLine:
      std::fprintf(log_, "\r\033[K%s", oneLine(text).c_str());
      progressLineOpen_ = true;
      break;
    case ProgressStyle::captionChanges: {
      const std::string caption = text.substr(0, text.find('\n'));
      if (caption.empty() || caption == lastCaption_) return;
      lastCaption_ = caption;
      std::fprintf(log_, "%s\n", caption.c_str());
      break;
    }
    case ProgressStyle::everyText:
      std::fprintf(log_, "%s\n", oneLine(text).c_str());
      break;
  }
  std::fflush(log_);
}

void HeadlessUi::finishProgressLine() {
  if (progressLineOpen_ && log_ != nullptr) std::fputc('\n', log_);
  progressLineOpen_ = false;
}

void HeadlessUi::showMessage(const std::string& text) {
  messages_.push_back(text);
  if (log_ == nullptr) return;
  finishProgressLine();
  std::fprintf(log_, "%s\n", text.c_str());
  std::fflush(log_);
}

bool HeadlessUi::askYesNo(const std::string& question) {
  questions_.push_back(question);
  finishProgressLine();
  return answer_(question);
}

void HeadlessUi::partChanged(StatePart part) { ++changes_[static_cast<size_t>(part)]; }

}  // namespace zor
