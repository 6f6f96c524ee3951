#pragma once
// zorhost's main window: the stand-in for the modal-analysis host. A multiple-document main
// frame with the host's menu (resource 137 or 974 by language), the test opened from a test
// description, the host context and profile the module reads, and the module loaded with
// QLibrary and started through InitZORDLL. While a module window is active its template's
// menu is shown; a command goes to that window when it handles it, else to the host, and is
// disabled when neither does (the host's own analysis functions are not part of zorhost).

#include <QHash>
#include <QLibrary>
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "host/host_options.h"
#include "host/settings_profile.h"
#include "window/module_host.h"

class QAction;
class QLabel;
class QMdiArea;
class QToolBar;
class QTranslator;

namespace zor {

class HostWindow : public QMainWindow, public ModuleHost, public MainFrame {
  Q_OBJECT
  Q_INTERFACES(zor::ModuleHost)
 public:
  explicit HostWindow(HostOptions options, QWidget* parent = nullptr);
  ~HostWindow() override;

  // Opens the test of the command line, loads the module and, with --open-module, opens its
  // window. What fails is reported and left out; the host goes on.
  void startUp();

  // Reads a test description into the host context. false after a message naming the
  // file and the fault.
  bool openTest(const QString& path);
  // Loads the module and calls its start once. false after a message.
  bool loadModule();
  // The module's window for the current test: the open one, activated, or a new one.
  QMdiSubWindow* openModuleWindow();
  // The mode-shape animation (command::animation) or the MAC matrix (command::macMatrix) of
  // the current test's modal results: the open one, activated, or a new one (also in place of
  // an open one when the results were written since); nullptr after a message when the test
  // has no usable results.
  QMdiSubWindow* openShapeWindow(int command);

  // ModuleHost
  HostContext& hostContext() override { return context_; }
  Profile& profile() override { return *profile_; }
  MainFrame& mainFrame() override { return *this; }
  void addDocumentTemplate(ModuleTemplate* moduleTemplate) override;
  QIcon iconResource(int resource) const override;
  // MainFrame
  QMdiArea* clientArea() override { return area_; }
  void recalcLayout() override;
  void sendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override;

  // The shown menu bar's action of a command, or nullptr.
  QAction* commandAction(int command) const { return actions_.value(command); }
  bool commandEnabled(int command) const;
  void runCommand(int command);
  // The menu resource the menu bar shows (137 or 974).
  int shownMenuResource() const { return shownResource_; }

  int messageCount(unsigned message) const;
  const QString& testFile() const { return testFile_; }
  SettingsProfile& settingsProfile() { return *profile_; }

  // Shows one message with an OK button; tests replace it to read the messages.
  std::function<void(const QString&)> showMessage;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString text(const char* english, const char* chinese) const;
  ModuleFrame* activeModuleFrame() const;
  void rebuildMenu();
  void updateCommands();
  bool hostHandles(int command) const;
  void runHostCommand(int command);
  void chooseTest();
  void showAbout();
  void updateStatus();
  // Qt's own dialogs and buttons in the window's language.
  void applyLanguage();

  HostOptions options_;
  HostContext context_;
  std::unique_ptr<SettingsProfile> profile_;
  std::vector<std::unique_ptr<ModuleTemplate>> templates_;
  QLibrary module_;
  bool moduleStarted_ = false;
  QMdiArea* area_;
  QToolBar* toolBar_;
  QLabel* testLabel_;
  QHash<int, QAction*> actions_;      // the menu bar's
  QHash<int, QAction*> toolActions_;  // the toolbar's
  const std::vector<MenuEntry>* shownMenu_ = nullptr;
  int shownResource_ = 0;
  std::map<unsigned, int> messages_;
  QString testFile_;
  QHash<QMdiSubWindow*, QString> frameTests_;  // the test each module window was opened for
  std::unique_ptr<QTranslator> qtTexts_;       // Qt's Chinese texts while installed
};

}  // namespace zor
