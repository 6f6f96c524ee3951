// zorhost in-process with the real module library: its menus, the test of the command line,
// the module's window opened by "Auto and Opt." and the menu the host shows meanwhile.

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/gui_support.h"
#include "host/host_options.h"
#include "host/host_window.h"

namespace zor {
namespace {

// Runs the host window inside the test process and checks what it shows and reports for a given
// command line. The fixture's start() parses arguments as the real program does, builds the
// window, shows it and calls startUp(), while every text the host would show goes into a list. The
// tests then drive the host through runCommand(), openTest() and openModuleWindow() and read back
// its context, menu, actions and window area. Tests that need no window compare the menu tables,
// run the zorhost program as a child process, or call the option parser alone.
class HostTest : public testing::GuiTest {
 protected:
  // A host started on arguments after the program name, with the module of this build and a
  // profile of its own.
  std::unique_ptr<HostWindow> start(QStringList arguments) {
    // The parser expects the program name in front, as in argv, so the tests pass only what
    // follows it.
    arguments.prepend(QStringLiteral("zorhost"));
    arguments << QStringLiteral("--module") << QStringLiteral(ZOR_MODULE_FILE)
              << QStringLiteral("--profile") << QString::fromStdString(folder.file("host.ini"));
    HostOptions options;
    QString message;
    // EXPECT, since an ASSERT cannot be used in a function that returns a value. A refused command
    // line is recorded as a failure and the host is still built.
    EXPECT_TRUE(parseHostOptions(arguments, options, message)) << message.toStdString();
    auto host = std::make_unique<HostWindow>(options);
    // Set before startUp(), so that messages from loading the module or opening the test are
    // caught too. The lambda holds the fixture, so the host must not outlive it; a host local to
    // the test body does not.
    host->showMessage = [this](const QString& text) { messages << text; };
    host->show();
    host->startUp();
    return host;
  }
  QString plate() { return QString::fromStdString(testing::simulatePlate(folder)); }

  // As a fixture member the folder outlives any host local to a test body, so the profile and test
  // files stay there while that host closes.
  testing::ScratchDir folder;
  QStringList messages;
};

// Collects the command numbers of a menu tree by recursion. The set merges a command listed twice
// and drops order and depth, so two menus arranged differently can still compare equal.
std::set<int> commandsOf(const std::vector<MenuEntry>& entries) {
  std::set<int> commands;
  for (const MenuEntry& entry : entries) {
    if (entry.isCommand()) commands.insert(entry.command);
    const std::set<int> inner = commandsOf(entry.items);
    commands.insert(inner.begin(), inner.end());
  }
  return commands;
}

TEST(MenuResources, BothLanguagesCarryTheSameCommandsButTheirOwnFew) {
  const std::set<int> english = commandsOf(*menuResource(englishMenuResource));
  const std::set<int> chinese = commandsOf(*menuResource(chineseMenuResource));
  // The differences are taken in both directions: {1, 2, 3} against {1, 2} leaves {3} on one side
  // and nothing on the other. A failure then prints just the odd commands, not two whole menus.
  std::set<int> onlyEnglish, onlyChinese;
  for (int c : english)
    if (chinese.count(c) == 0) onlyEnglish.insert(c);
  for (int c : chinese)
    if (english.count(c) == 0) onlyChinese.insert(c);
  EXPECT_EQ(onlyEnglish, (std::set<int>{command::saveToBridgeDatabase}));
  EXPECT_EQ(onlyChinese, std::set<int>{});
  EXPECT_EQ(menuResource(1), nullptr);
  // The flattened sets say nothing of the arrangement, so the number of top-level menus is
  // compared separately.
  EXPECT_EQ(menuResource(englishMenuResource)->size(), menuResource(chineseMenuResource)->size());
}

// The help and the version are printed without a display: the window system, which would
// abort, is not asked for.
TEST(ZorhostCommandLine, HelpAndVersionNeedNoDisplay) {
  const testing::ScratchDir folder;
  const std::string zorhost =
      (std::filesystem::path(ZOR_EXE).parent_path() / "zorhost").string();
  const struct {
    const char* option;
    const char* printed;
  } cases[] = {{"--help", "Usage: zorhost [options] [TEST.ini]"},
               {"-h", "--open-module"},
               {"--version", "zorhost "}};
  for (const auto& c : cases) {
    // One file serves all the cases; the shell's ">" empties it each time, so a case cannot pass
    // on the output of the one before.
    const std::string out = folder.file("out.txt");
    // Both display variables are removed and the xcb platform is forced, so creating a GUI
    // application would abort and give a status other than 0. Errors go into the same file, to be
    // printed when a check fails.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                zorhost + " " + c.option + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.option << ": " << testing::contents(out);
    EXPECT_NE(testing::contents(out).find(c.printed), std::string::npos)
        << c.option << ": " << testing::contents(out);
  }
}

TEST_F(HostTest, MenusEnableWhatTheHostHandlesInEitherLanguage) {
  const struct {
    const char* option;
    int resource;
    const char* fileMenu;
  } cases[] = {{"--english", englishMenuResource, "File(&F)"},
               {"--chinese", chineseMenuResource, "文件(&F)"}};
  for (const auto& c : cases) {
    // Each language gets a fresh host, destroyed at the end of its turn. The message list belongs
    // to the fixture and keeps growing over both turns.
    std::unique_ptr<HostWindow> host = start({QString::fromUtf8(c.option)});
    EXPECT_EQ(host->shownMenuResource(), c.resource);
    EXPECT_EQ(host->menuBar()->actions().value(0)->text(), QString::fromUtf8(c.fileMenu));
    for (int enabled : {command::openTest, command::exitHost, command::helpTopics, command::about,
                        command::viewToolbar, command::viewStatusBar})
      EXPECT_TRUE(host->commandEnabled(enabled)) << c.option << " " << enabled;
    // No test is open yet, and the host's own analysis functions are not here.
    for (int disabled : {command::autoAndOptimization, command::fileNew, 32771, command::print,
                         32986, 42775, command::windowTile})
      EXPECT_FALSE(host->commandAction(disabled)->isEnabled()) << c.option << " " << disabled;
    // Both menus copy and save the picture, with the same keys.
    EXPECT_EQ(host->commandAction(command::copyPicture)->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(host->commandAction(command::savePicture)->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+B")));
    // The one command that the two menus do not share: where the shown menu lacks it, the host has
    // no action for it at all and commandAction() gives null.
    EXPECT_EQ(host->commandAction(command::saveToBridgeDatabase) != nullptr, c.resource == 137);
    EXPECT_EQ(host->commandAction(command::openTest)->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  }
}

// The Chinese host shows Qt's own buttons and dialogs in Chinese too, and only while it is there.
TEST_F(HostTest, QtsOwnTextsFollowTheHostsLanguage) {
  // Makes a new box on each call, because a button gets its text when it is created; a box kept
  // from before would not show a change of language. The box is never shown.
  auto yesText = [] {
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text();
  };
  const QString english = yesText();
  EXPECT_EQ(english, QStringLiteral("&Yes"));
  {
    // The inner block ends the host's life before the text is read again, which is how the return
    // to English is checked.
    std::unique_ptr<HostWindow> host = start({QStringLiteral("--chinese")});
    EXPECT_NE(yesText(), english);
    EXPECT_TRUE(yesText().contains(QStringLiteral("是"))) << yesText().toStdString();
  }
  EXPECT_EQ(yesText(), english);
  std::unique_ptr<HostWindow> host = start({QStringLiteral("--english")});
  EXPECT_EQ(yesText(), english);
}

TEST_F(HostTest, OpensTheTestOfTheCommandLine) {
  const QString test = plate();
  std::unique_ptr<HostWindow> host = start({test});
  const HostContext& context = host->hostContext();
  EXPECT_EQ(context.testName, "plate");
  EXPECT_EQ(context.dataDirectory, folder.file("plate"));
  EXPECT_EQ(context.pointCountText, "60");
  EXPECT_EQ(context.inputCount, 2);
  EXPECT_EQ(context.referencePoints, (std::vector<int>{13, 19}));
  // No language option was given here; the value agrees with the "english = 1" in the simulated
  // description.
  EXPECT_EQ(context.englishUi, 1);
  // ASSERT, because the next line goes through the pointer.
  ASSERT_NE(context.moduleTemplate, nullptr);
  EXPECT_EQ(context.moduleTemplate->menuResourceId(), englishMenuResource);
  EXPECT_TRUE(host->commandAction(command::autoAndOptimization)->isEnabled());
  EXPECT_TRUE(host->windowTitle().contains(QStringLiteral("plate.ini")));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

  // A description that cannot be read is reported and changes nothing.
  EXPECT_FALSE(host->openTest(QString::fromStdString(folder.file("missing.ini"))));
  // The list was empty just before, so the single message must come from the failed openTest().
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("missing.ini"))) << messages[0].toStdString();
  EXPECT_EQ(host->hostContext().testName, "plate");
}

TEST_F(HostTest, AutoAndOptOpensOneModuleWindowWithItsFourPanes) {
  std::unique_ptr<HostWindow> host = start({plate()});
  host->runCommand(command::autoAndOptimization);
  QMdiArea* area = host->clientArea();
  ASSERT_EQ(area->subWindowList().size(), 1);
  QMdiSubWindow* frame = area->subWindowList().front();
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Autonomous analysis and optimization"));
  EXPECT_EQ(frame->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));
  EXPECT_EQ(host->messageCount(frameActivatedMessage), 1);

  auto* splitter = frame->findChild<QSplitter*>(QStringLiteral("CLockSplitter"));
  ASSERT_NE(splitter, nullptr);
  // Indexed by row, then column: the outer splitter holds two inner ones with two panes each, so
  // panes[1][0], "CCMPPara", is the first pane of the second inner splitter.
  const char* panes[2][2] = {{"CAUTPARA", "CZORView"}, {"CCMPPara", "CCMPView"}};
  for (int row = 0; row < 2; ++row) {
    auto* line = qobject_cast<QSplitter*>(splitter->widget(row));
    ASSERT_NE(line, nullptr);
    for (int column = 0; column < 2; ++column)
      EXPECT_EQ(line->widget(column)->objectName(), QString::fromUtf8(panes[row][column]));
  }

  // While the module's window is active its menu is shown; its help is its own, and its
  // views print.
  EXPECT_EQ(host->shownMenuResource(), englishMenuResource);
  EXPECT_TRUE(host->commandEnabled(command::helpTopics));
  EXPECT_TRUE(host->commandEnabled(command::print));
  EXPECT_TRUE(host->commandEnabled(command::printPreview));
  EXPECT_TRUE(host->commandEnabled(command::windowTile));

  // The same test does not get a second window.
  host->runCommand(command::autoAndOptimization);
  EXPECT_EQ(area->subWindowList().size(), 1);

  frame->close();
  // Closing leaves the deletion of the window as a posted event, and no event loop runs here to
  // deliver it, so it is delivered by hand. The frame pointer must not be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(area->subWindowList().isEmpty());
  EXPECT_EQ(host->messageCount(frameClosingMessage), 1);
  // With the last window gone the command is disabled again, as it was before one was opened.
  EXPECT_FALSE(host->commandEnabled(command::windowTile));
}

TEST_F(HostTest, ModuleMenuKeepsTheLanguageOfRegistration) {
  const QString english = plate();
  std::unique_ptr<HostWindow> host = start({english});
  // A Chinese test opened after the module registered its template.
  const std::string chinese = folder.file("plate/chinese.ini");
  std::string description = testing::contents(english.toStdString());
  // The text replaced is 11 characters long. If the description lacked it, find() would give npos
  // and replace() would throw, so the test cannot go on with an unchanged copy.
  description.replace(description.find("english = 1"), 11, "english = 0");
  // The temporary stream closes at the end of the statement, so the file is complete when
  // openTest() reads it.
  std::ofstream(chinese) << description;
  ASSERT_TRUE(host->openTest(QString::fromStdString(chinese)));
  EXPECT_EQ(host->shownMenuResource(), chineseMenuResource);

  QMdiSubWindow* frame = host->openModuleWindow();
  ASSERT_NE(frame, nullptr);
  // The template was registered while the English test was open, so its menu stays English
  // although the host's own menu has just turned Chinese.
  EXPECT_EQ(host->shownMenuResource(), englishMenuResource);
  // The window's own texts follow the language it was created in.
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("全自动化模态分析及优化"));
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Once the window is deleted, the host's own menu returns, in the language of the test now open.
  EXPECT_EQ(host->shownMenuResource(), chineseMenuResource);
}

TEST_F(HostTest, AModuleThatCannotBeLoadedIsReported) {
  HostOptions options;
  QString message;
  // Built without start(), which would append this build's module to the arguments.
  ASSERT_TRUE(parseHostOptions(
      {QStringLiteral("zorhost"), QStringLiteral("--module"),
       QString::fromStdString(folder.file("libnone.so")), QStringLiteral("--profile"),
       QString::fromStdString(folder.file("host.ini")), plate()},
      options, message));
  HostWindow host(options);
  host.showMessage = [this](const QString& text) { messages << text; };
  host.startUp();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("libnone.so"))) << messages[0].toStdString();
  // A test was named on the command line, so it is the absent module, not an absent test, that
  // this check is about.
  EXPECT_FALSE(host.commandEnabled(command::autoAndOptimization));
}

TEST(HostOptions, RefusesArgumentsThatContradict) {
  // In turn: two languages at once, two test files, and an option whose value is missing.
  const QStringList refused[] = {
      {QStringLiteral("zorhost"), QStringLiteral("--english"), QStringLiteral("--chinese")},
      {QStringLiteral("zorhost"), QStringLiteral("a.ini"), QStringLiteral("b.ini")},
      {QStringLiteral("zorhost"), QStringLiteral("--profile")},
  };
  for (const QStringList& arguments : refused) {
    HostOptions options;
    QString message;
    EXPECT_FALSE(parseHostOptions(arguments, options, message))
        << arguments.join(' ').toStdString();
    // A refusal must also give a reason, since the caller has only this text to show.
    EXPECT_FALSE(message.isEmpty());
  }
  HostOptions options;
  QString message;
  // The counterpart to the refusals: options and a test file together are accepted. Language 0
  // stands for Chinese, matching the 1 that the host's context holds for English.
  ASSERT_TRUE(parseHostOptions({QStringLiteral("zorhost"), QStringLiteral("--chinese"),
                                QStringLiteral("--verbose"), QStringLiteral("t.ini")},
                               options, message));
  EXPECT_EQ(options.language, 0);
  EXPECT_TRUE(options.verbose);
  EXPECT_EQ(options.testFile, QStringLiteral("t.ini"));
}

}  // namespace
}  // namespace zor
