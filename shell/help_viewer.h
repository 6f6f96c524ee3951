#pragma once
// The help viewer: the host's help is a folder of HTML topics, "Duvor.ire", installed beside
// the host's executable. A request opens one topic in a help window owned by the requesting
// window (so it stays usable beside a modal dialog); a missing folder or topic is reported
// in that window. Its tool bar goes back, forward, to the contents and closes the window,
// which Escape closes too; the bar speaks the language of the last request.

#include <QString>
#include <QWidget>

class QAction;
class QTextBrowser;

namespace zor {

// "<directory of the running executable>/Duvor.ire": the directory comes from the
// executable, never from the current directory.
QString helpFilePath();

class HelpViewer : public QWidget {
  Q_OBJECT
 public:
  explicit HelpViewer(QWidget* owner);

  // Shows topic (a file name such as "HID_ZOR.htm") of the help folder helpFile. With
  // englishUi zero the page is scrolled to its Chinese part (anchor "chinese").
  void showTopic(const QString& helpFile, const QString& topic, int englishUi);

  // The topic file last asked for, and whether it was found.
  QString requestedPath() const { return requestedPath_; }
  bool topicFound() const { return topicFound_; }
  QTextBrowser* browser() const { return browser_; }
  QAction* closeAction() const { return close_; }

 private:
  void setLanguage(int englishUi);

  QTextBrowser* browser_;
  QAction* back_;
  QAction* forward_;
  QAction* home_;
  QAction* close_;
  QString requestedPath_;
  bool topicFound_ = false;
};

// Opens topic of helpFile in the help window of owner's top-level window (created on first
// use) and raises it. Returns that window.
HelpViewer* showHelpTopic(QWidget* owner, const QString& helpFile, const QString& topic,
                          int englishUi);

}  // namespace zor
