#pragma once
// Undo and redo of the user's changes to what the analysis works with: the mode list, the
// band, the indicator threshold and the analytical parameters. A step is a snapshot of these
// taken before the change; undo puts the state back to it and keeps the state it left for
// redo. The modes the user set aside (removed by hand, to be restored) belong to the
// snapshot too.
//
// Whoever changes these takes snapshotOf() before and calls record() after: a change that
// changed nothing leaves no step. A new data set (the pipeline, a way switch) forgets every
// step, since bands of another data set do not fit it.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "core/stage_status.h"

namespace zor {

struct SetAsideMode {
  double frequency = 0;
  double damping = 0;
  bool operator==(const SetAsideMode&) const = default;
};

struct EditSnapshot {
  std::vector<double> frequency, damping, energy;  // the list, in its order
  std::vector<int> bandLines;
  AnalyticalParameters parameters;
  std::vector<SetAsideMode> setAside;

  bool operator==(const EditSnapshot& other) const;
};

class EditHistory {
 public:
  static constexpr std::size_t maxSteps = 200;

  EditSnapshot snapshotOf(const AnalysisState& state) const;
  // After a change: before becomes an undo step unless the state is still as it was; the
  // redo steps go.
  void record(EditSnapshot before, const AnalysisState& after);
  // The snapshot undo (redo) goes back to, the state now kept for the other direction;
  // empty when there is none.
  std::optional<EditSnapshot> undo(const AnalysisState& now);
  std::optional<EditSnapshot> redo(const AnalysisState& now);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void forget();

  // The modes the user took out of the list, last one last; restoring one takes it back.
  const std::vector<SetAsideMode>& setAside() const { return setAside_; }
  void setAsideMode(const SetAsideMode& mode) { setAside_.push_back(mode); }
  void takeBack(std::size_t index);

  // The set-aside modes of snapshot; restoreSnapshot gives the state the rest.
  void takeSetAside(const EditSnapshot& snapshot) { setAside_ = snapshot.setAside; }

 private:
  std::deque<EditSnapshot> undo_, redo_;
  std::vector<SetAsideMode> setAside_;
};

// The list, the band and the parameters of snapshot back in state; the list's shapes are
// fitted anew.
StageStatus restoreSnapshot(AnalysisState& state, const EditSnapshot& snapshot, AnalysisUi& ui);

// What the window asks of the list by hand, as one job: a diagram pole or column, a mode of
// the table typed anew, taken out or a set-aside one put back, the band typed in Hz, undo
// and redo.
struct ModeEdit {
  enum class Kind { addPole, addColumn, changeMode, removeMode, restoreMode, setBand, undo, redo };
  Kind kind = Kind::undo;
  int row = -1;    // addPole: the diagram's row
  // addPole: the pole in its row; changeMode, removeMode: the mode; restoreMode: set aside
  int index = -1;
  double frequency = 0, tolerance = 0;  // addColumn, changeMode (Hz)
  double damping = 0;                   // changeMode (fraction)
  double low = 0, high = 0;             // setBand (Hz)
};

// Runs edit on state and keeps its step in history (undo and redo move in it instead).
StageStatus applyModeEdit(AnalysisState& state, EditHistory& history, const ModeEdit& edit,
                          AnalysisUi& ui);

}  // namespace zor
