#include "views/czorview.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "session/band_choice.h"
#include "views/ccmpview.h"
#include "window/control_panel.h"

namespace zor {
namespace {

bool onlyLeftButton(const QMouseEvent* event) {
  return event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
}

}  // namespace

CZORView::CZORView(QWidget* parent)
    : QWidget(parent),
      commands_(
          this,
          [this](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                 int deviceHeight) { drawPage(painter, client, target, look, deviceHeight); },
          [this] { return look(); }) {
  setObjectName(QStringLiteral("CZORView"));
  setFocusPolicy(Qt::StrongFocus);
  // The view paints its whole client area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  timer1_.setSingleShot(true);
  timer1_.setInterval(startDelayMs);
  connect(&timer1_, &QTimer::timeout, this, &CZORView::pipelineDue);
}

CZORView::~CZORView() { shutDown(); }

void CZORView::initialUpdate(ModuleHost& host, const ControllerFactory& makeController) {
  if (started_) return;
  started_ = true;
  currentCompareView = compareView;
  controller_ = makeController(*this, state_, stateLock_, host);
  connect(controller_.get(), &ViewController::stateRefreshed, this, &CZORView::stateRefreshed);
  connect(controller_.get(), &ViewController::stateRefreshed, this, [this] {
    update();
    if (compareView != nullptr) compareView->update();
  });
  const bool startedWell = controller_->start();
  if (!startedWell) return;
  connect(this, &CZORView::pipelineDue, controller_.get(), &ViewController::runPipeline);
  timer1_.start();
}

CZORView::StateEdit CZORView::tryEditState() {
  if (stageRunning()) return {};
  StateLock::Hold hold = stateLock_.tryHold();
  if (!hold) return {};
  return {std::move(hold), &state_};
}

ShownLines CZORView::shownLines() const {
  return zor::shownLines(interaction_, state_.spectra.lineCount);
}

void CZORView::requestEdit(const ModeEdit& edit) {
  if (controller_ && !stageRunning()) controller_->edit(edit);
}

bool CZORView::stageRunning() const { return controller_ && controller_->stageRunning(); }

void CZORView::shutDown() {
  timer1_.stop();
  if (controller_) controller_->shutDown();
}

PlotLook CZORView::look() const { return paneLook(); }

void CZORView::drawPage(QPainter& painter, const Edges& client, PlotTarget target,
                        const PlotLook& look, int deviceHeight) const {
  drawAnalysisPage(painter, client, target, look, state_, interaction_, std::time(nullptr),
                   deviceHeight);
}

bool CZORView::handlesCommand(int commandId) const { return PageCommands::handles(commandId); }

void CZORView::runCommand(int commandId) {
  // Printing and pictures read the state: not while the worker holds it.
  const StateLock::Hold hold = tryHoldState();
  if (!hold) return;
  commands_.run(
      commandId,
      defaultPictureName(state_.test.testPath, PictureKind::optimization, state_.test.englishUi),
      state_.test.englishUi);
}

// While the worker holds the state the view shows what it drew last: painting never waits.
void CZORView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const StateLock::Hold hold = tryHoldState();
  if (!hold) {
    if (!lastPicture_.isNull()) painter.drawImage(0, 0, lastPicture_);
    return;
  }
  if (state_.spectra.pointCount == 0) {
    closeFrameOnce();
    return;
  }
  // Drawn at the screen's pixel density, in the pane's own units.
  const qreal ratio = devicePixelRatioF();
  QImage picture(size() * ratio, QImage::Format_RGB32);
  picture.setDevicePixelRatio(ratio);
  picture.fill(hostColor(look().colors[0]));
  QPainter onPicture(&picture);
  drawPage(onPicture, {0, 0, width(), height()}, PlotTarget::screen, look(), 0);
  onPicture.end();
  painter.drawImage(0, 0, picture);
  lastPicture_ = std::move(picture);
}

// Nothing was loaded: the window has nothing to show and closes.
void CZORView::closeFrameOnce() {
  if (closeRequested_) return;
  closeRequested_ = true;
  for (QWidget* parent = parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parent)) {
      QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
      return;
    }
  }
}

// The caller holds the state for an edit.
bool CZORView::bandEditable() const {
  const Spectra& spectra = state_.spectra;
  return spectra.lineCount >= 3 && state_.band.lineCount() == spectra.lineCount;
}

Edges CZORView::plot() const { return screenPlotRect(width(), height()); }

int CZORView::lineAt(int x) const {
  const int lines = state_.spectra.lineCount;
  const ShownLines shown = shownLines();
  if (shown.first == 0 && shown.last == lines - 1) return lineAtX(x, lines, plot());
  return lineAtX(x, shown, plot());
}

void CZORView::mousePressEvent(QMouseEvent* event) {
  const StateEdit edit = tryEditState();
  if (!edit || !bandEditable()) return;
  if (event->button() == Qt::RightButton) {
    EditSnapshot before = history_.snapshotOf(state_);
    selectAllLines(state_);
    history_.record(std::move(before), state_);
    bandChanged();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  beforeDrag_ = history_.snapshotOf(state_);
  const QPoint at = event->position().toPoint();
  const int lines = state_.spectra.lineCount;
  const int line = lineAt(at.x());
  // A press outside the plot or on its end lines begins no band.
  if (plot().contains(at.x(), at.y()) && line > 0 && line < lines - 1) {
    interaction_.bandDragging = true;
    interaction_.bandAnchor = interaction_.bandCurrent = line;
  }
}

void CZORView::mouseMoveEvent(QMouseEvent* event) {
  const StateEdit edit = tryEditState();
  if (!edit || !bandEditable()) return;
  const Edges p = plot();
  const QPoint at = event->position().toPoint();
  const bool inPlot = p.contains(at.x(), at.y());
  const int distance = std::abs(at.y() - thresholdY(state_.settings.mifThreshold, p));
  const bool leftHeld = onlyLeftButton(event);
  if (inPlot && distance < 3 && !interaction_.thresholdGrab) {
    if (!leftHeld) {
      interaction_.thresholdGrab = true;
      interaction_.grabX = at.x();
      update();
    }
  } else if (!leftHeld && interaction_.thresholdGrab && (distance > 3 || !inPlot)) {
    interaction_.thresholdGrab = false;
    update();
  }
  if (leftHeld && inPlot) {
    if (interaction_.thresholdGrab) {
      state_.settings.mifThreshold = thresholdAtY(at.y(), p);
      interaction_.grabX = at.x();
      update();
    } else if (interaction_.bandDragging) {
      interaction_.bandCurrent = std::clamp(lineAt(at.x()), 0, state_.spectra.lineCount - 1);
      update();
    }
  }
  setCursor(interaction_.thresholdGrab ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void CZORView::mouseReleaseEvent(QMouseEvent* event) {
  const StateEdit edit = tryEditState();
  if (event->button() != Qt::LeftButton) return;
  std::optional<EditSnapshot> before = std::move(beforeDrag_);
  beforeDrag_.reset();
  if (!edit || !bandEditable()) return;
  const bool dragged = interaction_.bandDragging;
  toggleBand(state_, dragged ? interaction_.bandAnchor : 0, dragged ? interaction_.bandCurrent : 0);
  interaction_.bandDragging = false;
  interaction_.bandAnchor = interaction_.bandCurrent = 0;
  if (before) history_.record(std::move(*before), state_);
  bandChanged();
}

void CZORView::wheelEvent(QWheelEvent* event) {
  const int lines = state_.spectra.lineCount;
  const int notches = event->angleDelta().y() / 120;
  if (lines < 3 || notches == 0) return;
  if (event->modifiers().testFlag(Qt::ShiftModifier)) {
    panShown(interaction_, lines, -notches * std::max(shownLines().span() / 10, 1));
  } else {
    const int line = lineAt(event->position().toPoint().x());
    zoomAround(interaction_, lines, line, std::pow(0.8, notches));
  }
  update();
}

void CZORView::keyPressEvent(QKeyEvent* event) {
  const int lines = state_.spectra.lineCount;
  const ShownLines shown = shownLines();
  if (event->key() == Qt::Key_Escape) {
    showWholeSpectrum(interaction_);
  } else if (event->text() == QStringLiteral("+")) {
    zoomAround(interaction_, lines, (shown.first + shown.last) / 2, 0.8);
  } else if (event->text() == QStringLiteral("-")) {
    zoomAround(interaction_, lines, (shown.first + shown.last) / 2, 1.25);
  } else if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    const int step = std::max(shown.span() / 10, 1);
    panShown(interaction_, lines, event->key() == Qt::Key_Left ? -step : step);
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  update();
}

void CZORView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    togglePermitInteraction();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

// The check box of the control panel is the one switch of "Permit interaction": the
// double-click clicks it, so whatever follows a click on it follows here too.
void CZORView::togglePermitInteraction() {
  int permit = 1 - state_.flags.permitInteraction;
  if (controlPanel != nullptr) {
    if (auto* box =
            qobject_cast<QAbstractButton*>(controlPanel->control(control::permitInteraction))) {
      box->click();
      permit = controlPanel->permitValue();
    }
  }
  if (const StateEdit edit = tryEditState()) state_.flags.permitInteraction = permit;
}

void CZORView::bandChanged() {
  if (controlPanel != nullptr)
    controlPanel->setControlText(
        control::progressText,
        QString::fromUtf8(state_.test.text("\nChoose frequency district for analysis please!",
                                           "\n请选择分析频率区间！")));
  update();
  if (compareView != nullptr) compareView->update();
  // The band fields and the undo steps of the mode table follow.
  emit stateRefreshed(partBit(StatePart::band) | partBit(StatePart::settings));
}

}  // namespace zor
