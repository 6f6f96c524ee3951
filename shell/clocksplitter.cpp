#include "shell/clocksplitter.h"

#include <QResizeEvent>

namespace zor {

CLockSplitter::CLockSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setObjectName(QStringLiteral("CLockSplitter"));
  setChildrenCollapsible(false);
  for (QSplitter*& row : rows_) {
    row = new QSplitter(Qt::Horizontal, this);
    row->setChildrenCollapsible(false);
    addWidget(row);
    connect(row, &QSplitter::splitterMoved, this, [this, row] { followColumns(row); });
  }
  connect(this, &QSplitter::splitterMoved, this, [this] { idealRowHeight_ = rowHeight(0); });
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
}

void CLockSplitter::setPane(int row, int column, QWidget* widget) {
  QSplitter* line = rows_[row];
  if (column < line->count()) {
    line->replaceWidget(column, widget);
  } else {
    line->insertWidget(column, widget);
  }
  widget->setMinimumSize(0, 0);
  line->setStretchFactor(0, 0);
  if (line->count() > 1) line->setStretchFactor(1, 1);
}

QWidget* CLockSplitter::pane(int row, int column) const {
  if (row < 0 || row > 1 || column < 0 || column >= rows_[row]->count()) return nullptr;
  return rows_[row]->widget(column);
}

void CLockSplitter::setIdealSizes(int columnWidth, int rowHeight) {
  idealColumnWidth_ = columnWidth;
  idealRowHeight_ = rowHeight;
  applyIdealSizes();
}

int CLockSplitter::columnWidth(int column) const {
  const QList<int> sizes = rows_[0]->sizes();
  return column < sizes.size() ? sizes[column] : 0;
}

int CLockSplitter::rowHeight(int row) const {
  const QList<int> heights = sizes();
  return row < heights.size() ? heights[row] : 0;
}

void CLockSplitter::applyIdealSizes() {
  if (width() <= 0 || height() <= 0) return;
  const int handle = handleWidth();
  const int columnSpace = std::max(0, width() - handle);
  const int rowSpace = std::max(0, height() - handle);
  const int left = std::min(idealColumnWidth_, columnSpace);
  const int top = std::min(idealRowHeight_, rowSpace);
  for (QSplitter* row : rows_) row->setSizes({left, columnSpace - left});
  setSizes({top, rowSpace - top});
}

void CLockSplitter::followColumns(QSplitter* moved) {
  const QList<int> columns = moved->sizes();
  idealColumnWidth_ = columns.value(0);
  for (QSplitter* row : rows_)
    if (row != moved) row->setSizes(columns);
}

void CLockSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  applyIdealSizes();
}

void CLockSplitter::childActivated() {
  if (QWidget* view = pane(0, 1)) view->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace zor
