#include "shell/clocksplitter.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>
#include <algorithm>

namespace zor {
namespace {

constexpr int barWidth = 7;

// A bar that shows where it is: a raised strip with a grip of three short lines in the middle.
class BarHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& colors = palette();
    const QRect bar = rect();
    painter.fillRect(bar, colors.color(QPalette::Midlight));
    // A vertical bar between the columns, or a horizontal one between the rows.
    const bool vertical = orientation() == Qt::Horizontal;
    painter.setPen(colors.color(QPalette::Light));
    if (vertical) {
      painter.drawLine(bar.topLeft(), bar.bottomLeft());
    } else {
      painter.drawLine(bar.topLeft(), bar.topRight());
    }
    painter.setPen(colors.color(QPalette::Dark));
    if (vertical) {
      painter.drawLine(bar.topRight(), bar.bottomRight());
    } else {
      painter.drawLine(bar.bottomLeft(), bar.bottomRight());
    }
    // The grip: a row of dots along the bar's middle.
    const QPoint middle = bar.center();
    for (int k = -3; k <= 3; ++k) {
      const QPoint dot = vertical ? QPoint(middle.x() - 1, middle.y() + 5 * k - 1)
                                  : QPoint(middle.x() + 5 * k - 1, middle.y() - 1);
      painter.fillRect(QRect(dot, QSize(2, 2)), colors.color(QPalette::Shadow));
    }
  }
};

class RowSplitter : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override { return new BarHandle(orientation(), this); }
};

}  // namespace

CLockSplitter::CLockSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setObjectName(QStringLiteral("CLockSplitter"));
  setChildrenCollapsible(false);
  setHandleWidth(barWidth);
  for (QSplitter*& row : rows_) {
    row = new RowSplitter(Qt::Horizontal, this);
    row->setChildrenCollapsible(false);
    row->setHandleWidth(barWidth);
    addWidget(row);
    connect(row, &QSplitter::splitterMoved, this, [this, row] {
      followColumns(row);
      emit idealSizesDragged();
    });
  }
  connect(this, &QSplitter::splitterMoved, this, [this] {
    idealRowHeight_ = rowHeight(0);
    emit idealSizesDragged();
  });
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
}

QSplitterHandle* CLockSplitter::createHandle() { return new BarHandle(orientation(), this); }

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

int CLockSplitter::lowerRowMinimum() const {
  int least = 0;
  for (int column = 0; column < rows_[1]->count(); ++column) {
    const QWidget* widget = rows_[1]->widget(column);
    least = std::max({least, widget->minimumSizeHint().height(), widget->minimumHeight()});
  }
  return least;
}

void CLockSplitter::applyIdealSizes() {
  if (width() <= 0 || height() <= 0) return;
  const int handle = handleWidth();
  const int columnSpace = std::max(0, width() - handle);
  const int rowSpace = std::max(0, height() - handle);
  const int left = std::min(idealColumnWidth_, columnSpace);
  const int top = std::clamp(idealRowHeight_, 0, std::max(0, rowSpace - lowerRowMinimum()));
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
