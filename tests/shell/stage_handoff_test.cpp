// The hand-over between the window's worker and its thread, on a stand-in state that a job
// keeps reallocating: the window reads it only while the worker lets it go, questions wait
// for the user's answer, and closing ends every wait at once. Run under the sanitizers, these
// are where a read of the state under a running stage would show.

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "support/gui_support.h"
#include "shell/qt_analysis_ui.h"
#include "shell/stage_worker.h"

namespace zor {
namespace {

// What a stage rewrites: values of one generation, reallocated at every step.
struct StandInState {
  StandInState() { rewrite(0); }

  std::vector<double> values;
  int generation = 0;

  void rewrite(int next) {
    generation = next;
    values.assign(static_cast<size_t>(1 + next % 97), next);
  }
  bool consistent() const {
    if (values.size() != static_cast<size_t>(1 + generation % 97)) return false;
    for (double value : values)
      if (value != generation) return false;
    return true;
  }
};

class HandOverTest : public testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    parent = std::make_unique<QWidget>();
    parent->resize(400, 300);
    parent->show();
    ui = std::make_unique<QtAnalysisUi>(lock, stopRequested, parent.get(), QStringLiteral("zor"));
    worker = std::make_unique<StageWorker>(lock, [this] { ui->stageFinished(); });
  }
  void TearDown() override {
    ui->close();
    worker->stop();
  }
  QMessageBox* box(const char* name) {
    return testing::shownChild<QMessageBox>(parent.get(), QString::fromUtf8(name));
  }
  void press(QMessageBox* shown, QMessageBox::StandardButton button) {
    QTest::mouseClick(shown->button(button), Qt::LeftButton);
  }

  std::unique_ptr<QWidget> parent;
  StateLock lock;
  std::atomic<int> stopRequested = 0;
  StandInState state;
  std::unique_ptr<QtAnalysisUi> ui;
  std::unique_ptr<StageWorker> worker;
};

TEST_F(HandOverTest, TheWindowReadsTheStateOnlyWhileTheWorkerLetsItGo) {
  constexpr int steps = 400;
  int refreshes = 0, reads = 0, refusals = 0, inconsistent = 0;
  QString progress;
  QObject::connect(ui.get(), &QtAnalysisUi::partsChanged, [&](StateParts parts) {
    ++refreshes;
    if (!lock.heldByWindow() || parts != partBit(StatePart::modes) || !state.consistent())
      ++inconsistent;
  });
  QObject::connect(ui.get(), &QtAnalysisUi::progressShown,
                   [&](const QString& text) { progress = text; });
  // Painting: as often as the event loop turns, with whatever hold it gets.
  QTimer painter;
  QObject::connect(&painter, &QTimer::timeout, [&] {
    if (StateLock::Hold hold = lock.tryHold()) {
      ++reads;
      if (!state.consistent()) ++inconsistent;
    } else {
      ++refusals;
    }
  });
  painter.start(0);
  QSignalSpy ended(ui.get(), &QtAnalysisUi::stageEnded);

  worker->post([&] {
    for (int step = 1; step <= steps; ++step) {
      state.rewrite(step);
      if (step % 4 == 0) {
        ui->partChanged(StatePart::modes);
      } else {
        ui->showProgress(std::to_string(step));
      }
      // Work between the reports, with the state held.
      for (int k = 0; k < 200; ++k) state.values[static_cast<size_t>(k) % state.values.size()]++;
      state.rewrite(step);
    }
  });
  ASSERT_TRUE(ended.wait(120000));
  painter.stop();

  EXPECT_EQ(inconsistent, 0);
  EXPECT_GT(refreshes, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(progress, QString::number(steps - 1));
  // After the job the state is the window's.
  EXPECT_TRUE(lock.tryHold());
  EXPECT_EQ(ui->takeChangedParts(), 0u);
  std::printf("%d refreshes, %d reads, %d refused holds\n", refreshes, reads, refusals);
}

TEST_F(HandOverTest, QuestionsAndMessagesWaitForTheUsersAnswer) {
  std::vector<bool> answers;
  bool heldWhileAsking = false;
  worker->post([&] {
    answers.push_back(ui->askYesNo("First?"));
    ui->showMessage("Read this.");
    answers.push_back(ui->askYesNo("Second?"));
  });
  QMessageBox* shown = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] { return (shown = box("stageQuestion")) != nullptr; }));
  EXPECT_EQ(shown->text(), QStringLiteral("First?"));
  EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
  // The worker waits with the state let go.
  heldWhileAsking = static_cast<bool>(lock.tryHold());
  press(shown, QMessageBox::Yes);
  ASSERT_TRUE(testing::waitUntil([&] { return (shown = box("stageMessage")) != nullptr; }));
  EXPECT_EQ(shown->text(), QStringLiteral("Read this."));
  press(shown, QMessageBox::Ok);
  ASSERT_TRUE(testing::waitUntil([&] {
    shown = box("stageQuestion");
    return shown != nullptr && shown->text() == QStringLiteral("Second?");
  }));
  press(shown, QMessageBox::No);
  QSignalSpy ended(ui.get(), &QtAnalysisUi::stageEnded);
  ASSERT_TRUE(ended.wait(10000));

  EXPECT_TRUE(heldWhileAsking);
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(HandOverTest, ClosingEndsEveryWaitAndPostsNothingMore) {
  bool answer = true;
  std::atomic<bool> finishedJob = false;
  worker->post([&] {
    answer = ui->askYesNo("Continue?");
    stopRequested = 0;  // as the optimization does when its loop starts over
    ui->showMessage("Nobody reads this.");
    ui->partChanged(StatePart::fit);
    ui->showProgress("late");
    GroupingRows rows;
    finishedJob = !ui->run(rows);
  });
  ASSERT_TRUE(testing::waitUntil([&] { return box("stageQuestion") != nullptr; }));
  QSignalSpy ended(ui.get(), &QtAnalysisUi::stageEnded);
  QSignalSpy shownProgress(ui.get(), &QtAnalysisUi::progressShown);

  ui->close();
  EXPECT_EQ(box("stageQuestion"), nullptr);
  worker->stop();

  EXPECT_FALSE(answer);
  EXPECT_TRUE(finishedJob);
  EXPECT_EQ(stopRequested, 1);
  QTest::qWait(20);
  EXPECT_EQ(ended.count(), 0);
  EXPECT_EQ(shownProgress.count(), 0);
}

TEST_F(HandOverTest, JobsRunOneAfterTheOtherAndStopDropsThoseNotStarted) {
  std::vector<int> order;
  std::atomic<bool> started = false, release = false;
  auto blocking = [&](int number) {
    return [&, number] {
      started = true;
      while (!release) std::this_thread::yield();
      order.push_back(number);
    };
  };
  worker->post(blocking(1));
  worker->post([&] { order.push_back(2); });
  ASSERT_TRUE(testing::waitUntil([&] { return started.load(); }, 10000));
  // The window's thread cannot have the state while a job runs.
  EXPECT_FALSE(lock.tryHold());
  QSignalSpy ended(ui.get(), &QtAnalysisUi::stageEnded);
  release = true;
  ASSERT_TRUE(testing::waitUntil([&] { return ended.count() == 2; }, 10000));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  started = release = false;
  worker->post(blocking(3));
  worker->post([&] { order.push_back(4); });
  ASSERT_TRUE(testing::waitUntil([&] { return started.load(); }, 10000));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  worker->stop();
  releaser.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace zor
