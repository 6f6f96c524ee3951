#pragma once
// Fixtures of the views tests: a simulated plate test analysed as "Auto analysis" leaves it
// (made once per program), a small synthetic state of 1025 lines for the geometry of the
// mouse, and mouse events with their buttons spelled out.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>
#include <string>

#include "analysis/automatic_analysis.h"
#include "core/analysis_state.h"
#include "core/test_description.h"
#include "support/gui_support.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/band_choice.h"
#include "session/commands.h"
#include "session/pipeline.h"
#include "session/view_start.h"

namespace zor::testing {

// The test description of the simulated plate (60 points, 2 inputs, 1025 lines).
inline const std::string& plateTest() {
  static ScratchDir folder;
  static const std::string description = simulatePlate(folder);
  return description;
}

// View start, pipeline, every line but the ends, automatic analysis: the state with modes,
// shapes, residual spectra and the stabilization diagram. false when a stage failed.
inline bool analysePlate(AnalysisState& state, HostContext& host) {
  std::string message;
  const std::optional<TestDescription> description = readTestDescription(plateTest(), message);
  if (!description) return false;
  host = description->host;
  HeadlessUi ui(nullptr);
  const MemoryProfile profile;
  if (!openTest(host, profile, state, ui).ok() || !loadTestData(state, nullptr, ui).ok())
    return false;
  if (state.band.selectedLineCount() == 0) selectAllLines(state);
  return runAutomaticAnalysis(state.inputs(), state.modes, state.fit, state.stabilization,
                              state.flags, ui)
      .ok();
}

// A loaded data set of 1025 lines (0.5 Hz apart) with one point and one input, a flat
// summary spectrum and indicator, an empty band and no modes.
inline void fillFlatState(AnalysisState& state, int lines = 1025) {
  state.test.testLabel = "flat#";
  state.test.testPath = "/tmp/flat#";
  state.spectra.pointCount = 1;
  state.spectra.lineCount = lines;
  state.spectra.blockSize = 2 * (lines - 1);
  state.spectra.frequencyStep = 0.5;
  state.spectra.maxFrequency = 0.5 * (lines - 1);
  state.spectra.sampleRate = 2 * state.spectra.maxFrequency;
  ASSERT_TRUE(allocAnalysisArrays(state));
  for (int k = 0; k < lines; ++k) {
    state.spectra.lineValues[static_cast<size_t>(k)] = 1.0;
    state.model.mifTable[0][k] = 1.0;
    state.spectra.frfRe[0][k] = 1.0;
  }
}

// A mouse event with its button, the buttons held after it and the keys.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons held = Qt::NoButton,
                      Qt::KeyboardModifiers keys = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, keys);
  QCoreApplication::sendEvent(widget, &event);
}

// Press at from, move with the left button to to, release there.
inline void dragLeft(QWidget* widget, QPoint from, QPoint to) {
  sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  sendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace zor::testing
