#pragma once
// The only way the stages reach the user. The window implements it on its control panel;
// HeadlessUi (headless_ui.h) serves the runner and the tests. The control ids of the panel
// are named here so that the window and its tests agree on them.

#include <string>

namespace zor {

// Control ids of the control panel, as on its dialog template.
namespace control {
inline constexpr int classicalRadio = 3000;
inline constexpr int omaRadio = 3001;
inline constexpr int permitInteraction = 3007;
inline constexpr int initialErrorF = 3008;
inline constexpr int currentErrorF = 3009;
inline constexpr int mimoLabel = 3010;
inline constexpr int fittingErrorFBox = 3011;
inline constexpr int fittingErrorTBox = 3012;
inline constexpr int initialErrorT = 3015;
inline constexpr int currentErrorT = 3016;
inline constexpr int stopButton = 3021;
inline constexpr int optimizationButton = 3030;
inline constexpr int parametersButton = 8013;
inline constexpr int progressText = 10066;
inline constexpr int autoAnalysisButton = 20019;
inline constexpr int modeListFirst = 20031;
inline constexpr int modeListSecond = 20032;
}  // namespace control

// The parts of the analysis state a window shows; a stage names the one it changed.
enum class StatePart { data, band, modes, fit, groups, settings, flags };

// The kinds of the questions the stages repeat: whether to go on with the optimization, and
// whether to delete a mode for a reason of the screening (deleteMode + the reason's number).
namespace questionKind {
inline constexpr int continueOptimization = 1;
inline constexpr int deleteMode = 100;
}  // namespace questionKind

// Everything a stage may ask of the user while it runs. The stages run on a worker thread in
// the window: an implementation hands progress and notices over to the window's thread and
// blocks the worker only for a message or a question until the user has answered.
class AnalysisUi {
 public:
  virtual ~AnalysisUi() = default;

  // The text of the progress area: the stage's caption, then, after a line break, its detail.
  virtual void showProgress(const std::string& text) = 0;
  // A modal message with an OK button.
  virtual void showMessage(const std::string& text) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool askYesNo(const std::string& question) = 0;
  // A question that a stage asks again and again, of a kind (questionKind): a window may offer
  // "Yes to all" and "No to all" beside Yes and No, which answer the later questions of the
  // same kind until the stage ends. By default the plain question.
  virtual bool askYesNoToAll(const std::string& question, int kind) {
    static_cast<void>(kind);
    return askYesNo(question);
  }
  // The stage changed a part of the state: what shows it must be drawn again.
  virtual void partChanged(StatePart part) = 0;
};

// What a numeric kernel needs to show its one message: where, and in which language.
// A null ui keeps the kernel silent.
struct Reporter {
  AnalysisUi* ui = nullptr;
  int englishUi = 1;

  void show(const char* english, const char* chinese) const {
    if (ui != nullptr) ui->showMessage(englishUi != 0 ? english : chinese);
  }
};

}  // namespace zor
