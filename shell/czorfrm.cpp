#include "shell/czorfrm.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMdiArea>
#include <QShortcut>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/profile.h"
#include "shell/analysis_controller.h"
#include "shell/cautpara.h"
#include "shell/clocksplitter.h"
#include "shell/cmodaldoc.h"
#include "shell/document_template.h"
#include "shell/help_viewer.h"
#include "shell/mode_table_window.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"
#include "views/compare_plot.h"
#include "views/czorview.h"

namespace zor {
namespace {

constexpr const char* settingsSection = "settings";
constexpr const char* splitterColumnKey = "panelWidth";
constexpr const char* splitterRowKey = "panelHeight";
constexpr const char* permitInteractionKey = "permitInteraction";

// A size in pixels kept in the profile, or fallback when there is none or it is no size.
int readSize(const Profile& profile, const char* key, int fallback) {
  const std::string text = profile.readText(settingsSection, key, "");
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0 || value > 100000) return fallback;
  return static_cast<int>(value);
}

}  // namespace

QString moduleWindowTitle(int englishUi) {
  return englishUi != 0 ? QStringLiteral("Autonomous analysis and optimization")
                        : QStringLiteral("全自动化模态分析及优化");
}

CZORFRM::CZORFRM(ModuleHost& host, const DocumentTemplate& documentTemplate, CModalDoc* document)
    : QMdiSubWindow(nullptr),
      host_(host),
      template_(documentTemplate),
      document_(document),
      englishUi_(host.hostContext().englishUi) {
  setObjectName(QStringLiteral("CZORFRM"));
  setAttribute(Qt::WA_DeleteOnClose);
  if (const QIcon icon = host.iconResource(hostIconResource); !icon.isNull()) setWindowIcon(icon);
  document_->setParent(this);
  host_.mainFrame().recalcLayout();
  createClient();
  updateFrameTitle();

  connect(this, &QMdiSubWindow::aboutToActivate, this, &CZORFRM::activateFrame);
  connect(this, &QMdiSubWindow::windowStateChanged, this,
          [this](Qt::WindowStates before, Qt::WindowStates now) {
            if (now.testFlag(Qt::WindowActive) && !before.testFlag(Qt::WindowActive))
              splitter_->childActivated();
          });
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  help->setContext(Qt::WidgetWithChildrenShortcut);
  connect(help, &QShortcut::activated, this, &CZORFRM::showHelp);
  // Undo and redo of the list, the band, the threshold and the parameters, from every pane.
  for (const auto& [keys, kind] :
       {std::pair{QKeySequence(QKeySequence::Undo), ModeEdit::Kind::undo},
        std::pair{QKeySequence(QKeySequence::Redo), ModeEdit::Kind::redo}}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this, kind] { analysisView_->requestEdit({.kind = kind}); });
  }
}

CZORFRM::~CZORFRM() {
  // The panes are destroyed after this, in any order: the analysis view's worker must not
  // outlive the control panel it reports to.
  if (analysisView_ != nullptr) analysisView_->shutDown();
}

void CZORFRM::createClient() {
  splitter_ = new CLockSplitter;
  controlPanel_ = new CAUTPARA;
  compareParameters_ = new CCMPPara;
  analysisView_ = new CZORView;
  compareView_ = new CCMPView;
  splitter_->setPane(0, 0, controlPanel_);
  splitter_->setPane(1, 0, compareParameters_);
  splitter_->setPane(0, 1, analysisView_);
  splitter_->setPane(1, 1, compareView_);
  splitterCreated_ = true;

  analysisView_->controlPanel = controlPanel_;
  controlPanel_->analysisView = analysisView_;
  compareParameters_->optimizationView = analysisView_;
  compareView_->parameterPanel = compareParameters_;
  compareView_->optimizationView = analysisView_;
  compareParameters_->compareView = compareView_;
  analysisView_->compareView = compareView_;
  setWidget(splitter_);
}

void CZORFRM::initialUpdateFrame() {
  controlPanel_->initialUpdate(englishUi_);
  compareParameters_->initialUpdate(host_.hostContext());
  analysisView_->initialUpdate(
      host_,
      [panel = controlPanel_](CZORView& view, AnalysisState& state, StateLock& lock,
                              ModuleHost& host) -> std::unique_ptr<ViewController> {
        return std::make_unique<AnalysisController>(view, state, lock, host, panel);
      });
  // "Permit interaction" as the user left it last time.
  Profile& profile = host_.profile();
  const std::string permit = profile.readText(settingsSection, permitInteractionKey, "");
  if (permit == "0" || permit == "1") {
    const int value = permit == "1" ? 1 : 0;
    if (CZORView::StateEdit edit = analysisView_->tryEditState()) {
      edit->flags.permitInteraction = value;
      controlPanel_->setControlValue(control::permitInteraction, value);
    }
  }
  show();
  // The control panel shows its whole form, measured once it is laid out in its window, as
  // far as the compare view keeps the height of its read-outs; the other panes share the
  // rest. Sizes the user dragged to are kept in the profile and come back.
  const QSize form = controlPanel_->formSize();
  const int column = std::max(form.width(), compareParameters_->formSize().width()) +
                     controlPanel_->verticalScrollBarWidth();
  splitter_->setIdealSizes(readSize(profile, splitterColumnKey, column),
                           readSize(profile, splitterRowKey, form.height()));
  connect(splitter_, &CLockSplitter::idealSizesDragged, this, [this] { sizesDragged_ = true; });
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}

void CZORFRM::activateFrame() {
  if (QMdiArea* area = host_.mainFrame().clientArea()) {
    setGeometry(QRect(QPoint(0, 0), area->viewport()->size()));
    update();
  }
  host_.mainFrame().sendMessage(frameActivatedMessage, 0, 0);
}

ModeTableWindow* CZORFRM::showModeTable() {
  if (modeTable_ == nullptr) {
    modeTable_ = new ModeTableWindow(*analysisView_, englishUi_, this);
    connect(modeTable_, &ModeTableWindow::optimizationRequested, this, [this] {
      if (auto* button =
              qobject_cast<QAbstractButton*>(controlPanel_->control(control::optimizationButton));
          button != nullptr && button->isEnabled())
        button->click();
    });
  }
  modeTable_->refresh();
  if (!modeTable_->isVisible()) modeTable_->resize(modeTable_->sizeHint());
  modeTable_->show();
  modeTable_->raise();
  modeTable_->activateWindow();
  return modeTable_;
}

void CZORFRM::showStabilizationPage() {
  if (auto* radio =
          qobject_cast<QAbstractButton*>(compareParameters_->control(control::stabilizationRadio)))
    radio->click();
  // The view takes the panel's style at its next draw; the mouse acts on the page at once.
  compareView_->displayStyle = compareParameters_->displayStyle;
}

void CZORFRM::updateFrameTitle() { setWindowTitle(moduleWindowTitle(englishUi_)); }

void CZORFRM::showHelp() {
  showHelpTopic(this, helpFilePath(), QStringLiteral("HID_ZOR.htm"), englishUi_);
}

int CZORFRM::frameMenuResource() const { return template_.menuResourceId(); }

const std::vector<MenuEntry>& CZORFRM::frameMenu() const { return template_.menu(); }

CommandTarget* CZORFRM::activeView() const {
  QWidget* focus = focusWidget();
  QWidget* view = analysisView_;
  if (focus != nullptr && (focus == compareView_ || compareView_->isAncestorOf(focus)))
    view = compareView_;
  return dynamic_cast<CommandTarget*>(view);
}

bool CZORFRM::handlesCommand(int commandId) const {
  switch (commandId) {
    case command::helpTopics:
    case command::contextHelp:
    case command::help:
    case command::modalResultList:
    case command::editResult:
    case command::stabilizationDiagram:
      return true;
    default:
      break;
  }
  const CommandTarget* view = activeView();
  return view != nullptr && view->handlesCommand(commandId);
}

void CZORFRM::runCommand(int commandId) {
  if (commandId == command::helpTopics || commandId == command::contextHelp ||
      commandId == command::help) {
    showHelp();
    return;
  }
  if (commandId == command::modalResultList || commandId == command::editResult) {
    showModeTable();
    return;
  }
  if (commandId == command::stabilizationDiagram) {
    showStabilizationPage();
    return;
  }
  if (CommandTarget* view = activeView(); view != nullptr && view->handlesCommand(commandId))
    view->runCommand(commandId);
}

void CZORFRM::closeEvent(QCloseEvent* event) {
  Profile& profile = host_.profile();
  profile.writeText(settingsSection, permitInteractionKey,
                    controlPanel_->permitValue() != 0 ? "1" : "0");
  if (sizesDragged_) {
    profile.writeText(settingsSection, splitterColumnKey,
                      std::to_string(splitter_->idealColumnWidth()));
    profile.writeText(settingsSection, splitterRowKey, std::to_string(splitter_->idealRowHeight()));
    sizesDragged_ = false;
  }
  host_.mainFrame().sendMessage(frameClosingMessage, 0, 0);
  QMdiSubWindow::closeEvent(event);
}

}  // namespace zor
