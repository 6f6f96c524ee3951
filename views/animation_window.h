#pragma once
// The mode-shape animation window: the test's structure as a wireframe with a mode of its
// modal results moving on it. The mode, the motion (real part or complex), the amplitude and
// the speed are chosen above the picture; the left mouse button turns the structure, the
// right or middle one moves it, the wheel zooms and a double-click shows it as at the start.
// The frame shown saves as a PNG picture, one cycle as an animated GIF or a numbered PNG
// sequence.

#include <QString>
#include <QWidget>
#include <functional>

#include "views/shape_plot.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace zor {

class ShapeCanvas : public QWidget {
  Q_OBJECT
 public:
  ShapeCanvas(const ShapeScene& scene, ShapeFrame& frame, int englishUi, QWidget* parent);
  QSize sizeHint() const override { return {640, 420}; }
  QSize minimumSizeHint() const override { return {240, 180}; }

 signals:
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  const ShapeScene& scene_;
  ShapeFrame& frame_;
  int englishUi_;
  QPoint last_;
};

class ShapeAnimationWindow : public QWidget {
  Q_OBJECT
 public:
  ShapeAnimationWindow(ShapeScene scene, int englishUi, QWidget* parent = nullptr);

  const ShapeScene& scene() const { return scene_; }
  // The frame shown now.
  const ShapeFrame& frame() const { return frame_; }
  bool playing() const;
  // The frames of one cycle of a saved animation.
  static constexpr int framesPerCycle = 24;

  // Writes the frame shown as a PNG picture of the picture's size; false after the message.
  bool saveFrame(const QString& path);
  // Writes one cycle: a name ending in ".png" (any case) as the pictures NAME_01.png …, any
  // other as an animated GIF (".gif" added when it has no such end). false after the message.
  bool saveAnimation(const QString& path);

  // The file dialog (title, filter, proposed name): the chosen path, empty when cancelled.
  // Tests replace it.
  std::function<QString(const QString&, const QString&, const QString&)> chooseFile;
  // A message with an OK button. Tests replace it.
  std::function<void(const QString&)> showMessage;

 private:
  QString text(const char* english, const char* chinese) const;
  void advance();
  void updateLabels();
  QString proposedName(const char* suffix) const;
  QSize pictureSize() const;

  ShapeScene scene_;
  ShapeFrame frame_;
  int englishUi_;
  double speed_ = 0.5;  // cycles per second
  ShapeCanvas* canvas_;
  QComboBox* mode_;
  QComboBox* motion_;
  QSlider* amplitude_;
  QSlider* speedSlider_;
  QLabel* amplitudeLabel_;
  QLabel* speedLabel_;
  QCheckBox* undeformed_;
  QPushButton* play_;
  QTimer* timer_;
};

}  // namespace zor
