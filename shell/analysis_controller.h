#pragma once
// What connects the module window to the engine: the analysis view's start and end, the
// control panel's commands run as jobs on the window's worker thread, and the panel's texts
// made from the state's values. The threads and the hand-over are described in
// qt_analysis_ui.h.
//
// Commands that start a stage (auto analysis, optimization, the way radios, the parameters)
// do nothing while a job runs or waits to run; the panel disables them meanwhile and keeps
// STOP and "Permit interaction" live, which only set their atomic flags.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "core/analysis_state.h"
#include "shell/analytical_parameters.h"
#include "views/czorview.h"
#include "window/state_lock.h"
#include "window/state_parts.h"

namespace zor {

class CAUTPARA;
class CLmtDlg;
class CZORView;
class ModuleHost;
class QtAnalysisUi;
class StageWorker;

class AnalysisController : public ViewController {
  Q_OBJECT
 public:
  // view owns state and lock and outlives the controller; host outlives the view; panel, the
  // window's control panel (or none), is watched.
  AnalysisController(CZORView& view, AnalysisState& state, StateLock& lock, ModuleHost& host,
                     CAUTPARA* panel);
  ~AnalysisController() override;

  // The view's start: the settings from the host's profile, the view start of the engine, and
  // the control panel's start texts and states from the values. false when the view could not
  // start (its message is shown): no stage can run then.
  bool start() override;
  // Timer 1: the pipeline of the current way; queued behind a running job.
  void runPipeline() override;
  // Whether a job runs or waits to run.
  bool stageRunning() const override { return jobsInFlight_ > 0; }
  // An edit by hand as a job (applyModeEdit over the view's history); not while a job runs.
  void edit(const ModeEdit& edit) override;
  // The window goes: stops a running stage and waits for it, then writes the four settings to
  // the profile and the damping limit to the host. Once; later calls do nothing.
  void shutDown() override;

 private:
  using Job = std::function<void()>;

  void connectPanel();
  void showStartValues();
  bool commandAllowed() const;
  void post(Job job);
  // job as a change the history can undo: the state before it becomes a step.
  void postRecorded(Job job);
  void refresh(StateParts parts);
  void stageEnded();
  void showProgress(const QString& text);

  void autoAnalysis();
  void optimization();
  void stop();
  void chooseWay(int omaWay);
  void permitInteraction(int value);
  void setParameters();
  void parametersAccepted();
  void storeSettings(const AnalyticalParameters& parameters);

  CZORView& view_;
  AnalysisState& state_;
  StateLock& lock_;
  ModuleHost& host_;
  int englishUi_;
  QPointer<CAUTPARA> panel_;
  std::unique_ptr<QtAnalysisUi> ui_;
  std::unique_ptr<StageWorker> worker_;
  int jobsInFlight_ = 0;
  bool started_ = false;      // start() ran: the settings were loaded
  bool startedWell_ = false;  // and the view started: stages may run
  bool shutDown_ = false;
  AnalyticalParameters editedParameters_;  // the parameters dialog's, while it is open
  QPointer<CLmtDlg> parametersDialog_;
  // Parameters accepted while a job ran: stored when it ends (or when the window goes).
  std::optional<AnalyticalParameters> pendingParameters_;
};

}  // namespace zor
