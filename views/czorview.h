#pragma once
// The analysis view, the upper-right pane of the module's window: the links the frame sets,
// the view start once the panes are linked, and timer 1, whose single tick one second after
// the start asks for the pipeline, so the window is shown before any data are read.
//
// It holds the analysis state and draws it (analysis_plot.h): the summary spectrum, the
// indicator curves, the threshold, the modes and the band. With the mouse the user chooses
// the band (a drag toggles the dragged lines, the right button takes every line but the
// ends) and drags the threshold; a double-click toggles "Permit interaction". Band and
// threshold are left alone while a stage runs. It prints itself and makes pictures.

#include <QTimer>
#include <QWidget>

#include "core/analysis_state.h"
#include "shell/czorfrm.h"
#include "views/analysis_plot.h"
#include "views/view_commands.h"

namespace zor {

class CAUTPARA;
class CCMPView;

class CZORView : public QWidget, public CommandTarget {
  Q_OBJECT
 public:
  static constexpr int startDelayMs = 1000;

  explicit CZORView(QWidget* parent = nullptr);
  ~CZORView() override;

  CAUTPARA* controlPanel = nullptr;  // set by the frame
  CCMPView* compareView = nullptr;   // set by the frame

  // The view start, called once by the frame after the pane links are set: publishes the
  // compare view as currentCompareView, emits viewStarted and starts timer 1.
  void initialUpdate();
  bool started() const { return started_; }
  bool pipelineTimerActive() const { return timer1_.isActive(); }

  // The analysis state the panes show.
  const AnalysisState& state() const { return state_; }
  // The state for the code that runs the stages on it; the view itself changes only the
  // band and the threshold, and only while no stage runs.
  AnalysisState& editableState() { return state_; }

  const AnalysisInteraction& interaction() const { return interaction_; }
  // The pane's colours: the host's, or the module's defaults outside a host.
  PlotLook look() const;
  // Draws the view's page (the screen, a printed page, a picture).
  void drawPage(QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                int deviceHeight) const;
  PageCommands& pageCommands() { return commands_; }

  bool handlesCommand(int commandId) const override;
  void runCommand(int commandId) override;

 signals:
  void viewStarted();
  // Timer 1 has ticked (once): the pipeline of the current way is due.
  void pipelineDue();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool bandEditable() const;
  Edges plot() const;
  void bandChanged();
  void togglePermitInteraction();
  void closeFrameOnce();

  QTimer timer1_;
  bool started_ = false;
  AnalysisState state_;
  AnalysisInteraction interaction_;
  PageCommands commands_;
  bool closeRequested_ = false;
};

// The analysis view the control panel's handlers last acted on.
extern CZORView* currentView;

}  // namespace zor
