/*
 * Keeps undo and redo as two stacks of whole snapshots and runs the user's edits between a before
 * and an after. applyModeEdit takes a snapshot, hands the edit to a command and lets record decide
 * whether a step came of it. For undo and redo it pops a snapshot and gives it back in two parts,
 * the set-aside modes to the history and the rest to the state. Both parts must move together, or
 * a removed mode would end up listed twice or nowhere.
 */
#include "session/edit_history.h"

#include <algorithm>
#include <utility>

#include "analysis/mode_quality.h"
#include "analysis/shape_fit.h"
#include "session/commands.h"

namespace zor {

// Doubles are compared exactly, so the smallest change counts as a step. A field added to the
// snapshot must be compared here too, or a change of it alone leaves no step.
bool EditSnapshot::operator==(const EditSnapshot& other) const {
  const AnalyticalParameters& a = parameters;
  const AnalyticalParameters& b = other.parameters;
  return frequency == other.frequency && damping == other.damping && energy == other.energy &&
         bandLines == other.bandLines && a.mifThreshold == b.mifThreshold &&
         a.energyThreshold == b.energyThreshold && a.pwmacThreshold == b.pwmacThreshold &&
         a.maxDamping == b.maxDamping && setAside == other.setAside;
}

EditSnapshot EditHistory::snapshotOf(const AnalysisState& state) const {
  EditSnapshot snapshot;
  const Modes& modes = state.modes;
  // The count bounds raw iterators into the mode arrays, hence the clamp; entries beyond it are
  // left out, as they would make equal lists differ.
  const auto count = static_cast<std::ptrdiff_t>(std::clamp(modes.modeCount, 0, maxModes));
  snapshot.frequency.assign(modes.modeFrequency.begin(), modes.modeFrequency.begin() + count);
  snapshot.damping.assign(modes.modeDamping.begin(), modes.modeDamping.begin() + count);
  snapshot.energy.assign(modes.modeEnergy.begin(), modes.modeEnergy.begin() + count);
  const auto lines = state.band.selectedLines();
  snapshot.bandLines.assign(lines.begin(), lines.end());
  snapshot.parameters = analyticalParameters(state.settings);
  snapshot.setAside = setAside_;
  return snapshot;
}

void EditHistory::record(EditSnapshot before, const AnalysisState& after) {
  if (before == snapshotOf(after)) return;
  undo_.push_back(std::move(before));
  // The 201st step pushes out the oldest. Only record needs this check, since redo puts back no
  // more steps than undo took out.
  if (undo_.size() > maxSteps) undo_.pop_front();
  redo_.clear();
}

std::optional<EditSnapshot> EditHistory::undo(const AnalysisState& now) {
  if (undo_.empty()) return std::nullopt;
  // Taken while setAside_ still holds the present modes, so the caller may call takeSetAside only
  // after this returns.
  redo_.push_back(snapshotOf(now));
  EditSnapshot back = std::move(undo_.back());
  undo_.pop_back();
  return back;
}

std::optional<EditSnapshot> EditHistory::redo(const AnalysisState& now) {
  if (redo_.empty()) return std::nullopt;
  undo_.push_back(snapshotOf(now));
  EditSnapshot back = std::move(redo_.back());
  redo_.pop_back();
  return back;
}

void EditHistory::forget() {
  undo_.clear();
  redo_.clear();
  setAside_.clear();
}

void EditHistory::takeBack(std::size_t index) {
  // An index past the end is ignored; the entries behind an erased one move down by one.
  if (index < setAside_.size()) setAside_.erase(setAside_.begin() + static_cast<long>(index));
}

StageStatus restoreSnapshot(AnalysisState& state, const EditSnapshot& snapshot, AnalysisUi& ui) {
  Modes& modes = state.modes;
  modes.modeCount = 0;
  for (std::size_t r = 0; r < snapshot.frequency.size() && !modes.full(); ++r) {
    modes.append(snapshot.frequency[r], snapshot.damping[r]);
    // append takes no energy, so it is written into the slot just filled, modeCount - 1.
    modes.modeEnergy[static_cast<std::size_t>(modes.modeCount - 1)] = snapshot.energy[r];
  }
  state.band.selectLines(snapshot.bandLines);
  storeParameters(snapshot.parameters, state.settings);
  ui.partChanged(StatePart::band);
  ui.partChanged(StatePart::settings);
  // The list's fit follows the list and the band as they are now.
  state.flags.shapesCurrent = 0;
  ui.partChanged(StatePart::modes);
  // Without modes, spectra or a band over the same lines there is nothing to fit: the shapes stay
  // marked as not current and the mode table shows no local errors.
  if (modes.modeCount > 0 && state.spectra.loaded() &&
      state.band.lineCount() == state.spectra.lineCount) {
    state.flags.progressCaption = state.test.text("Get initial shape", "得到初始的振型");
    showProgress(ui, state.flags);
    fitModeList(state.inputs(), modes, state.fit, state.flags, ui);
  }
  // Runs even when the fit was skipped, because state.quality would otherwise still describe the
  // list before the restoration.
  assessModes(state.inputs(), modes, state.fit, state.stabilization, state.quality);
  return StageStatus::done();
}

StageStatus applyModeEdit(AnalysisState& state, EditHistory& history, const ModeEdit& edit,
                          AnalysisUi& ui) {
  if (edit.kind == ModeEdit::Kind::undo || edit.kind == ModeEdit::Kind::redo) {
    const std::optional<EditSnapshot> back =
        edit.kind == ModeEdit::Kind::undo ? history.undo(state) : history.redo(state);
    // Nothing left to undo or redo is no failure, and the state stays untouched.
    if (!back) return StageStatus::done();
    history.takeSetAside(*back);
    const StageStatus restored = restoreSnapshot(state, *back, ui);
    ui.showProgress(edit.kind == ModeEdit::Kind::undo ? state.test.text("Undone", "已撤销")
                                                      : state.test.text("Redone", "已重做"));
    return restored;
  }
  EditSnapshot before = history.snapshotOf(state);
  StageStatus status;
  switch (edit.kind) {
    case ModeEdit::Kind::addPole:
      status = addModeFromPole(state, edit.row, edit.index, ui);
      break;
    case ModeEdit::Kind::addColumn:
      status = addModeFromColumn(state, edit.frequency, edit.tolerance, ui);
      break;
    case ModeEdit::Kind::changeMode:
      status = changeMode(state, edit.index, edit.frequency, edit.damping, ui);
      break;
    case ModeEdit::Kind::removeMode: {
      const int index = edit.index;
      const bool listed = index >= 0 && index < state.modes.modeCount;
      // Copied before the removal, after which the index no longer leads to this mode; the range
      // is checked first because the arrays are read here.
      const SetAsideMode mode =
          listed ? SetAsideMode{state.modes.modeFrequency[static_cast<std::size_t>(index)],
                                state.modes.modeDamping[static_cast<std::size_t>(index)]}
                 : SetAsideMode{};
      status = removeMode(state, index, ui);
      // Only a mode that really left the list is set aside, else it would stand in both places.
      if (status.ok() && listed) history.setAsideMode(mode);
      break;
    }
    case ModeEdit::Kind::restoreMode: {
      const std::vector<SetAsideMode>& aside = history.setAside();
      // Returns past record, as nothing has changed yet.
      if (edit.index < 0 || edit.index >= static_cast<int>(aside.size()))
        return failWith(ui, state.test.text("There is no such mode.", "没有这个模态。"));
      const SetAsideMode mode = aside[static_cast<std::size_t>(edit.index)];
      status = addMode(state, mode.frequency, mode.damping, ui);
      if (status.ok()) history.takeBack(static_cast<std::size_t>(edit.index));
      break;
    }
    case ModeEdit::Kind::setBand:
      status = setBand(state, edit.low, edit.high, ui);
      break;
    default:
      break;
  }
  // A failed edit comes here too: if it changed nothing the snapshots are equal and no step is
  // kept, and if it changed something that can be undone.
  history.record(std::move(before), state);
  return status;
}

}  // namespace zor
