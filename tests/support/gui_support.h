#pragma once
// Shared pieces of the window tests: one application for the whole program (offscreen unless
// the environment chooses a platform), a simulated test on disk, and a host stand-in for the
// module's windows.

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStringList>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "support/wait_until.h"
#include "platform/memory_profile.h"
#include "support/test_support.h"
#include "window/module_host.h"

namespace zor::testing {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "zor_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return created;
  }();
  return *instance;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override { application(); }
};

// "zor simulate plate" into folder/plate; the test description's path.
inline std::string simulatePlate(const ScratchDir& folder) {
  const std::string command =
      std::string(ZOR_EXE) + " simulate plate " + folder.file("plate") + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return folder.file("plate/plate.ini");
}

// Runs zor with arguments; expects success.
inline void runZor(const std::string& arguments) {
  const std::string command = std::string(ZOR_EXE) + " " + arguments + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The visible child of parent of type T named name (the first one), or nullptr: dialogs and
// message boxes closed a moment ago may still exist, hidden, until they are deleted.
template <typename T>
T* shownChild(const QObject* parent, const QString& name) {
  for (T* child : parent->findChildren<T*>(name))
    if (child->isVisible()) return child;
  return nullptr;
}

// A host for the module's windows, handed to them directly: a client area in a top-level
// window, an in-memory profile and a record of the messages it received.
class FakeHost : public ModuleHost, public MainFrame {
 public:
  FakeHost() {
    window.resize(1200, 800);
    area = new QMdiArea(&window);
    area->resize(window.size());
    window.show();
  }
  // The module's windows go first: they write the settings back and read the context.
  ~FakeHost() override {
    for (QMdiSubWindow* frame : area->findChildren<QMdiSubWindow*>()) delete frame;
  }
  HostContext& hostContext() override { return context; }
  Profile& profile() override { return settings; }
  MainFrame& mainFrame() override { return *this; }
  void addDocumentTemplate(ModuleTemplate* moduleTemplate) override {
    templates.emplace_back(moduleTemplate);
  }
  QMdiArea* clientArea() override { return area; }
  void recalcLayout() override { ++layoutRecalculations; }
  void sendMessage(unsigned message, std::intptr_t, std::intptr_t) override {
    messages.push_back(message);
  }
  int count(unsigned message) const {
    int n = 0;
    for (unsigned m : messages) n += m == message ? 1 : 0;
    return n;
  }

  QWidget window;
  QMdiArea* area;
  HostContext context;
  MemoryProfile settings;
  std::vector<std::unique_ptr<ModuleTemplate>> templates;
  std::vector<unsigned> messages;
  int layoutRecalculations = 0;
};

}  // namespace zor::testing
