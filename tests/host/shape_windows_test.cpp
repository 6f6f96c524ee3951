// The host's Animation and MAC Matrix commands: live once a test is open, each opening its
// window on the test's modal results (once per test), and telling the user to analyse first
// when there are none.

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "host/host_options.h"
#include "host/host_window.h"
#include "support/analysed_beam.h"
#include "views/animation_window.h"
#include "views/mac_window.h"

namespace zor {
namespace {

// Drives the host's two shape commands on a simulated beam in a scratch folder, once with modal
// results and once without. Each test prepares the beam's files, starts a host on its own profile,
// opens the test and runs the commands. The outcome is read from the MDI area's subwindows and
// from the messages collected in the fixture.
class ShapeWindows : public testing::GuiTest {
 protected:
  std::unique_ptr<HostWindow> start() {
    HostOptions options;
    QString message;
    EXPECT_TRUE(parseHostOptions({QStringLiteral("zorhost"), QStringLiteral("--profile"),
                                  QString::fromStdString(folder.file("host.ini"))},
                                 options, message));
    auto host = std::make_unique<HostWindow>(options);
    // The callback captures the fixture, so the returned host must not outlive it; the tests keep
    // it in a local variable.
    host->showMessage = [this](const QString& text) { messages << text; };
    host->resize(1024, 768);
    host->show();
    return host;
  }

  testing::ScratchDir folder;
  QStringList messages;
};

TEST_F(ShapeWindows, TheMenuOpensTheAnimationAndTheMacOfTheTest) {
  const HostContext beam = testing::analysedBeam(folder);
  std::unique_ptr<HostWindow> host = start();
  // No test is open yet, so both the command state and its menu action must be off.
  for (int c : {command::animation, command::macMatrix}) {
    EXPECT_FALSE(host->commandEnabled(c)) << c;
    ASSERT_NE(host->commandAction(c), nullptr) << c;
    EXPECT_FALSE(host->commandAction(c)->isEnabled()) << c;
  }
  ASSERT_TRUE(host->openTest(QString::fromStdString(folder.file("beam/beam.ini"))));
  for (int c : {command::animation, command::macMatrix})
    EXPECT_TRUE(host->commandAction(c)->isEnabled()) << c;

  host->runCommand(command::animation);
  host->runCommand(command::macMatrix);
  QMdiArea* area = host->clientArea();
  ASSERT_EQ(area->subWindowList().size(), 2) << messages.join('\n').toStdString();
  // The subwindow list is in creation order by default, so index 0 is the animation and index 1
  // the MAC matrix, as they were run above.
  auto* animation = area->subWindowList()[0]->findChild<ShapeAnimationWindow*>();
  auto* mac = area->subWindowList()[1]->findChild<ShapeMacWindow*>();
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(mac, nullptr);
  EXPECT_TRUE(animation->scene().structure);
  // Both windows must show the same modal results: one row of the MAC grid for each mode of the
  // animation.
  EXPECT_EQ(animation->scene().modes.size(), mac->grid().values.size());
  EXPECT_EQ(animation->windowTitle(), QStringLiteral("Mode shape animation - beam#"));

  // Once per test: the open one comes to the front.
  host->runCommand(command::animation);
  EXPECT_EQ(area->subWindowList().size(), 2);
  EXPECT_EQ(area->activeSubWindow(), area->subWindowList()[0]);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

  // Results written since: the window is opened anew on them.
  const std::filesystem::path results = folder.file("beam/beam#.mds");
  // Moving the file's time five seconds on makes the results look rewritten without a new
  // analysis, and does not depend on the clock's resolution.
  std::filesystem::last_write_time(
      results, std::filesystem::last_write_time(results) + std::chrono::seconds(5));
  // The guarded pointer turns null when the window is destroyed. The plain pointer dangles from
  // then on, so it is not used after the next command.
  const QPointer<ShapeMacWindow> earlier(mac);
  host->runCommand(command::macMatrix);
  EXPECT_TRUE(earlier.isNull());
  // Still two: the new MAC window took the place of the old one, and the animation stayed open.
  EXPECT_EQ(area->subWindowList().size(), 2);
  EXPECT_NE(area->activeSubWindow()->findChild<ShapeMacWindow*>(), nullptr);
}

TEST_F(ShapeWindows, WithoutResultsTheUserIsToldToAnalyseFirst) {
  // Simulated but not analysed, so the test opens but has no modal results to show.
  testing::runZor("simulate beam " + folder.file("beam"));
  std::unique_ptr<HostWindow> host = start();
  ASSERT_TRUE(host->openTest(QString::fromStdString(folder.file("beam/beam.ini"))));
  for (int c : {command::animation, command::macMatrix}) {
    // Cleared for each command, so that the count of one below covers this command alone.
    messages.clear();
    host->runCommand(c);
    EXPECT_TRUE(host->clientArea()->subWindowList().isEmpty());
    ASSERT_EQ(messages.size(), 1) << c;
    EXPECT_TRUE(messages.front().contains(QStringLiteral("analyse it first")))
        << messages.front().toStdString();
  }
}

}  // namespace
}  // namespace zor
