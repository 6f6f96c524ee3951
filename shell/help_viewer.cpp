#include "shell/help_viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace zor {
namespace {

QString notFoundPage(const QString& helpFile, const QString& topic) {
  const QString where = helpFile.toHtmlEscaped();
  const QString name = topic.toHtmlEscaped();
  QString page = QStringLiteral("<h3>Help topic not found / 找不到帮助主题</h3>");
  if (!QFileInfo(helpFile).isDir()) {
    page += QStringLiteral(
        "<p>The topic <tt>%2</tt> cannot be shown: the help folder <tt>%1</tt> "
        "does not exist.</p><p>无法显示帮助主题 <tt>%2</tt>: 帮助文件夹 "
        "<tt>%1</tt> 不存在。</p>");
  } else {
    page += QStringLiteral(
        "<p>The help folder <tt>%1</tt> has no topic <tt>%2</tt>.</p>"
        "<p>帮助文件夹 <tt>%1</tt> 中没有主题 <tt>%2</tt>。</p>");
  }
  return page.arg(where, name);
}

}  // namespace

QString helpFilePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Duvor.ire"));
}

HelpViewer::HelpViewer(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("HelpViewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(true);
  auto* bar = new QToolBar(this);
  back_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QString(), browser_,
                         &QTextBrowser::backward);
  forward_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QString(), browser_,
                            &QTextBrowser::forward);
  home_ = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QString(), browser_,
                         &QTextBrowser::home);
  close_ = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QString(), this,
                          &QWidget::close);
  close_->setShortcut(QKeySequence(Qt::Key_Escape));
  close_->setShortcutContext(Qt::WindowShortcut);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setLanguage(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(browser_);
  resize(720, 600);
}

void HelpViewer::setLanguage(int englishUi) {
  const bool english = englishUi != 0;
  back_->setText(english ? QStringLiteral("Back") : QStringLiteral("后退"));
  forward_->setText(english ? QStringLiteral("Forward") : QStringLiteral("前进"));
  home_->setText(english ? QStringLiteral("Contents") : QStringLiteral("目录"));
  close_->setText(english ? QStringLiteral("Close") : QStringLiteral("关闭"));
  close_->setToolTip(close_->text() + QStringLiteral(" (Esc)"));
}

void HelpViewer::showTopic(const QString& helpFile, const QString& topic, int englishUi) {
  setLanguage(englishUi);
  requestedPath_ = QDir(helpFile).filePath(topic);
  topicFound_ = QFileInfo(requestedPath_).isFile();
  setWindowTitle(QStringLiteral("%1 - %2").arg(QFileInfo(helpFile).fileName(), topic));
  if (!topicFound_) {
    browser_->setHtml(notFoundPage(helpFile, topic));
    return;
  }
  QUrl url = QUrl::fromLocalFile(requestedPath_);
  if (englishUi == 0) url.setFragment(QStringLiteral("chinese"));
  browser_->setSource(url);
}

HelpViewer* showHelpTopic(QWidget* owner, const QString& helpFile, const QString& topic,
                          int englishUi) {
  QWidget* top = owner != nullptr ? owner->window() : nullptr;
  HelpViewer* viewer =
      top != nullptr ? top->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (viewer == nullptr) viewer = new HelpViewer(top);
  viewer->showTopic(helpFile, topic, englishUi);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

}  // namespace zor
