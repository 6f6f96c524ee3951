/*
 * Shows a test's MAC matrix in a window, compares it on request with the results of another test
 * and saves it as a picture. ShapeMacWindow builds the grid and hands each new one on through
 * showGrid; MacCanvas paints it and follows the mouse. The canvas reports the text of the cell
 * under the mouse by a signal, which the window shows below the matrix.
 */
#include "views/mac_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "platform/file_lookup.h"
#include "views/picture_export.h"

namespace zor {

MacCanvas::MacCanvas(const MacGrid& grid, int englishUi, QWidget* parent)
    : QWidget(parent), grid_(grid), englishUi_(englishUi) {
  setObjectName(QStringLiteral("macCanvas"));
  // Qt then skips clearing the background, which works because drawMacGrid fills the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events would arrive only while a button is held down.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MacCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawMacGrid(painter, QRectF(rect()), grid_, englishUi_, hovered_);
}

void MacCanvas::mouseMoveEvent(QMouseEvent* event) {
  // The layout is worked out again from the rectangle and font that painting uses, so the cell
  // found is the one seen under the mouse.
  const MacLayout layout = macLayout(grid_, QRectF(rect()), font());
  setHovered(macCellAt(layout, event->position()), event->globalPosition().toPoint());
}

void MacCanvas::leaveEvent(QEvent*) { setHovered(std::nullopt, {}); }

void MacCanvas::setHovered(std::optional<MacCell> cell, const QPoint& global) {
  // Moves within one cell end here without a repaint or signal. Comparing has_value() first
  // ensures that hovered_ holds a cell whenever its fields are read.
  const bool same = cell.has_value() == hovered_.has_value() &&
                    (!cell || (cell->row == hovered_->row && cell->column == hovered_->column));
  if (same) return;
  hovered_ = cell;
  update();
  const QString shown = cell ? macCellText(grid_, *cell, englishUi_) : QString();
  if (cell)
    QToolTip::showText(global, shown, this);
  else
    QToolTip::hideText();
  // The text is empty when no cell is under the mouse; the window then shows its hint again.
  emit hoveredChanged(shown);
}

ShapeMacWindow::ShapeMacWindow(TestSummary test, int englishUi, QWidget* parent)
    : QWidget(parent), test_(std::move(test)), englishUi_(englishUi) {
  setObjectName(QStringLiteral("shapeMac"));
  setWindowTitle(
      text("MAC matrix - %1", "MAC 矩阵 - %1").arg(QString::fromStdString(test_.testLabel)));

  compare_ = new QComboBox(this);
  compare_->setObjectName(QStringLiteral("macCompare"));
  compare_->addItem(text("AutoMAC of this test", "本测试的 AutoMAC"));
  compare_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* other = new QPushButton(text("Other test's results...", "其他测试的结果..."), this);
  other->setObjectName(QStringLiteral("macChooseOther"));
  auto* save = new QPushButton(text("Save picture...", "保存图片..."), this);
  save->setObjectName(QStringLiteral("macSavePicture"));
  canvas_ = new MacCanvas(grid_, englishUi_, this);
  value_ = new QLabel(this);
  value_->setObjectName(QStringLiteral("macValue"));

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(text("Compare:", "比较:"), this));
  row->addWidget(compare_);
  row->addWidget(other);
  row->addStretch(1);
  row->addWidget(save);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(canvas_, 1);
  layout->addWidget(value_);

  const QString hint = text("Point at a cell to read its value.", "将鼠标指向单元格以查看其数值。");
  value_->setText(hint);
  connect(canvas_, &MacCanvas::hoveredChanged, this,
          [this, hint](const QString& shown) { value_->setText(shown.isEmpty() ? hint : shown); });
  // activated comes only from the user's choice, not from setCurrentIndex, so showAutoMac and
  // compareWith can set the index without running this handler. Entry 1 exists only once
  // compareWith has stored other_.
  connect(compare_, &QComboBox::activated, this, [this](int index) {
    if (index == 0)
      showAutoMac();
    else if (other_)
      showGrid(macGridAgainst(test_.summary, test_.testLabel, *other_, otherName_.toStdString()));
  });
  connect(other, &QPushButton::clicked, this, [this] {
    const QString path = chooseOpenFile(
        text("Modal Results of Another Test", "其他测试的模态结果"),
        text("Modal results (*.mds *.MDS);;All files (*)", "模态结果 (*.mds *.MDS);;所有文件 (*)"),
        QFileInfo(QString::fromStdString(test_.testPath)).path());
    if (!path.isEmpty()) compareWith(path);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    const QString path = chooseSaveFile(
        text("Save Picture", "保存图片"), text("PNG pictures (*.png)", "PNG 图片 (*.png)"),
        QString::fromStdString(test_.testPath) + QStringLiteral("mac.png"));
    if (!path.isEmpty()) savePicture(path);
  });

  // The button handlers look up these function members at the click, so assigning them after the
  // connects is early enough.
  chooseSaveFile = [this](const QString& title, const QString& filter, const QString& proposed) {
    return QFileDialog::getSaveFileName(this, title, proposed, filter);
  };
  chooseOpenFile = [this](const QString& title, const QString& filter, const QString& proposed) {
    return QFileDialog::getOpenFileName(this, title, proposed, filter);
  };
  showMessage = [this](const QString& message) {
    QMessageBox::warning(this, windowTitle(), message, QMessageBox::Ok);
  };
  showAutoMac();
}

QString ShapeMacWindow::text(const char* english, const char* chinese) const {
  return QString::fromUtf8(englishUi_ != 0 ? english : chinese);
}

QString ShapeMacWindow::valueText() const { return value_->text(); }

// Nothing but a repaint request goes to the canvas, so this relies on the canvas referring to the
// window's grid_ and not holding a copy.
void ShapeMacWindow::showGrid(MacGrid grid) {
  grid_ = std::move(grid);
  canvas_->update();
}

// other_ is kept, so the user can return to the comparison without the file being read again.
void ShapeMacWindow::showAutoMac() {
  compare_->setCurrentIndex(0);
  showGrid(autoMacGrid(test_.summary, test_.points, test_.testLabel));
}

// All checks come before the first assignment: after a failure the matrix shown, the list and any
// earlier comparison stay as they were.
bool ShapeMacWindow::compareWith(const QString& path) {
  std::string message;
  const std::string name = resolveFileName(path.toStdString());
  const std::optional<ModalSummary> read = readModalSummary(name, message);
  if (!read) {
    showMessage(QString::fromStdString(message));
    return false;
  }
  if (read->modeCount == 0) {
    showMessage(text("The modal results %1 hold no mode.", "模态结果 %1 中没有模态。")
                    .arg(QString::fromStdString(name)));
    return false;
  }
  other_ = *read;
  // The folder with the name: tests of one name in two folders stay apart.
  const QFileInfo file(QString::fromStdString(name));
  // completeBaseName drops only the last suffix: /data/bridge/run.2.mds becomes bridge/run.2.
  otherName_ = file.dir().dirName() + QLatin1Char('/') + file.completeBaseName();
  const QString item = text("MAC against %1", "与 %1 的 MAC").arg(otherName_);
  // The list never grows past two entries; another test takes over the second one.
  if (compare_->count() < 2)
    compare_->addItem(item);
  else
    compare_->setItemText(1, item);
  compare_->setCurrentIndex(1);
  showGrid(macGridAgainst(test_.summary, test_.testLabel, *other_, otherName_.toStdString()));
  return true;
}

// Draws the matrix afresh instead of copying the screen, each side at least 400 by 300: a canvas
// of 250 by 500 gives 400 by 500. No highlight is passed, so the frame around the hovered cell is
// not in the picture.
bool ShapeMacWindow::savePicture(const QString& path) {
  QImage picture(canvas_->size().expandedTo(QSize(400, 300)), QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    // The inner block ends the painter before savePngFile reads the picture.
    QPainter painter(&picture);
    // A painter on an image does not start with the canvas's font, and the font decides margins
    // and labels.
    painter.setFont(canvas_->font());
    drawMacGrid(painter, QRectF(picture.rect()), grid_, englishUi_);
  }
  std::string message;
  if (savePngFile(path.toStdString(), picture, englishUi_, message)) return true;
  showMessage(QString::fromStdString(message));
  return false;
}

}  // namespace zor
