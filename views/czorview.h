#pragma once
// The analysis view, the upper-right pane of the module's window, and the owner of the
// window's analysis state. It holds the state, the lock that guards it and the controller
// that runs the stages on the window's worker thread (shell/analysis_controller.h; the
// threads are described in shell/qt_analysis_ui.h).
//
// Reading the state on the window's thread (painting, printing, the panes): take
// tryHoldState() first and read state() only while the hold is true. The hold is refused,
// never waited for, while the worker has the state; draw the picture cached at the last
// refresh then. stateRefreshed is emitted with the state held, whenever a stage reported a
// change and when a job ends: the place to rebuild cached pictures. Changing the state from
// the window (the band, the threshold): tryEditState(), which is refused while a stage runs
// or waits to run.
//
// Its start, once the panes are linked: the settings from the host's profile, the view
// start, the control panel's start values, and timer 1, whose single tick one second later
// runs the pipeline, so the window is shown before any data are read. When it goes (or the
// frame before it) a running stage is stopped and waited for, and the settings are written
// back.

#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/analysis_state.h"
#include "shell/state_lock.h"
#include "shell/state_parts.h"

namespace zor {

class AnalysisController;
class CAUTPARA;
class CCMPView;
class ModuleHost;

class CZORView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int startDelayMs = 1000;

  explicit CZORView(QWidget* parent = nullptr);
  ~CZORView() override;

  CAUTPARA* controlPanel = nullptr;  // set by the frame
  CCMPView* compareView = nullptr;   // set by the frame

  // The view start, called once by the frame after the pane links are set: publishes the
  // compare view as currentCompareView, starts the analysis state from the host's test and
  // profile, emits viewStarted and starts timer 1.
  void initialUpdate(ModuleHost& host);
  bool started() const { return started_; }
  bool pipelineTimerActive() const { return timer1_.isActive(); }

  // The analysis state; read it on the window's thread only under a hold.
  const AnalysisState& state() const { return state_; }
  StateLock::Hold tryHoldState() const { return stateLock_.tryHold(); }

  // The state for the window's own change, held; empty while a stage runs or waits to run.
  struct StateEdit {
    StateLock::Hold hold;
    AnalysisState* state = nullptr;
    explicit operator bool() const { return state != nullptr; }
    AnalysisState* operator->() const { return state; }
  };
  StateEdit tryEditState();

  // Whether a stage runs or waits to run.
  bool stageRunning() const;
  // Stops a running stage, waits for it and writes the settings back; once.
  void shutDown();

 signals:
  void viewStarted();
  // Timer 1 has ticked (once): the pipeline of the current way is due.
  void pipelineDue();
  // The state is held while the handlers run: these parts changed.
  void stateRefreshed(zor::StateParts parts);

 private:
  AnalysisState state_;
  mutable StateLock stateLock_;
  std::unique_ptr<AnalysisController> controller_;
  QTimer timer1_;
  bool started_ = false;
};

// The analysis view the control panel's handlers last acted on.
extern CZORView* currentView;

}  // namespace zor
