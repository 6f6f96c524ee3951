#pragma once
// What a stage tells its caller when it ends: it finished, the user stopped it, or it failed. A
// failing stage has shown its reason to the user as it stopped; message says it again for the
// caller (a log, an exit status).

#include <string>
#include <utility>
#include <vector>

#include "platform/analysis_ui.h"

namespace zor {

struct StageStatus {
  enum class Kind { done, stopped, failed };
  Kind kind = Kind::done;
  std::string message;
  // Messages the stage showed that did not stop it: what it did stands, but something after
  // it (a later file, say) could not be done.
  std::vector<std::string> warnings;

  static StageStatus done() { return {}; }
  static StageStatus stopped() { return {Kind::stopped, {}, {}}; }
  static StageStatus failed(std::string text) { return {Kind::failed, std::move(text), {}}; }

  bool ok() const { return kind == Kind::done; }
  bool failedWithMessage() const { return kind == Kind::failed; }
};

// Shows text as the stage's closing message and returns the failure that carries it.
inline StageStatus failWith(AnalysisUi& ui, std::string text) {
  ui.showMessage(text);
  return StageStatus::failed(std::move(text));
}

}  // namespace zor
