#include "views/animation_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "views/gif_writer.h"
#include "views/picture_export.h"

namespace zor {
namespace {

constexpr int tickMs = 40;

}  // namespace

ShapeCanvas::ShapeCanvas(const ShapeScene& scene, ShapeFrame& frame, int englishUi, QWidget* parent)
    : QWidget(parent), scene_(scene), frame_(frame), englishUi_(englishUi) {
  setObjectName(QStringLiteral("animationCanvas"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ShapeCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawShapeFrame(painter, QRectF(rect()), scene_, frame_, englishUi_);
}

void ShapeCanvas::mousePressEvent(QMouseEvent* event) { last_ = event->position().toPoint(); }

void ShapeCanvas::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QPoint step = at - last_;
  last_ = at;
  if (event->buttons() & Qt::LeftButton) {
    frame_.view.yaw += 0.01 * step.x();
    frame_.view.pitch = std::clamp(frame_.view.pitch + 0.01 * step.y(), -std::numbers::pi / 2,
                                   std::numbers::pi / 2);
  } else if (event->buttons() & (Qt::RightButton | Qt::MiddleButton)) {
    frame_.view.panX += step.x();
    frame_.view.panY += step.y();
  } else {
    return;
  }
  update();
  emit viewChanged();
}

void ShapeCanvas::mouseDoubleClickEvent(QMouseEvent*) {
  frame_.view = SceneView{};
  update();
  emit viewChanged();
}

void ShapeCanvas::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  frame_.view.zoom = std::clamp(frame_.view.zoom * std::pow(1.15, notches), 0.05, 50.0);
  update();
  emit viewChanged();
}

ShapeAnimationWindow::ShapeAnimationWindow(ShapeScene scene, int englishUi, QWidget* parent)
    : QWidget(parent), scene_(std::move(scene)), englishUi_(englishUi) {
  setObjectName(QStringLiteral("shapeAnimation"));
  setWindowTitle(text("Mode shape animation - %1", "振型动画 - %1")
                     .arg(QString::fromStdString(scene_.testLabel)));

  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("animationMode"));
  for (size_t m = 0; m < scene_.modes.size(); ++m)
    mode_->addItem(modeCaption(scene_, static_cast<int>(m), englishUi_));
  mode_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  motion_ = new QComboBox(this);
  motion_->setObjectName(QStringLiteral("animationMotion"));
  motion_->addItem(text("Real part", "实部"));
  motion_->addItem(text("Complex motion", "复模态运动"));
  play_ = new QPushButton(this);
  play_->setObjectName(QStringLiteral("animationPlay"));

  amplitude_ = new QSlider(Qt::Horizontal, this);
  amplitude_->setObjectName(QStringLiteral("animationAmplitude"));
  amplitude_->setRange(1, 50);
  amplitude_->setValue(10);
  amplitudeLabel_ = new QLabel(this);
  speedSlider_ = new QSlider(Qt::Horizontal, this);
  speedSlider_->setObjectName(QStringLiteral("animationSpeed"));
  speedSlider_->setRange(1, 20);
  speedSlider_->setValue(5);
  speedLabel_ = new QLabel(this);
  undeformed_ = new QCheckBox(text("Structure at rest", "未变形结构"), this);
  undeformed_->setObjectName(QStringLiteral("animationUndeformed"));
  undeformed_->setChecked(true);
  auto* saveFrameButton = new QPushButton(text("Save frame...", "保存画面..."), this);
  saveFrameButton->setObjectName(QStringLiteral("animationSaveFrame"));
  auto* saveAnimationButton = new QPushButton(text("Save animation...", "保存动画..."), this);
  saveAnimationButton->setObjectName(QStringLiteral("animationSaveAnimation"));

  canvas_ = new ShapeCanvas(scene_, frame_, englishUi_, this);
  timer_ = new QTimer(this);
  timer_->setInterval(tickMs);

  auto* firstRow = new QHBoxLayout;
  firstRow->addWidget(new QLabel(text("Mode:", "模态:"), this));
  firstRow->addWidget(mode_);
  firstRow->addWidget(motion_);
  firstRow->addWidget(play_);
  firstRow->addStretch(1);
  firstRow->addWidget(saveFrameButton);
  firstRow->addWidget(saveAnimationButton);
  auto* secondRow = new QHBoxLayout;
  secondRow->addWidget(amplitudeLabel_);
  secondRow->addWidget(amplitude_, 1);
  secondRow->addWidget(speedLabel_);
  secondRow->addWidget(speedSlider_, 1);
  secondRow->addWidget(undeformed_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(firstRow);
  layout->addLayout(secondRow);
  layout->addWidget(canvas_, 1);
  const QString hint = text(
      "Left button: turn, right button: move, wheel: zoom, double-click: "
      "as at the start",
      "左键: 旋转, 右键: 平移, 滚轮: 缩放, 双击: 复原视图");
  canvas_->setToolTip(hint);

  connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
    frame_.mode = index;
    canvas_->update();
  });
  connect(motion_, &QComboBox::currentIndexChanged, this, [this](int index) {
    frame_.motion = index == 1 ? ShapeMotion::complex : ShapeMotion::realPart;
    canvas_->update();
  });
  connect(amplitude_, &QSlider::valueChanged, this, [this](int value) {
    frame_.amplitude = value / 100.0;
    updateLabels();
    canvas_->update();
  });
  connect(speedSlider_, &QSlider::valueChanged, this, [this](int value) {
    speed_ = value / 10.0;
    updateLabels();
  });
  connect(undeformed_, &QCheckBox::toggled, this, [this](bool on) {
    frame_.undeformed = on;
    canvas_->update();
  });
  connect(play_, &QPushButton::clicked, this, [this] {
    if (timer_->isActive())
      timer_->stop();
    else
      timer_->start();
    updateLabels();
  });
  connect(timer_, &QTimer::timeout, this, [this] { advance(); });
  connect(saveFrameButton, &QPushButton::clicked, this, [this] {
    const QString path =
        chooseFile(text("Save Frame", "保存画面"), text("PNG pictures (*.png)", "PNG 图片 (*.png)"),
                   proposedName(".png"));
    if (!path.isEmpty()) saveFrame(path);
  });
  connect(saveAnimationButton, &QPushButton::clicked, this, [this] {
    const QString path = chooseFile(
        text("Save Animation", "保存动画"),
        text("Animated GIF (*.gif);;PNG sequence (*.png)", "GIF 动画 (*.gif);;PNG 序列 (*.png)"),
        proposedName(".gif"));
    if (!path.isEmpty()) saveAnimation(path);
  });

  chooseFile = [this](const QString& title, const QString& filter, const QString& proposed) {
    return QFileDialog::getSaveFileName(this, title, proposed, filter);
  };
  showMessage = [this](const QString& message) {
    QMessageBox::warning(this, windowTitle(), message, QMessageBox::Ok);
  };

  frame_.amplitude = amplitude_->value() / 100.0;
  speed_ = speedSlider_->value() / 10.0;
  if (!scene_.modes.empty()) timer_->start();
  updateLabels();
}

QString ShapeAnimationWindow::text(const char* english, const char* chinese) const {
  return QString::fromUtf8(englishUi_ != 0 ? english : chinese);
}

bool ShapeAnimationWindow::playing() const { return timer_->isActive(); }

void ShapeAnimationWindow::advance() {
  frame_.phase = std::fmod(frame_.phase + 2 * std::numbers::pi * speed_ * tickMs / 1000.0,
                           2 * std::numbers::pi);
  canvas_->update();
}

void ShapeAnimationWindow::updateLabels() {
  amplitudeLabel_->setText(text("Amplitude %1 %", "振幅 %1 %").arg(amplitude_->value()));
  speedLabel_->setText(text("Speed %1 cycles/s", "速度 %1 周/秒").arg(speed_, 0, 'f', 1));
  play_->setText(timer_->isActive() ? text("Pause", "暂停") : text("Play", "播放"));
}

QString ShapeAnimationWindow::proposedName(const char* suffix) const {
  return QString::fromStdString(scene_.testPath.empty() ? scene_.testLabel : scene_.testPath) +
         QStringLiteral("mode%1").arg(frame_.mode + 1) + QString::fromLatin1(suffix);
}

QSize ShapeAnimationWindow::pictureSize() const {
  return canvas_->size().expandedTo(QSize(320, 240));
}

bool ShapeAnimationWindow::saveFrame(const QString& path) {
  std::string message;
  if (savePngFile(path.toStdString(), renderShapeFrame(scene_, frame_, pictureSize(), englishUi_),
                  englishUi_, message))
    return true;
  showMessage(QString::fromStdString(message));
  return false;
}

bool ShapeAnimationWindow::saveAnimation(const QString& path) {
  ShapeFrame cycle = frame_;
  cycle.phase = 0;
  const std::vector<QImage> frames =
      cycleFrames(scene_, cycle, pictureSize(), framesPerCycle, englishUi_);
  std::string message;
  if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    const QString stem = path.left(path.size() - 4);
    for (size_t i = 0; i < frames.size(); ++i) {
      const QString name =
          QStringLiteral("%1_%2.png").arg(stem).arg(i + 1, 2, 10, QLatin1Char('0'));
      if (!savePngFile(name.toStdString(), frames[i], englishUi_, message)) {
        showMessage(QString::fromStdString(message));
        return false;
      }
    }
    return true;
  }
  const QString name = path.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)
                           ? path
                           : path + QStringLiteral(".gif");
  // One cycle lasts 1/speed seconds.
  const int delay = static_cast<int>(std::lround(100.0 / (speed_ * framesPerCycle)));
  if (writeGifFile(name.toStdString(), frames, delay, englishUi_, message)) return true;
  showMessage(QString::fromStdString(message));
  return false;
}

}  // namespace zor
