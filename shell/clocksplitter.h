#pragma once
// The 2 × 2 splitter of the module's window. Its columns run through both rows, as in a
// static splitter: dragging the column bar in one row moves it in the other. Column 0 and
// row 0 keep their ideal sizes whenever the splitter is laid out, as far as the other column
// and row keep the minimum their panes ask for (the compare view's read-outs); the last
// column and row take the rest. Dragging a bar makes the dragged size the new ideal. The bars
// are drawn as raised grips wide enough to be found and grabbed.

#include <QSplitter>

namespace zor {

class CLockSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit CLockSplitter(QWidget* parent = nullptr);

  // Puts widget into the cell; each cell takes one pane.
  void setPane(int row, int column, QWidget* widget);
  QWidget* pane(int row, int column) const;

  // The sizes column 0 and row 0 get when the splitter is laid out.
  void setIdealSizes(int columnWidth, int rowHeight);
  int idealColumnWidth() const { return idealColumnWidth_; }
  int idealRowHeight() const { return idealRowHeight_; }
  int columnWidth(int column) const;
  int rowHeight(int row) const;
  // The least height of row 1: the largest minimum its panes ask for.
  int lowerRowMinimum() const;

  // The child activation: the keyboard focus goes to the pane at row 0, column 1.
  void childActivated();

 signals:
  // The user dragged a bar: the ideal sizes are the dragged ones now.
  void idealSizesDragged();

 protected:
  QSplitterHandle* createHandle() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyIdealSizes();
  void followColumns(QSplitter* moved);

  QSplitter* rows_[2];
  int idealColumnWidth_ = 0;
  int idealRowHeight_ = 0;
};

}  // namespace zor
