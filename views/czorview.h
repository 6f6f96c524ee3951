#pragma once
// The analysis view, the upper-right pane of the module's window, and the owner of the
// window's analysis state. It holds the state, the lock that guards it and the controller
// that runs the stages on the window's worker thread.
//
// Reading the state on the window's thread (painting, printing, the panes): take
// tryHoldState() first and read state() only while the hold is true. The hold is refused,
// never waited for, while the worker has the state; the view then shows the picture it drew
// last. stateRefreshed is emitted with the state held, whenever a stage reported a change and
// when a job ends. Changing the state from the window (the band, the threshold): tryEditState(),
// which is refused while a stage runs or waits to run.
//
// It draws the state (analysis_plot.h): the summary spectrum, the indicator curves, the
// threshold, the modes and the band. With the mouse the user chooses the band (a drag toggles
// the dragged lines, the right button takes every line but the ends) and drags the threshold;
// a double-click toggles "Permit interaction". The wheel zooms about the mouse (with Shift it
// moves the zoomed lines), "+" and "-" zoom about the middle, Escape shows the whole spectrum
// again. It prints itself and makes pictures.
//
// It keeps the history of the user's changes to the list, the band, the threshold and the
// parameters (session/edit_history.h), which the controller's jobs and the view's own band and
// threshold changes add to; read and change it only under a hold, as the state.
//
// The stages, the control panel's commands and the settings are the controller's, which the
// window above makes for the view at its start (ViewController).
//
// Its start, once the panes are linked: the settings from the host's profile, the view
// start, the control panel's start values, and timer 1, whose single tick one second later
// runs the pipeline, so the window is shown before any data are read. When it goes (or the
// frame before it) a running stage is stopped and waited for, and the settings are written
// back.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/analysis_state.h"
#include "session/edit_history.h"
#include "views/analysis_plot.h"
#include "views/view_commands.h"
#include "window/state_lock.h"
#include "window/state_parts.h"

namespace zor {

class CCMPView;
class ControlPanel;
class ModuleHost;

// What runs the stages of a view on the window's worker thread.
class ViewController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The view's start; false when the view could not start (its message is shown).
  virtual bool start() = 0;
  // Timer 1: the pipeline of the current way.
  virtual void runPipeline() = 0;
  // Whether a job runs or waits to run.
  virtual bool stageRunning() const = 0;
  // Stops a running stage and waits for it; once.
  virtual void shutDown() = 0;
  // An edit of the list or the band by hand, as a job; ignored while a job runs.
  virtual void edit(const ModeEdit& edit) { (void)edit; }

 signals:
  // On the window's thread, with the state held: these parts changed.
  void stateRefreshed(zor::StateParts parts);
};

class CZORView;
// Makes the controller of a view, which owns state and lock and outlives the controller.
using ControllerFactory = std::function<std::unique_ptr<ViewController>(
    CZORView& view, AnalysisState& state, StateLock& lock, ModuleHost& host)>;

class CZORView : public QWidget, public CommandTarget {
  Q_OBJECT
 public:
  static constexpr int startDelayMs = 1000;

  explicit CZORView(QWidget* parent = nullptr);
  ~CZORView() override;

  ControlPanel* controlPanel = nullptr;  // set by the frame
  CCMPView* compareView = nullptr;       // set by the frame

  // The view start, called once by the frame after the pane links are set: publishes the
  // compare view as currentCompareView, makes the controller, starts the analysis state from
  // the host's test and profile and starts timer 1.
  void initialUpdate(ModuleHost& host, const ControllerFactory& makeController);
  bool started() const { return started_; }
  bool pipelineTimerActive() const { return timer1_.isActive(); }

  // The analysis state; read it on the window's thread only under a hold.
  const AnalysisState& state() const { return state_; }
  StateLock::Hold tryHoldState() const { return stateLock_.tryHold(); }
  // The state itself, for tests that fill it while no stage runs.
  AnalysisState& editableState() { return state_; }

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

  const AnalysisInteraction& interaction() const { return interaction_; }
  // The lines the plot shows now.
  ShownLines shownLines() const;
  // The history of the user's changes; under a hold.
  EditHistory& history() { return history_; }
  const EditHistory& history() const { return history_; }
  // An edit of the list or the band by hand (the diagram, the mode table), run by the
  // controller as a job; nothing while a stage runs.
  void requestEdit(const ModeEdit& edit);
  // The pane's colours: the host's, or the module's defaults outside a host.
  PlotLook look() const;
  // Draws the view's page (the screen, a printed page, a picture); the caller holds the state.
  void drawPage(QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                int deviceHeight) const;
  PageCommands& pageCommands() { return commands_; }

  bool handlesCommand(int commandId) const override;
  void runCommand(int commandId) override;

 signals:
  // Timer 1 has ticked (once): the pipeline of the current way is due.
  void pipelineDue();
  // The state is held while the handlers run: these parts changed.
  void stateRefreshed(zor::StateParts parts);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool bandEditable() const;
  Edges plot() const;
  // The line under a mouse x, on the whole spectrum or on the zoomed lines.
  int lineAt(int x) const;
  void bandChanged();
  void togglePermitInteraction();
  void closeFrameOnce();

  AnalysisState state_;
  mutable StateLock stateLock_;
  std::unique_ptr<ViewController> controller_;
  QTimer timer1_;
  bool started_ = false;
  AnalysisInteraction interaction_;
  EditHistory history_;
  // The state before a band or threshold drag, for its undo step.
  std::optional<EditSnapshot> beforeDrag_;
  PageCommands commands_;
  QImage lastPicture_;  // what the view drew last, shown while a stage holds the state
  bool closeRequested_ = false;
};

}  // namespace zor
