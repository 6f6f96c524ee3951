#pragma once
// Waiting in the window's tests and picture programs for what the worker thread does.

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace zor::testing {

// Runs the event loop until condition holds; false when timeoutMs passed first. Stages run
// under the sanitizers too, so the default is generous.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 300000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace zor::testing
