#include "views/czorview.h"

#include "shell/analysis_controller.h"
#include "views/ccmpview.h"

namespace zor {

CZORView* currentView = nullptr;

CZORView::CZORView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CZORView"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  timer1_.setSingleShot(true);
  timer1_.setInterval(startDelayMs);
  connect(&timer1_, &QTimer::timeout, this, &CZORView::pipelineDue);
}

CZORView::~CZORView() {
  shutDown();
  if (currentView == this) currentView = nullptr;
}

void CZORView::initialUpdate(ModuleHost& host) {
  if (started_) return;
  started_ = true;
  currentCompareView = compareView;
  controller_ = std::make_unique<AnalysisController>(*this, state_, stateLock_, host);
  connect(controller_.get(), &AnalysisController::stateRefreshed, this, &CZORView::stateRefreshed);
  const bool startedWell = controller_->start();
  emit viewStarted();
  if (!startedWell) return;
  connect(this, &CZORView::pipelineDue, controller_.get(), &AnalysisController::runPipeline);
  timer1_.start();
}

CZORView::StateEdit CZORView::tryEditState() {
  if (stageRunning()) return {};
  StateLock::Hold hold = stateLock_.tryHold();
  if (!hold) return {};
  return {std::move(hold), &state_};
}

bool CZORView::stageRunning() const { return controller_ && controller_->stageRunning(); }

void CZORView::shutDown() {
  timer1_.stop();
  if (controller_) controller_->shutDown();
}

}  // namespace zor
