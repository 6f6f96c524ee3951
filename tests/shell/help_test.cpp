// The shipped help and the viewer that shows it.

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

#include "support/gui_support.h"
#include "shell/help_viewer.h"

namespace zor {
namespace {

// Checks the help pages on disk as plain text, then drives the viewer through showHelpTopic with a
// temporary owner widget. The page test needs no viewer: it reads the listed topics, looks for the
// Chinese anchor and follows their links to files. The viewer tests pass a directory, a topic's
// file name and a language number, where 0 leads to the Chinese anchor, and then inspect the
// browser or close the window.
class HelpTest : public testing::GuiTest {};

TEST_F(HelpTest, ShippedTopicsExistInBothLanguagesAndTheirLinksResolve) {
  const QDir help(QStringLiteral(ZOR_HELP_DIR));
  for (const char* topic : {"HID_ZOR.htm", "Group.htm", "index.htm", "Parameters.htm"}) {
    const QString path = help.filePath(QString::fromUtf8(topic));
    const QString page = QString::fromStdString(testing::contents(path.toStdString()));
    ASSERT_FALSE(page.isEmpty()) << topic;
    EXPECT_TRUE(page.contains(QStringLiteral("<a name=\"chinese\">"))) << topic;
    // The first group stops at '#', so "Group.htm#chinese" is checked as "Group.htm". A link that
    // starts with '#' stays within its page and does not match at all.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)(#[^\"]*)?\""));
    for (auto match = link.globalMatch(page); match.hasNext();) {
      const QString target = match.next().captured(1);
      EXPECT_TRUE(help.exists(target)) << topic << " links to " << target.toStdString();
    }
  }
}

TEST_F(HelpTest, ViewerShowsTheTopicInTheLanguageAndReportsWhatIsMissing) {
  QWidget owner;
  HelpViewer* viewer =
      showHelpTopic(&owner, QStringLiteral(ZOR_HELP_DIR), QStringLiteral("Group.htm"), 0);
  EXPECT_TRUE(viewer->topicFound());
  EXPECT_EQ(viewer->browser()->source().fileName(), QStringLiteral("Group.htm"));
  EXPECT_EQ(viewer->browser()->source().fragment(), QStringLiteral("chinese"));
  EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("测点分组")));

  // The owner's window keeps one viewer, which shows each request in turn.
  EXPECT_EQ(showHelpTopic(&owner, QStringLiteral(ZOR_HELP_DIR), QStringLiteral("Nothing.htm"), 1),
            viewer);
  // The same object returned true above, so the flag must follow the latest request.
  EXPECT_FALSE(viewer->topicFound());
  const QString report = viewer->browser()->toPlainText();
  EXPECT_TRUE(report.contains(QStringLiteral("Nothing.htm"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("has no topic"))) << report.toStdString();
}

TEST_F(HelpTest, EscapeAndTheCloseButtonCloseTheViewer) {
  QWidget owner;
  owner.show();
  for (const bool byKey : {true, false}) {
    // QPointer becomes null when the viewer is destroyed, so the check below never touches a
    // deleted object.
    QPointer<HelpViewer> viewer =
        showHelpTopic(&owner, QStringLiteral(ZOR_HELP_DIR), QStringLiteral("Group.htm"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    EXPECT_EQ(viewer->closeAction()->text(), QStringLiteral("关闭"));
    if (byKey) {
      viewer->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
      QTest::keyClick(viewer->browser(), Qt::Key_Escape);
    } else {
      viewer->closeAction()->trigger();
    }
    // Deletion through deleteLater waits for the event loop, which does not run here, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull()) << (byKey ? "Escape" : "Close");
  }
}

}  // namespace
}  // namespace zor
