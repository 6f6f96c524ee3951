#pragma once
// The mode table: the list's modes one per row (session/mode_table.h) with the modes the user
// set aside below them, greyed; the band typed in Hz; and the buttons that edit the list:
// take the chosen mode out, put a set-aside one back, undo, redo, copy the table as
// tab-separated text, and "Optimization" of the list as it is. The frequency and the damping
// of a listed mode can be typed over. Every change is an edit the analysis view's controller
// runs as a job (ModeEdit), so that the diagram, the table and the undo steps agree.
//
// A window of its own beside the module's frame, opened from the frame's menu ("Modal Result
// List", "Edit result"); it shows the state again whenever the view refreshes, and while a
// stage runs its edits wait (the buttons are disabled).

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zor {

class CZORView;

class ModeTableWindow : public QWidget {
  Q_OBJECT
 public:
  ModeTableWindow(CZORView& view, int englishUi, QWidget* parent = nullptr);

  // Fills the table, the band fields and the buttons from the state, when the view lends it.
  void refresh();
  // As wide as the table's columns.
  QSize sizeHint() const override;

  QTableWidget* table() const { return table_; }
  QDoubleSpinBox* bandLow() const { return bandLow_; }
  QDoubleSpinBox* bandHigh() const { return bandHigh_; }
  // The listed modes the table shows (the rows above the set-aside ones).
  int listedRows() const { return listedRows_; }
  // The table as the copy button puts it on the clipboard.
  QString tableText() const { return tableText_; }

  void removeChosen();
  void restoreChosen();
  void undo();
  void redo();
  void copyTable();
  void applyBand();

 signals:
  // "Optimization" pressed: the control panel's button does the rest.
  void optimizationRequested();

 private:
  QString text(const char* english, const char* chinese) const;
  void cellEdited(int row, int column);
  void setEditsEnabled(bool enabled);

  CZORView& view_;
  int englishUi_;
  QTableWidget* table_;
  QDoubleSpinBox* bandLow_;
  QDoubleSpinBox* bandHigh_;
  QPushButton* applyBand_;
  QPushButton* remove_;
  QPushButton* restore_;
  QPushButton* undo_;
  QPushButton* redo_;
  QPushButton* copy_;
  QPushButton* optimize_;
  QLabel* errors_;
  int listedRows_ = 0;
  QString tableText_;
  bool filling_ = false;  // the table is being filled: its changes are no edits
};

}  // namespace zor
