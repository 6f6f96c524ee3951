#pragma once
// The analysis view, the upper-right pane of the module's window. This is its window part:
// the links the frame sets, the view start once the panes are linked, and timer 1, whose
// single tick one second after the start asks for the pipeline, so the window is shown
// before any data are read. Drawing and the analysis state it holds come with the view's
// picture.

#include <QTimer>
#include <QWidget>

namespace zor {

class CAUTPARA;
class CCMPView;

class CZORView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int startDelayMs = 1000;

  explicit CZORView(QWidget* parent = nullptr);
  ~CZORView() override;

  CAUTPARA* controlPanel = nullptr;  // set by the frame
  CCMPView* compareView = nullptr;   // set by the frame

  // The view start, called once by the frame after the pane links are set: publishes the
  // compare view as currentCompareView, emits viewStarted and starts timer 1.
  void initialUpdate();
  bool started() const { return started_; }
  bool pipelineTimerActive() const { return timer1_.isActive(); }

 signals:
  void viewStarted();
  // Timer 1 has ticked (once): the pipeline of the current way is due.
  void pipelineDue();

 private:
  QTimer timer1_;
  bool started_ = false;
};

// The analysis view the control panel's handlers last acted on.
extern CZORView* currentView;

}  // namespace zor
