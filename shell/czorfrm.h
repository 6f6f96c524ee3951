#pragma once
// The module's window inside the host: a child frame of the host's client area with the
// fixed title "Autonomous analysis and optimization", divided by a CLockSplitter into the
// four panes (control panel, analysis view, compare parameters, compare view), which it
// links to each other. Each activation makes it fill the host's client area and tells the
// host's main frame (message 1034); closing tells it too (1035). It handles the help
// commands and passes the other commands of its menu to its active view.

#include <QMdiSubWindow>

#include "window/command_target.h"
#include "window/module_host.h"

namespace zor {

class CAUTPARA;
class CCMPPara;
class CCMPView;
class CLockSplitter;
class CModalDoc;
class CZORView;
class DocumentTemplate;
class ModeTableWindow;

// The window's fixed title in the language: "Autonomous analysis and optimization".
QString moduleWindowTitle(int englishUi);

class CZORFRM : public QMdiSubWindow, public ModuleFrame {
  Q_OBJECT
  Q_INTERFACES(zor::ModuleFrame)
 public:
  // Creates the frame with its splitter and linked panes; document becomes its child.
  CZORFRM(ModuleHost& host, const DocumentTemplate& documentTemplate, CModalDoc* document);
  // A running stage is stopped and waited for before the panes go.
  ~CZORFRM() override;

  // The framework's initial update: every pane's start, then the frame is shown and
  // activated.
  void initialUpdateFrame();

  // Fills the host's client area, sends message 1034, then activates as usual.
  void activateFrame();
  // The title, whatever the document is called.
  void updateFrameTitle();
  // Opens the help topic "HID_ZOR.htm" of the host's help.
  void showHelp();
  // The mode table beside the frame, made at its first opening; shown and raised.
  ModeTableWindow* showModeTable();
  ModeTableWindow* modeTable() const { return modeTable_; }
  // The compare pane's stabilization page, as its radio button chooses it.
  void showStabilizationPage();

  int frameMenuResource() const override;
  const std::vector<MenuEntry>& frameMenu() const override;
  bool handlesCommand(int commandId) const override;
  void runCommand(int commandId) override;

  CModalDoc* document() const { return document_; }
  CLockSplitter* splitter() const { return splitter_; }
  CAUTPARA* controlPanel() const { return controlPanel_; }
  CZORView* analysisView() const { return analysisView_; }
  CCMPPara* compareParameters() const { return compareParameters_; }
  CCMPView* compareView() const { return compareView_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createClient();
  CommandTarget* activeView() const;

  ModuleHost& host_;
  const DocumentTemplate& template_;
  CModalDoc* document_;
  int englishUi_;  // the language when the window was created; its texts keep it
  CLockSplitter* splitter_ = nullptr;
  bool splitterCreated_ = false;
  bool sizesDragged_ = false;  // the user moved a bar: the sizes go into the profile
  CAUTPARA* controlPanel_ = nullptr;
  CZORView* analysisView_ = nullptr;
  CCMPPara* compareParameters_ = nullptr;
  CCMPView* compareView_ = nullptr;
  ModeTableWindow* modeTable_ = nullptr;
};

}  // namespace zor
