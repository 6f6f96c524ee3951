#include "host/host_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTranslator>
#include <array>
#include <cstdio>

#include "core/test_description.h"
#include "host/host_icons.h"
#include "host/menu_builder.h"
#include "platform/file_lookup.h"
#include "shell/help_viewer.h"
#include "views/animation_window.h"
#include "views/mac_window.h"

namespace zor {
namespace {

// The display colours the host hands to the module's views (0x00BBGGRR): pane background,
// plot fill, spectrum, frame and grid, text, modes and threshold, mode indicator, and two
// spares.
constexpr std::array<std::uint32_t, 9> hostColors = {0x00F0F0F0, 0x00FFFFFF, 0x00A00000,
                                                     0x00808080, 0x00000000, 0x000000D0,
                                                     0x00008000, 0x00808000, 0x00800080};

QString defaultModulePath() {
  const QByteArray fromEnvironment = qgetenv("ZOR_MODULE");
  if (!fromEnvironment.isEmpty()) return QString::fromLocal8Bit(fromEnvironment);
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libzor.so"));
}

const char* messageName(unsigned message) {
  switch (message) {
    case frameActivatedMessage:
      return "frame activated";
    case frameClosingMessage:
      return "frame closing";
    default:
      return "unknown";
  }
}

}  // namespace

HostWindow::HostWindow(HostOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      profile_(std::make_unique<SettingsProfile>(options_.profilePath)) {
  setObjectName(QStringLiteral("zorhost"));
  setWindowIcon(applicationIcon());
  context_.englishUi = options_.language >= 0 ? options_.language : 1;
  context_.colors = hostColors;

  area_ = new QMdiArea(this);
  area_->setObjectName(QStringLiteral("clientArea"));
  setCentralWidget(area_);
  connect(area_, &QMdiArea::subWindowActivated, this, [this] { rebuildMenu(); });

  toolBar_ = addToolBar(QString());
  toolBar_->setObjectName(QStringLiteral("toolBar"));
  toolBar_->setMovable(false);
  const struct {
    int command;
    QStyle::StandardPixmap icon;
  } tools[] = {{command::openTest, QStyle::SP_DialogOpenButton},
               {command::autoAndOptimization, QStyle::SP_MediaPlay},
               {command::helpTopics, QStyle::SP_DialogHelpButton}};
  for (const auto& tool : tools) {
    QAction* action = toolBar_->addAction(style()->standardIcon(tool.icon), QString());
    const int commandId = tool.command;
    connect(action, &QAction::triggered, this, [this, commandId] { runCommand(commandId); });
    toolActions_.insert(commandId, action);
  }

  testLabel_ = new QLabel(this);
  statusBar()->addPermanentWidget(testLabel_);

  showMessage = [this](const QString& message) {
    QMessageBox::warning(this, QStringLiteral("zorhost"), message, QMessageBox::Ok);
  };
  publishModuleHost(this);
  applyLanguage();
  rebuildMenu();
  updateStatus();
  resize(QSize(1280, 860).boundedTo(screen()->availableSize()));
}

HostWindow::~HostWindow() {
  // The module's windows go first: they may still write to the profile and read the context.
  // Closed ones waiting for their deletion are no longer listed by the area.
  for (QMdiSubWindow* window : area_->findChildren<QMdiSubWindow*>()) delete window;
  profile_->flush();
  if (qtTexts_) QCoreApplication::removeTranslator(qtTexts_.get());
  if (currentModuleHost() == this) publishModuleHost(nullptr);
}

void HostWindow::applyLanguage() {
  const bool chinese = context_.englishUi == 0;
  if (chinese == (qtTexts_ != nullptr)) return;
  if (!chinese) {
    QCoreApplication::removeTranslator(qtTexts_.get());
    qtTexts_.reset();
    return;
  }
  auto texts = std::make_unique<QTranslator>();
  // Qt's translations of its dialogs (Debian's qt6-translations-l10n); without them Qt's
  // dialogs stay English.
  if (texts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                  QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(texts.get()))
    qtTexts_ = std::move(texts);
}

QString HostWindow::text(const char* english, const char* chinese) const {
  return QString::fromUtf8(context_.englishUi != 0 ? english : chinese);
}

void HostWindow::startUp() {
  if (!options_.testFile.isEmpty()) openTest(options_.testFile);
  loadModule();
  if (options_.openModule && !testFile_.isEmpty() && context_.moduleTemplate != nullptr)
    openModuleWindow();
}

bool HostWindow::openTest(const QString& path) {
  std::string message;
  std::optional<TestDescription> description =
      readTestDescription(QDir::cleanPath(path).toStdString(), message);
  if (!description) {
    showMessage(QString::fromStdString(message));
    return false;
  }
  const HostContext& test = description->host;
  context_.testPrefix = test.testPrefix;
  context_.testName = test.testName;
  context_.dataDirectory = test.dataDirectory;
  context_.responseKind = test.responseKind;
  context_.pointCountText = test.pointCountText;
  context_.referencePointText = test.referencePointText;
  context_.referencePoints = test.referencePoints;
  context_.inputCount = test.inputCount;
  context_.englishUi = options_.language >= 0 ? options_.language : test.englishUi;
  testFile_ = QFileInfo(path).absoluteFilePath();
  applyLanguage();
  rebuildMenu();
  updateStatus();
  return true;
}

bool HostWindow::loadModule() {
  if (moduleStarted_) return true;
  const QString path = options_.modulePath.isEmpty() ? defaultModulePath() : options_.modulePath;
  module_.setFileName(path);
  if (!module_.load()) {
    showMessage(text("The analysis module could not be loaded: %1", "无法加载分析模块: %1")
                    .arg(module_.errorString()));
    return false;
  }
  using Start = void (*)();
  auto start = reinterpret_cast<Start>(module_.resolve("InitZORDLL"));
  if (start == nullptr) {
    showMessage(text("%1 is no analysis module: it has no InitZORDLL.",
                     "%1 不是分析模块: 没有 InitZORDLL。")
                    .arg(path));
    return false;
  }
  moduleStarted_ = true;
  start();
  if (context_.moduleTemplate == nullptr) {
    showMessage(text("The analysis module %1 registered no window.", "分析模块 %1 没有注册窗口。")
                    .arg(path));
    return false;
  }
  updateCommands();
  return true;
}

QIcon HostWindow::iconResource(int resource) const {
  if (resource == hostIconResource) return applicationIcon();
  if (resource == compareIconResource) return compareIcon();
  return {};
}

void HostWindow::addDocumentTemplate(ModuleTemplate* moduleTemplate) {
  templates_.emplace_back(moduleTemplate);
}

QMdiSubWindow* HostWindow::openModuleWindow() {
  if (context_.moduleTemplate == nullptr || testFile_.isEmpty()) return nullptr;
  for (auto it = frameTests_.cbegin(); it != frameTests_.cend(); ++it) {
    if (it.value() == testFile_) {
      area_->setActiveSubWindow(it.key());
      return it.key();
    }
  }
  QMdiSubWindow* frame = context_.moduleTemplate->openDocumentFile();
  if (frame == nullptr) {
    showMessage(
        text("The automatic analysis window could not be opened.", "无法打开自动分析窗口。"));
    return nullptr;
  }
  frameTests_.insert(frame, testFile_);
  connect(frame, &QObject::destroyed, this, [this, frame] { frameTests_.remove(frame); });
  updateCommands();
  return frame;
}

void HostWindow::recalcLayout() {
  if (QLayout* frameLayout = layout()) {
    frameLayout->invalidate();
    frameLayout->activate();
  }
}

void HostWindow::sendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) {
  ++messages_[message];
  if (options_.verbose)
    std::fprintf(stderr, "zorhost: message %u (%s), wParam %ld, lParam %ld\n", message,
                 messageName(message), static_cast<long>(wParam), static_cast<long>(lParam));
}

int HostWindow::messageCount(unsigned message) const {
  const auto found = messages_.find(message);
  return found == messages_.end() ? 0 : found->second;
}

ModuleFrame* HostWindow::activeModuleFrame() const {
  return qobject_cast<ModuleFrame*>(area_->currentSubWindow());
}

void HostWindow::rebuildMenu() {
  const ModuleFrame* frame = activeModuleFrame();
  const int resource =
      frame != nullptr ? frame->frameMenuResource() : menuResourceFor(context_.englishUi);
  const std::vector<MenuEntry>* entries =
      frame != nullptr ? &frame->frameMenu() : menuResource(resource);
  if (entries != shownMenu_) {
    shownMenu_ = entries;
    shownResource_ = resource;
    actions_.clear();
    auto* bar = new QMenuBar;
    buildMenuBar(
        *bar, *entries, actions_, [this](int commandId) { runCommand(commandId); },
        [this] { updateCommands(); });
    setMenuBar(bar);
    if (QAction* toolbar = actions_.value(command::viewToolbar)) toolbar->setCheckable(true);
    if (QAction* status = actions_.value(command::viewStatusBar)) status->setCheckable(true);
  }
  updateCommands();
}

void HostWindow::updateCommands() {
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it)
    it.value()->setEnabled(commandEnabled(it.key()));
  if (QAction* toolbar = actions_.value(command::viewToolbar))
    toolbar->setChecked(!toolBar_->isHidden());
  if (QAction* status = actions_.value(command::viewStatusBar))
    status->setChecked(!statusBar()->isHidden());
  for (auto it = toolActions_.cbegin(); it != toolActions_.cend(); ++it) {
    it.value()->setEnabled(commandEnabled(it.key()));
    if (QAction* menuAction = actions_.value(it.key())) {
      QString caption = menuAction->text();
      caption = caption.left(caption.indexOf(QLatin1Char('\t'))).remove(QLatin1Char('&'));
      it.value()->setToolTip(caption);
      it.value()->setText(caption);
    }
  }
  if (QAction* open = toolActions_.value(command::autoAndOptimization)) {
    if (testFile_.isEmpty())
      open->setStatusTip(
          text("Open a test first (File > Open Test).", "请先打开测试 (文件 > 打开测试)。"));
    else
      open->setStatusTip(QString());
  }
}

bool HostWindow::commandEnabled(int commandId) const {
  if (const ModuleFrame* frame = activeModuleFrame();
      frame != nullptr && frame->handlesCommand(commandId))
    return true;
  return hostHandles(commandId);
}

bool HostWindow::hostHandles(int commandId) const {
  switch (commandId) {
    case command::openTest:
    case command::exitHost:
    case command::viewToolbar:
    case command::viewStatusBar:
    case command::helpTopics:
    case command::about:
      return true;
    case command::autoAndOptimization:
      return context_.moduleTemplate != nullptr && !testFile_.isEmpty();
    case command::animation:
    case command::macMatrix:
      return !testFile_.isEmpty();
    case command::windowCascade:
    case command::windowTile:
      return !area_->subWindowList().isEmpty();
    default:
      return false;
  }
}

void HostWindow::runCommand(int commandId) {
  if (ModuleFrame* frame = activeModuleFrame();
      frame != nullptr && frame->handlesCommand(commandId)) {
    frame->runCommand(commandId);
  } else if (hostHandles(commandId)) {
    runHostCommand(commandId);
  }
  updateCommands();
}

void HostWindow::runHostCommand(int commandId) {
  switch (commandId) {
    case command::openTest:
      chooseTest();
      break;
    case command::autoAndOptimization:
      openModuleWindow();
      break;
    case command::animation:
    case command::macMatrix:
      openShapeWindow(commandId);
      break;
    case command::exitHost:
      close();
      break;
    case command::windowCascade:
      area_->cascadeSubWindows();
      break;
    case command::windowTile:
      area_->tileSubWindows();
      break;
    case command::viewToolbar:
      toolBar_->setVisible(toolBar_->isHidden());
      break;
    case command::viewStatusBar:
      statusBar()->setVisible(statusBar()->isHidden());
      break;
    case command::helpTopics:
      showHelpTopic(this, helpFilePath(), QStringLiteral("index.htm"), context_.englishUi);
      break;
    case command::about:
      showAbout();
      break;
    default:
      break;
  }
}

QMdiSubWindow* HostWindow::openShapeWindow(int commandId) {
  const QString kind = commandId == command::animation ? QStringLiteral("shapeAnimation")
                                                       : QStringLiteral("shapeMac");
  // When the results were written, so that a window on earlier ones is opened anew.
  const QDateTime written =
      QFileInfo(QString::fromStdString(resolveFileName(
                    makeTestPath(context_.dataDirectory, context_.testPrefix, context_.testName) +
                    ".mds")))
          .lastModified();
  for (QMdiSubWindow* window : area_->subWindowList()) {
    if (window->widget() == nullptr || window->widget()->objectName() != kind ||
        window->property("testFile").toString() != testFile_)
      continue;
    if (window->property("resultsWritten").toDateTime() == written) {
      area_->setActiveSubWindow(window);
      return window;
    }
    delete window;
    break;
  }
  std::string message;
  QWidget* shown = nullptr;
  if (commandId == command::animation) {
    if (std::optional<ShapeScene> scene = loadShapeScene(context_, message))
      shown = new ShapeAnimationWindow(std::move(*scene), context_.englishUi);
  } else if (std::optional<TestSummary> summary = readTestSummary(context_, message)) {
    shown = new ShapeMacWindow(std::move(*summary), context_.englishUi);
  }
  if (shown == nullptr) {
    showMessage(QString::fromStdString(message));
    return nullptr;
  }
  QMdiSubWindow* window = area_->addSubWindow(shown);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setProperty("testFile", testFile_);
  window->setProperty("resultsWritten", written);
  window->setWindowIcon(applicationIcon());
  window->resize(QSize(760, 560).boundedTo(area_->size()));
  window->show();
  return window;
}

void HostWindow::chooseTest() {
  const QString start = testFile_.isEmpty() ? QDir::currentPath() : QFileInfo(testFile_).path();
  const QString path = QFileDialog::getOpenFileName(
      this, text("Open Test", "打开测试"), start,
      text("Test descriptions (*.ini);;All files (*)", "测试描述文件 (*.ini);;所有文件 (*)"));
  if (!path.isEmpty()) openTest(path);
}

void HostWindow::showAbout() {
  QMessageBox::about(this, text("About zorhost", "关于 zorhost"),
                     text("zorhost %1\nThe host window of the automatic modal analysis module.",
                          "zorhost %1\n全自动化模态分析模块的主窗口。")
                         .arg(QStringLiteral(ZOR_VERSION)));
}

void HostWindow::updateStatus() {
  if (testFile_.isEmpty()) {
    setWindowTitle(QStringLiteral("zorhost"));
    testLabel_->setText(text("No test open", "未打开测试"));
    return;
  }
  setWindowTitle(QStringLiteral("zorhost - %1").arg(QFileInfo(testFile_).fileName()));
  const QString name = QString::fromStdString(context_.testPrefix + context_.testName);
  testLabel_->setText(text("Test %1: %2 points, %3 input(s)", "测试 %1: %2 个测点, %3 个输入")
                          .arg(name, QString::fromStdString(context_.pointCountText))
                          .arg(context_.inputCount));
}

void HostWindow::closeEvent(QCloseEvent* event) {
  area_->closeAllSubWindows();
  if (!area_->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  const QSettings::Status status = profile_->flush();
  if (status != QSettings::NoError)
    showMessage(text("The settings could not be saved to %1.", "无法保存设置到 %1。")
                    .arg(profile_->fileName()));
  event->accept();
}

}  // namespace zor
