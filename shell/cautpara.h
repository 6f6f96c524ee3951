#pragma once
// The control panel, the upper-left pane of the module's window: the form of template 7013
// with the buttons that drive the analysis, the choice of the way, "Permit interaction", the
// progress text, the two fitting-error groups and the two columns of the mode list.
//
// The panel runs nothing itself. Each command emits its signal; a controller connects to the
// signals and drives the stages, writes the panel's texts through setControlText and calls
// setStageRunning while a stage runs, which disables every control that starts a stage and leaves
// STOP live. Controls carry their template id as object name ("20019"), so they are found by id.

#include <QHash>
#include <QScrollArea>
#include <QSet>

#include "platform/analysis_ui.h"
#include "window/control_panel.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;

namespace zor {

class CZORView;

class CAUTPARA : public QScrollArea, public ControlPanel {
  Q_OBJECT
 public:
  explicit CAUTPARA(QWidget* parent = nullptr);

  CZORView* analysisView = nullptr;  // set by the frame

  // The form's start: with englishUi nonzero the captions become English (the template's
  // captions are Chinese).
  void initialUpdate(int englishUi);

  // The control of a template id, or nullptr.
  QWidget* control(int controlId) const override;
  // The size the whole form needs; the frame gives the pane this size.
  QSize formSize() const;
  // The room the vertical scroll bar takes beside the form when the pane is too short for it.
  int verticalScrollBarWidth() const;

  void setControlText(int controlId, const QString& text) override;
  QString controlText(int controlId) const;
  // Whether the control is enabled while no stage runs; a running stage overrides this
  // for the controls that start a stage.
  void enableControl(int controlId, bool enabled);
  void showControl(int controlId, bool visible);
  // The radio group of 3000/3001 (0 Classical, 1 OMA) or the check box 3007 (0/1).
  void setControlValue(int controlId, int value);
  void setControlFocus(int controlId);

  // The values of the radio group ("wayValue") and of the check box ("permitValue").
  int wayValue() const;
  int permitValue() const override;

  // While running, the controls that start a stage (auto analysis, optimization, the
  // parameters and the two way radios) are disabled; STOP and "Permit interaction" stay live.
  void setStageRunning(bool running);
  bool stageRunning() const { return stageRunning_; }

 signals:
  void autoAnalysisClicked();
  void optimizationClicked();
  void setParametersClicked();
  void stopClicked();
  void classicalClicked();
  void omaClicked();
  void permitInteractionClicked(int permitValue);

 private:
  QWidget* buildForm();
  QWidget* buildModeList();
  QAbstractButton* addButton(QAbstractButton* button, int controlId, const char* caption);
  QLabel* addStatic(int controlId, const char* caption, bool sunken, QLabel* label = nullptr);
  void connectCommand(int controlId, void (CAUTPARA::*signal)());
  void applyEnabled(int controlId);

  QWidget* form_ = nullptr;
  QButtonGroup* wayGroup_ = nullptr;
  QHash<int, QWidget*> controls_;
  QSet<int> disabledControls_;  // disabled outside a stage
  bool stageRunning_ = false;
};

}  // namespace zor
