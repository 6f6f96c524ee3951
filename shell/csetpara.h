#pragma once
// The grouping dialog (template 293): the user divides the points of an OMA test into
// measurement groups, marks the reference points of each group and names, for reference
// sensors numbered on their own, the measured point at the same position. The table's
// editable cells are edited through drop-down lists laid over the clicked cell, so a cell
// only ever holds one of its list's entries. The proposal, the cell texts and the
// validation are the shared ones of grouping/grouping_table.h.
//
// Two forms: several groups (several inputs; four columns, the group count editable) and
// one group (one input; three columns, every point in group 1).

#include <QDialog>
#include <QHash>
#include <functional>

#include "grouping/grouping_table.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zor {

// Control ids of template 293.
namespace groupingControl {
inline constexpr int grid = 1079;
inline constexpr int groupCountLabel = 3015;
inline constexpr int groupCountEdit = 3014;
inline constexpr int groupEditor = 1057;
inline constexpr int referenceEditor = 1058;
inline constexpr int samePositionEditor = 1059;
inline constexpr int okButton = 1049;
inline constexpr int cancelButton = 2;
inline constexpr int helpButton = 1095;
}  // namespace groupingControl

class CSETPARA : public QDialog, public GroupingDialog {
  Q_OBJECT
 public:
  explicit CSETPARA(QWidget* parent = nullptr);

  // Runs the dialog modally on rows; true when it was accepted, rows then hold the result.
  // May be called from a worker thread: the dialog then runs on its own thread, and the
  // caller waits.
  bool run(GroupingRows& rows) override;

  // The dialog start: builds the table from rows (proposing a grouping when the
  // several-group form has none). false after showing the message when the proposal failed.
  bool start(const GroupingRows& rows);
  // The rows as the last validation left them (after acceptance: the result).
  const GroupingRows& rows() const { return rows_; }

  QTableWidget* grid() const { return grid_; }
  QWidget* control(int controlId) const { return controls_.value(controlId); }
  // The editor of a table column (1 group, 2 reference, 3 same position), or nullptr.
  QComboBox* editorOfColumn(int column) const;

  // Shows one message with an OK button; tests replace it to read the messages.
  std::function<void(const QString&)> showMessage;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* addEditor(int controlId);
  void setTexts();
  void buildTable();
  void fillGroupEditor();
  void fillSamePositionEditor();
  void cellClicked(int row, int column);
  void commitEditor(QComboBox* editor);
  void hideEditors();
  void groupCountEdited();
  void validate();
  void openHelp();
  QString text(const char* english, const char* chinese) const;

  GroupingRows rows_;
  QTableWidget* grid_;
  QComboBox* groupEditor_;
  QComboBox* referenceEditor_;
  QComboBox* samePositionEditor_;
  QLabel* groupCountLabel_;
  QLineEdit* groupCountEdit_;
  QHash<int, QWidget*> controls_;
  int currentRow_ = -1;
  int currentColumn_ = -1;
};

}  // namespace zor
