#pragma once
// The MAC window: the AutoMAC of the test's modal results, or the MAC of its modes against
// those of another test's modal results chosen by the user, as a coloured matrix. Pointing at
// a cell shows its modes and value below the matrix and as a tool tip; the matrix saves as a
// PNG picture.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "views/mac_plot.h"
#include "views/shape_scene.h"

class QComboBox;
class QLabel;

namespace zor {

class MacCanvas : public QWidget {
  Q_OBJECT
 public:
  MacCanvas(const MacGrid& grid, int englishUi, QWidget* parent);
  QSize sizeHint() const override { return {560, 460}; }
  QSize minimumSizeHint() const override { return {240, 200}; }
  std::optional<MacCell> hovered() const { return hovered_; }

 signals:
  // The text of the cell under the mouse, empty when it left the cells.
  void hoveredChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovered(std::optional<MacCell> cell, const QPoint& global);

  const MacGrid& grid_;
  int englishUi_;
  std::optional<MacCell> hovered_;
};

class ShapeMacWindow : public QWidget {
  Q_OBJECT
 public:
  ShapeMacWindow(TestSummary test, int englishUi, QWidget* parent = nullptr);

  const MacGrid& grid() const { return grid_; }
  QString valueText() const;
  // Shows the MAC against the modal results in the file at path (any letter case of its name);
  // false after a message when it cannot be read.
  bool compareWith(const QString& path);
  // Shows the AutoMAC again.
  void showAutoMac();
  // Writes the matrix as shown as a PNG picture; false after the message.
  bool savePicture(const QString& path);

  // The file dialogs (title, filter, proposed name; save or open): the chosen path, empty when
  // cancelled. Tests replace them.
  std::function<QString(const QString&, const QString&, const QString&)> chooseSaveFile;
  std::function<QString(const QString&, const QString&, const QString&)> chooseOpenFile;
  // A message with an OK button. Tests replace it.
  std::function<void(const QString&)> showMessage;

 private:
  QString text(const char* english, const char* chinese) const;
  void showGrid(MacGrid grid);

  TestSummary test_;
  std::optional<ModalSummary> other_;
  QString otherName_;
  MacGrid grid_;
  int englishUi_;
  MacCanvas* canvas_;
  QComboBox* compare_;
  QLabel* value_;
};

}  // namespace zor
