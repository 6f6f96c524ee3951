#pragma once
// The only way the stages reach the control panel and the user. The window implements it
// with the real panel; HeadlessUi (headless_ui.h) serves the runner and the tests.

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

class AnalysisUi {
 public:
  virtual ~AnalysisUi() = default;

  virtual void setControlText(int controlId, const std::string& text) = 0;
  virtual void enableControl(int controlId, bool enabled) = 0;
  virtual void showControl(int controlId, bool visible) = 0;
  // Radio group (value = index of the checked button) or check box (0/1).
  virtual void setControlValue(int controlId, int value) = 0;
  virtual void setFocus(int controlId) = 0;

  // A modal message with an OK button.
  virtual void showMessage(const std::string& text) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool askYesNo(const std::string& question) = 0;

  // Let waiting window messages run (the long stages call this at fixed points).
  virtual void drainMessages() = 0;
  virtual void redrawAnalysisView() = 0;
  virtual void redrawCompareView() = 0;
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
