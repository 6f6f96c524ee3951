#include "shell/analysis_controller.h"

#include <string_view>

#include "analysis/mode_list.h"
#include "platform/headless_ui.h"
#include "session/commands.h"
#include "shell/cautpara.h"
#include "shell/clmtdlg.h"
#include "shell/czorfrm.h"
#include "shell/qt_analysis_ui.h"
#include "shell/stage_endings.h"
#include "shell/stage_worker.h"
#include "views/ccmpview.h"
#include "views/czorview.h"
#include "window/module_host.h"

namespace zor {
namespace {

const int stageControls[] = {control::autoAnalysisButton, control::optimizationButton,
                             control::parametersButton, control::classicalRadio, control::omaRadio};

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

AnalysisController::AnalysisController(CZORView& view, AnalysisState& state, StateLock& lock,
                                       ModuleHost& host, CAUTPARA* panel)
    : view_(view),
      state_(state),
      lock_(lock),
      host_(host),
      englishUi_(host.hostContext().englishUi),
      panel_(panel) {
  ui_ = std::make_unique<QtAnalysisUi>(lock_, state_.flags.stopRequested, &view_,
                                       moduleWindowTitle(englishUi_));
  worker_ = std::make_unique<StageWorker>(lock_, [ui = ui_.get()] { ui->stageFinished(); });
  connect(ui_.get(), &QtAnalysisUi::progressShown, this, &AnalysisController::showProgress);
  connect(ui_.get(), &QtAnalysisUi::partsChanged, this, &AnalysisController::refresh);
  connect(ui_.get(), &QtAnalysisUi::stageEnded, this, &AnalysisController::stageEnded);
  connectPanel();
}

AnalysisController::~AnalysisController() { shutDown(); }

void AnalysisController::connectPanel() {
  CAUTPARA* panel = panel_.data();
  if (panel == nullptr) return;
  connect(panel, &CAUTPARA::autoAnalysisClicked, this, &AnalysisController::autoAnalysis);
  connect(panel, &CAUTPARA::optimizationClicked, this, &AnalysisController::optimization);
  connect(panel, &CAUTPARA::stopClicked, this, &AnalysisController::stop);
  connect(panel, &CAUTPARA::classicalClicked, this, [this] { chooseWay(0); });
  connect(panel, &CAUTPARA::omaClicked, this, [this] { chooseWay(1); });
  connect(panel, &CAUTPARA::permitInteractionClicked, this, &AnalysisController::permitInteraction);
  connect(panel, &CAUTPARA::setParametersClicked, this, &AnalysisController::setParameters);
}

bool AnalysisController::start() {
  if (started_) return startedWell_;
  started_ = true;
  // The view start's messages (a damaged modal summary) are shown once the panel is set.
  HeadlessUi startUi(nullptr);
  {
    // No job has run yet: the state is the window's.
    StateLock::Hold hold = lock_.tryHold();
    startedWell_ = openTest(host_.hostContext(), host_.profile(), state_, startUi).ok();
    showStartValues();
  }
  for (const std::string& message : startUi.messages()) ui_->openMessageBox(fromUtf8(message));
  return startedWell_;
}

void AnalysisController::showStartValues() {
  CAUTPARA* panel = panel_.data();
  if (panel == nullptr) return;
  const RunFlags& flags = state_.flags;
  panel->showControl(control::mimoLabel, state_.test.inputCount > 1);
  panel->enableControl(control::classicalRadio, flags.classicalAvailable != 0);
  panel->enableControl(control::optimizationButton, flags.optimizationEnabled != 0);
  panel->setControlValue(control::classicalRadio, state_.spectra.omaWay);
  panel->setControlValue(control::permitInteraction, flags.permitInteraction);
  for (int id : {control::initialErrorF, control::currentErrorF, control::initialErrorT,
                 control::currentErrorT})
    panel->setControlText(id, QString());
  panel->setControlFocus(control::optimizationButton);
  if (!startedWell_)
    for (int id : stageControls) panel->enableControl(id, false);
}

void AnalysisController::post(Job job) {
  ++jobsInFlight_;
  if (CAUTPARA* panel = panel_.data()) panel->setStageRunning(true);
  worker_->post(std::move(job));
}

bool AnalysisController::commandAllowed() const {
  return startedWell_ && !shutDown_ && !stageRunning();
}

void AnalysisController::postRecorded(Job job) {
  post([this, job = std::move(job)] {
    EditSnapshot before = view_.history().snapshotOf(state_);
    job();
    view_.history().record(std::move(before), state_);
  });
}

void AnalysisController::edit(const ModeEdit& edit) {
  if (!commandAllowed()) return;
  state_.flags.stopRequested = 0;
  post([this, edit] { applyModeEdit(state_, view_.history(), edit, *ui_); });
}

void AnalysisController::runPipeline() {
  if (!startedWell_ || shutDown_) return;
  post([this] {
    // The steps before belong to the data set the pipeline replaces.
    view_.history().forget();
    loadTestData(state_, ui_.get(), *ui_);
  });
}

void AnalysisController::autoAnalysis() {
  if (!commandAllowed()) return;
  state_.flags.stopRequested = 0;
  postRecorded([this] {
    // Without an optimization to follow (STOP or a failure during the search, or no mode
    // found), the command says how it ended.
    int foundModes = -1;
    const StageStatus status =
        zor::autoAnalysis(state_, *ui_, [this, &foundModes](const char* step) {
          if (std::string_view(step) == "optimization") foundModes = state_.modes.modeCount;
        });
    if (foundModes <= 0)
      ui_->showProgress(searchEnding(state_, status, state_.flags.stopRequested != 0));
  });
}

void AnalysisController::optimization() {
  if (!commandAllowed()) return;
  state_.flags.stopRequested = 0;
  postRecorded([this] { optimizeModes(state_, *ui_); });
}

void AnalysisController::stop() { state_.flags.stopRequested = 1; }

void AnalysisController::permitInteraction(int value) {
  state_.flags.permitInteraction = value != 0 ? 1 : 0;
}

void AnalysisController::chooseWay(int omaWay) {
  int current = omaWay;
  if (commandAllowed())
    if (StateLock::Hold hold = lock_.tryHold()) current = state_.spectra.omaWay;
  if (current == omaWay) {
    // The click changed nothing (the way is already this one): the radios keep showing it.
    if (CAUTPARA* panel = panel_.data())
      if (StateLock::Hold hold = lock_.tryHold())
        panel->setControlValue(control::classicalRadio, state_.spectra.omaWay);
    return;
  }
  post([this, omaWay] {
    view_.history().forget();
    switchWay(state_, omaWay, ui_.get(), *ui_);
  });
}

void AnalysisController::setParameters() {
  if (!commandAllowed() || parametersDialog_ != nullptr) return;
  {
    StateLock::Hold hold = lock_.tryHold();
    if (!hold) return;
    editedParameters_ = analyticalParameters(state_.settings);
  }
  auto* dialog = new CLmtDlg(editedParameters_, englishUi_, &view_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, &AnalysisController::parametersAccepted);
  parametersDialog_ = dialog;
  dialog->open();
}

void AnalysisController::parametersAccepted() {
  view_.update();
  if (stageRunning()) {
    // The settings change once the running job ends; no re-screening then.
    pendingParameters_ = editedParameters_;
    return;
  }
  postRecorded([this, parameters = editedParameters_] {
    const int before = state_.modes.modeCount;
    if (applyParameters(state_, parameters, *ui_).ok() && before > 0)
      ui_->showProgress(screeningEnding(state_, before));
  });
}

void AnalysisController::storeSettings(const AnalyticalParameters& parameters) {
  StateLock::Hold hold = lock_.tryHold();
  if (!hold) {
    pendingParameters_ = parameters;
    return;
  }
  EditSnapshot before = view_.history().snapshotOf(state_);
  storeParameters(parameters, state_.settings);
  view_.history().record(std::move(before), state_);
}

void AnalysisController::showProgress(const QString& text) {
  if (CAUTPARA* panel = panel_.data()) panel->setControlText(control::progressText, text);
}

void AnalysisController::refresh(StateParts parts) {
  if (CAUTPARA* panel = panel_.data()) {
    if (hasPart(parts, StatePart::modes)) {
      const ModeListTexts list = modeListTexts(state_.test, state_.modes);
      panel->setControlText(control::modeListFirst, fromUtf8(list.first));
      panel->setControlText(control::modeListSecond, fromUtf8(list.second));
    }
    if (hasPart(parts, StatePart::fit)) {
      const ErrorTexts errors = errorTexts(state_.test, state_.fit);
      panel->setControlText(control::initialErrorF, fromUtf8(errors.initialF));
      panel->setControlText(control::initialErrorT, fromUtf8(errors.initialT));
      panel->setControlText(control::currentErrorF, fromUtf8(errors.currentF));
      panel->setControlText(control::currentErrorT, fromUtf8(errors.currentT));
    }
    if (hasPart(parts, StatePart::flags)) {
      panel->setControlValue(control::classicalRadio, state_.spectra.omaWay);
      panel->enableControl(control::optimizationButton, state_.flags.optimizationEnabled != 0);
    }
  }
  emit stateRefreshed(parts);
  view_.update();
  if (view_.compareView != nullptr) view_.compareView->update();
}

void AnalysisController::stageEnded() {
  --jobsInFlight_;
  if (jobsInFlight_ == 0) {
    if (pendingParameters_) {
      const AnalyticalParameters parameters = *pendingParameters_;
      pendingParameters_.reset();
      storeSettings(parameters);
    }
    if (CAUTPARA* panel = panel_.data()) panel->setStageRunning(false);
  }
  // With a job queued behind this one the worker may have the state again: the parts then
  // wait for that job's notices or its end.
  if (StateLock::Hold hold = lock_.tryHold())
    refresh(ui_->takeChangedParts() | partBit(StatePart::flags));
}

void AnalysisController::shutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  state_.flags.stopRequested = 1;
  ui_->close();
  if (CLmtDlg* dialog = parametersDialog_.data()) {
    dialog->disconnect(this);
    delete dialog;
  }
  worker_->stop();
  if (!started_) return;
  // The worker has ended: the state is the window's alone.
  if (pendingParameters_) {
    const AnalyticalParameters parameters = *pendingParameters_;
    pendingParameters_.reset();
    storeSettings(parameters);
  }
  saveSettings(state_.settings, host_.profile());
}

}  // namespace zor
