/*
 * Draws the compare view and turns mouse and key input into changes of its window, its picked pole
 * or the mode list. A paint takes hold of the analysis state, lets drawPage render into an image
 * and keeps that image for paints that find the state taken. drawPage also stores the style, the
 * line count, the window and the curves it used; the input handlers work on these stored values,
 * so they act on what the user sees. Handlers change window_ or selectedPole_ and call update(),
 * while edits go to the analysis view as requests.
 */
#include "views/ccmpview.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "core/analysis_state.h"
#include "views/ccmppara.h"
#include "views/czorview.h"

namespace zor {
namespace {

// Tests the buttons held down, since button() names none in a move event. A second button or a
// modifier key stops the drag from following the mouse.
bool onlyLeftButton(const QMouseEvent* event) {
  return event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
}

}  // namespace

CCMPView* currentCompareView = nullptr;

// The page commands draw through the same drawPage as the screen, by callbacks that capture this.
CCMPView::CCMPView(QWidget* parent)
    : QWidget(parent),
      commands_(
          this,
          [this](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                 int deviceHeight) { drawPage(painter, client, target, look, deviceHeight); },
          [this] { return look(); }) {
  setObjectName(QStringLiteral("CCMPView"));
  setFocusPolicy(Qt::StrongFocus);
  // Until results exist the view draws nothing: the pane stays plain.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

// Clears the published pointer only if it is this view's own, so that the panel's redraw does not
// reach a destroyed view and another published view stays known.
CCMPView::~CCMPView() {
  if (currentCompareView == this) currentCompareView = nullptr;
}

// Points into the analysis view's state without taking hold of it; null until the frame has set
// optimizationView.
const AnalysisState* CCMPView::analysisState() const {
  return optimizationView != nullptr ? &optimizationView->state() : nullptr;
}

Edges CCMPView::plot() const { return screenPlotRect(width(), height()); }

CompareSelection CCMPView::selection() const {
  CompareSelection chosen;
  if (parameterPanel != nullptr) {
    chosen.displayStyle = parameterPanel->displayStyle;
    chosen.pointSelection = parameterPanel->pointSelection();
    chosen.inputSelection = parameterPanel->inputSelection();
  }
  return chosen;
}

PlotLook CCMPView::look() const { return paneLook(); }

// Callers hold the state during the call. Besides drawing, it refreshes the members that the input
// handlers read, for a print as well as for the screen.
void CCMPView::drawPage(QPainter& painter, const Edges& client, PlotTarget target,
                        const PlotLook& look, int deviceHeight) {
  const AnalysisState* state = analysisState();
  if (state == nullptr) return;
  const CompareSelection chosen = selection();
  displayStyle = chosen.displayStyle;
  lineCount_ = state->spectra.lineCount;
  // A firstLine of 0 stands for a window still to be set: it takes the band once results with at
  // least one mode exist. Any other firstLine is kept, so a zoom survives redraws.
  if (window_.firstLine == 0 && state->flags.resultsReady != 0 && state->modes.modeCount > 0)
    window_.takeBand(state->band, lineCount_);
  const std::time_t now = std::time(nullptr);
  if (displayStyle == style::stabilization) {
    // Drops the last comparison, so picture() does not report curves that this page does not show.
    picture_ = {};
    if (stabilizationPageDrawn(*state) && window_.fitTo(lineCount_))
      drawStabilizationPage(painter, client, target, look, *state, window_, selectedPole_, now,
                            deviceHeight);
    return;
  }
  // May adjust window_ to the line count, so it has to come before the drawing that indexes the
  // curves by that window.
  picture_ = computeComparePicture(*state, chosen, window_);
  drawComparePage(painter, client, target, look, *state, chosen, window_, picture_, now,
                  deviceHeight);
}

QSize CCMPView::minimumSizeHint() const {
  const QFontMetrics metrics(screenPageFont());
  return {0,
          std::max(comparePaneLeastHeight, columnPaneHeight(compareColumnEnd, metrics.height()))};
}

bool CCMPView::handlesCommand(int commandId) const { return PageCommands::handles(commandId); }

void CCMPView::runCommand(int commandId) {
  // Printing and pictures read the state: not while the worker holds it.
  const StateLock::Hold hold = holdState();
  if (!hold) return;
  const AnalysisState* state = analysisState();
  const std::string testPath = state != nullptr ? state->test.testPath : std::string();
  const int englishUi = state != nullptr ? state->test.englishUi : 1;
  // Asks the panel, not the style of the last draw, because drawPage will do the same when the
  // command draws.
  const PictureKind kind = selection().displayStyle == style::stabilization
                               ? PictureKind::stabilization
                               : PictureKind::compare;
  commands_.run(commandId, defaultPictureName(testPath, kind, englishUi), englishUi);
}

StateLock::Hold CCMPView::holdState() const {
  return optimizationView != nullptr ? optimizationView->tryHoldState() : StateLock::Hold();
}

// While the worker holds the state the view shows what it drew last: painting never waits.
void CCMPView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const StateLock::Hold hold = holdState();
  if (!hold) {
    if (!lastPicture_.isNull()) painter.drawImage(0, 0, lastPicture_);
    return;
  }
  // Drawn at the screen's pixel density, in the pane's own units.
  const qreal ratio = devicePixelRatioF();
  // At a ratio of 1.5 a pane of 400 × 300 units gets an image of 600 × 450 pixels, while drawing
  // goes on in 400 × 300.
  QImage picture(size() * ratio, QImage::Format_RGB32);
  picture.setDevicePixelRatio(ratio);
  // Without results nothing is drawn: the pane stays plain.
  picture.fill(palette().color(backgroundRole()));
  QPainter onPicture(&picture);
  drawPage(onPicture, {0, 0, width(), height()}, PlotTarget::screen, look(), 0);
  // The painter must let go of the image before the image is moved into lastPicture_.
  onPicture.end();
  painter.drawImage(0, 0, picture);
  lastPicture_ = std::move(picture);
}

void CCMPView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    window_.wholeSpectrum(lineCount_);
    update();
    return;
  }
  const Edges p = plot();
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !p.contains(at.x(), at.y())) return;
  if (displayStyle == style::nyquist) {
    // This style has no frequency axis, so the click is matched against the curves of the last
    // draw. A miss gives −1 and leaves the cursor where it was.
    const int line = nyquistHit(picture_.curves, window_, window_.zoom, p, at);
    if (line >= 0) window_.cursorLine = line;
  } else {
    window_.cursorLine = window_.firstLine + window_.offsetAt(at.x(), p);
  }
  const AnalysisState* state = analysisState();
  // Set again below only for a press on a diagram with no stage running; the release needs it to
  // allow an edit. A non-null state also means that optimizationView is set.
  diagramPress_ = false;
  if (displayStyle == style::stabilization && state != nullptr &&
      !optimizationView->stageRunning() && hasDiagram(state->stabilization)) {
    selectedPole_ =
        nearestPole(state->stabilization.diagram, state->spectra.frequencyStep, window_, p, at);
    diagramPress_ = true;
  }
  update();
}

void CCMPView::mouseMoveEvent(QMouseEvent* event) {
  const Edges p = plot();
  const QPoint at = event->position().toPoint();
  if (!onlyLeftButton(event) || !p.contains(at.x(), at.y()) || !showsFrequencyAxis()) return;
  window_.dragTo(window_.offsetAt(at.x(), p));
  update();
}

void CCMPView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Read before release() ends the drag. A drag too short to zoom still counts as one, so it does
  // not edit the mode list.
  const bool dragged = window_.dragStart != 0 || window_.dragCurrent != 0;
  window_.release();
  // With Ctrl the click only picks the pole, to read its values.
  if (diagramPress_ && !dragged && displayStyle == style::stabilization &&
      !event->modifiers().testFlag(Qt::ControlModifier))
    editFromDiagram(event);
  diagramPress_ = false;
  update();
}

// Checks the hold and the running stage again, because a stage may have started between press and
// release. A click that matches none of the three kinds requests nothing.
void CCMPView::editFromDiagram(const QMouseEvent* event) {
  const StateLock::Hold hold = holdState();
  const AnalysisState* state = analysisState();
  if (!hold || state == nullptr || optimizationView->stageRunning()) return;
  const DiagramClick click = diagramClick(*state, window_, plot(), event->position().toPoint());
  ModeEdit edit;
  switch (click.kind) {
    case DiagramClick::Kind::addPole:
      edit = {.kind = ModeEdit::Kind::addPole, .row = click.pole.row, .index = click.pole.index};
      break;
    case DiagramClick::Kind::removeMode:
      edit = {.kind = ModeEdit::Kind::removeMode, .index = click.mode};
      // The pole picked by the press is dropped together with the mode.
      selectedPole_ = {};
      break;
    case DiagramClick::Kind::addColumn:
      edit = {.kind = ModeEdit::Kind::addColumn,
              .frequency = click.frequency,
              .tolerance = click.tolerance};
      break;
    default:
      return;
  }
  optimizationView->requestEdit(edit);
}

void CCMPView::wheelEvent(QWheelEvent* event) {
  window_.wheel(event->angleDelta().y());
  update();
}

void CCMPView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      window_.wholeSpectrum(lineCount_);
      break;
    case Qt::Key_Left:
      window_.stepCursor(-1);
      break;
    case Qt::Key_Right:
      window_.stepCursor(1);
      break;
    case Qt::Key_Up:
      window_.stepCursor(10);
      break;
    case Qt::Key_Down:
      window_.stepCursor(-10);
      break;
    default:
      // Compared as text, so the main keys and the keypad work alike, whatever the keyboard
      // layout.
      if (event->text() == QStringLiteral("+")) {
        window_.zoomIn();
      } else if (event->text() == QStringLiteral("-")) {
        window_.zoomOut();
      } else {
        // Other keys go to the base class, which passes them on to the parent; nothing changed
        // here, so no redraw follows.
        QWidget::keyPressEvent(event);
        return;
      }
  }
  update();
}

}  // namespace zor
