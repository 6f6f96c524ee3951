#pragma once
// The module window's AnalysisUi: how the stages, running on the window's one worker thread,
// reach the user while the window stays live.
//
// Threads. The analysis view owns the analysis state and a StateLock. The worker
// (StageWorker) holds the lock for the whole of a job and lets it go only inside the callbacks
// below; the window's thread reads the state only while it holds the lock, which it asks for
// with tryHold and never waits for. Painting while the worker has the state shows the picture
// cached at the last refresh. Outside a job the window's thread is the state's only user, and
// the window's own edits (the band, the parameters) happen only then. Two flags are shared
// without the lock, as atomics: stopRequested (STOP) and permitInteraction (its check box).
//
// The callbacks, on the worker, each let the state go for their own span:
// - showProgress hands the text over (the newest text wins when the window has not shown the
//   previous one yet) and returns at once;
// - partChanged notes the part and waits, at most refreshWait, until the window has taken the
//   state and refreshed from it (the control panel's texts, the views' cached pictures:
//   partsChanged, emitted on the window's thread while the state is held), so what the window
//   shows keeps up with the stage. A window too busy to answer in time only delays its
//   refresh: the parts stay noted and are refreshed at the next notice or when the job ends;
// - showMessage and askYesNo open a window-modal message box and wait until the user closes
//   it; run (the grouping form, CSETPARA) opens the form the same way and waits for it.
//   askYesNoToAll offers "Yes to all" and "No to all" as well: either answers the later
//   questions of its kind at once, without a box, until the job ends.
// Nothing of this runs a nested event loop on the window's thread: the boxes and forms are
// opened with open() and answer through their finished signal (CSETPARA's own run() would
// hold the worker in a blocking queued call that closing the window could not end). Taking
// the state back at the end of a callback waits for the window's hold, which lasts one paint
// or one refresh.
//
// Closing. close() (the window's thread, when the window goes) marks the hand-over closed:
// every wait of the worker returns at once, questions answer No, forms count as cancelled,
// messages go to standard error, nothing further is posted to the window, and stopRequested
// is set again at every callback, since a stage that starts (the optimization after the
// search) clears it.
// The window then stops the worker and waits for the running stage to reach its end.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "grouping/grouping_table.h"
#include "platform/analysis_ui.h"
#include "window/state_lock.h"
#include "window/state_parts.h"

class QDialog;
class QWidget;

namespace zor {

class QtAnalysisUi : public QObject, public AnalysisUi, public GroupingDialog {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds refreshWait{200};

  // dialogParent: the pane the message boxes and the grouping form belong to (they are modal
  // to its window); title: the message boxes' title.
  QtAnalysisUi(StateLock& lock, std::atomic<int>& stopRequested, QWidget* dialogParent,
               QString title);
  ~QtAnalysisUi() override;

  // The worker's side, called by the stages while the worker holds the state.
  void showProgress(const std::string& text) override;
  void showMessage(const std::string& text) override;
  bool askYesNo(const std::string& question) override;
  bool askYesNoToAll(const std::string& question, int kind) override;
  void partChanged(StatePart part) override;
  bool run(GroupingRows& rows) override;
  // The worker, after a job, without the state: tells the window the job ended.
  void stageFinished();
  bool closing() const;

  // The window's side.
  // Ends the hand-over (see Closing); the open box or form goes away unanswered.
  void close();
  // The parts noted and not yet refreshed; they are cleared.
  StateParts takeChangedParts();
  // A message box of the window's own, not waited for.
  void openMessageBox(const QString& text);

 signals:
  void progressShown(const QString& text);
  // On the window's thread, with the state held for the handlers.
  void partsChanged(zor::StateParts parts);
  void stageEnded();

 private:
  enum class Kind { message, question, grouping };
  struct Request {
    Kind kind = Kind::message;
    std::string text;
    GroupingRows* rows = nullptr;  // the worker's, while it waits
    std::uint64_t id = 0;
    int questionKind = 0;  // a question that may be answered for all of its kind; 0: itself
  };

  // Worker side; the caller holds mutex_.
  void keepStopping();
  template <typename Call>
  void post(Call call);
  bool waitForAnswer(Request request);

  // Window side.
  void deliverProgress();
  void deliverParts();
  void openRequest();
  void answer(std::uint64_t id, bool value, const GroupingRows* rows, bool forAll = false);

  StateLock& lock_;
  std::atomic<int>& stopRequested_;
  QPointer<QWidget> dialogParent_;
  QString title_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  std::string progress_;
  bool progressPosted_ = false;
  StateParts parts_ = 0;
  std::uint64_t noticeCount_ = 0;
  std::uint64_t refreshedCount_ = 0;
  bool refreshPosted_ = false;
  std::optional<Request> request_;
  std::uint64_t requestCount_ = 0;
  std::uint64_t answeredId_ = 0;
  bool answer_ = false;
  std::map<int, bool> answeredForAll_;  // the kinds answered "to all" in the running job

  QPointer<QDialog> openDialog_;  // window side
};

}  // namespace zor
