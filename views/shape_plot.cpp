/*
 * Paints frames of a mode shape with QPainter. Node places come from projectNodes, for the moved
 * structure by way of frameNodes, as offsets from the area's top-left corner, which is added when
 * drawing. Layers go from back to front: ground, resting structure, moved lines, node dots, axes,
 * caption. renderShapeFrame runs this painting on an image of its own, and cycleFrames repeats
 * that while it steps the phase.
 */
#include "views/shape_plot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace zor {
namespace {

QString text(int englishUi, const char* english, const char* chinese) {
  return QString::fromUtf8(englishUi != 0 ? english : chinese);
}

// The pairs in scene.lines index nodes without a check, so nodes must hold one entry for each
// scene position, in the same order, as projectNodes returns them.
void drawLines(QPainter& painter, const QPointF& origin, const ShapeScene& scene,
               const std::vector<ScreenPoint>& nodes) {
  for (const auto& [a, b] : scene.lines)
    painter.drawLine(
        origin + QPointF(nodes[static_cast<size_t>(a)].x, nodes[static_cast<size_t>(a)].y),
        origin + QPointF(nodes[static_cast<size_t>(b)].x, nodes[static_cast<size_t>(b)].y));
}

// The three axes turned as the scene is, from a corner.
void drawAxes(QPainter& painter, const QRectF& area, const SceneView& view) {
  // A name is centred at most 35 units from this origin (26 + 9), so 40 units of margin keep it
  // inside the area.
  const QPointF origin(area.left() + 40, area.bottom() - 40);
  const double length = 26;
  const double cy = std::cos(view.yaw), sy = std::sin(view.yaw);
  const double cp = std::cos(view.pitch), sp = std::sin(view.pitch);
  const struct {
    Point3 axis;
    QColor colour;
    const char* name;
  } axes[] = {{{1, 0, 0}, QColor(200, 0, 0), "x"},
              {{0, 1, 0}, QColor(0, 140, 0), "y"},
              {{0, 0, 1}, QColor(0, 0, 210), "z"}};
  for (const auto& a : axes) {
    // The same turn as in projectNodes, yaw about z and then pitch, without fit and pan; change
    // both together or the axes no longer match the picture. At yaw 0 and pitch 0 the y axis gives
    // x1 = 0 and up = 0, so it gets no name.
    const double x1 = a.axis[0] * cy - a.axis[1] * sy;
    const double y1 = a.axis[0] * sy + a.axis[1] * cy;
    const double up = a.axis[2] * cp + y1 * sp;
    const QPointF tip = origin + QPointF(length * x1, -length * up);
    painter.setPen(QPen(a.colour, 1.5));
    painter.drawLine(origin, tip);
    // An axis pointing at the viewer is too short to carry its name clear of the others.
    if (std::hypot(x1, up) < 0.3) continue;
    const QPointF label = origin + QPointF((length + 9) * x1, -(length + 9) * up);
    painter.drawText(QRectF(label.x() - 8, label.y() - 8, 16, 16), Qt::AlignCenter,
                     QString::fromLatin1(a.name));
  }
}

}  // namespace

// Takes a mode counted from 0 and shows it counted from 1; damping is a fraction, so 0.0123 prints
// as 1.230 %. A mode out of range gives an empty text.
QString modeCaption(const ShapeScene& scene, int mode, int englishUi) {
  if (mode < 0 || mode >= static_cast<int>(scene.modes.size())) return {};
  const SceneMode& m = scene.modes[static_cast<size_t>(mode)];
  return text(englishUi, "Mode %1 of %2: %3 Hz, damping %4 %",
              "第 %1 阶 (共 %2 阶): %3 Hz, 阻尼 %4 %")
      .arg(mode + 1)
      .arg(scene.modes.size())
      .arg(m.frequency, 0, 'f', 3)
      .arg(100 * m.damping, 0, 'f', 3);
}

std::vector<ScreenPoint> frameNodes(const ShapeScene& scene, const ShapeFrame& frame, double width,
                                    double height) {
  // Null displacements leave the nodes at rest, so a scene without modes can still be drawn.
  if (frame.mode < 0 || frame.mode >= static_cast<int>(scene.modes.size()))
    return projectNodes(scene, nullptr, 0, frame.view, width, height);
  const SceneMode& mode = scene.modes[static_cast<size_t>(frame.mode)];
  const std::vector<Point3> moved = frameDisplacements(mode, frame.phase, frame.motion);
  return projectNodes(scene, &moved, displayScale(scene, mode, frame.amplitude), frame.view, width,
                      height);
}

void drawShapeFrame(QPainter& painter, const QRectF& area, const ShapeScene& scene,
                    const ShapeFrame& frame, int englishUi, bool smooth) {
  painter.save();
  painter.setClipRect(area);
  painter.setRenderHint(QPainter::Antialiasing, smooth);
  painter.setRenderHint(QPainter::TextAntialiasing, smooth);
  QFont font = painter.font();
  // The render hint is only a request for text; the font's style strategy is what turns its
  // smoothing off.
  font.setStyleStrategy(smooth ? QFont::PreferDefault : QFont::NoAntialias);
  painter.setFont(font);
  painter.fillRect(area, Qt::white);
  const QPointF origin = area.topLeft();

  if (frame.undeformed) {
    painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    drawLines(painter, origin, scene,
              projectNodes(scene, nullptr, 0, frame.view, area.width(), area.height()));
  }
  const std::vector<ScreenPoint> nodes = frameNodes(scene, frame, area.width(), area.height());
  painter.setPen(QPen(QColor(0, 70, 190), 2));
  drawLines(painter, origin, scene, nodes);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 40, 120));
  const double dot = scene.positions.size() > 400 ? 1.5 : 2.5;
  for (const ScreenPoint& node : nodes)
    painter.drawEllipse(origin + QPointF(node.x, node.y), dot, dot);
  painter.setBrush(Qt::NoBrush);

  drawAxes(painter, area, frame.view);

  const QFontMetrics metrics(painter.font());
  const double line = metrics.lineSpacing();
  QStringList caption;
  if (!scene.testLabel.empty()) caption << QString::fromStdString(scene.testLabel);
  // For a mode out of range this piece is empty but still takes up its row.
  caption << modeCaption(scene, frame.mode, englishUi);
  caption << (frame.motion == ShapeMotion::realPart
                  ? text(englishUi, "Real part", "实部")
                  : text(englishUi, "Complex motion", "复模态运动"));
  if (!scene.structure)
    caption << text(englishUi, "No structure: the measured points in their order",
                    "无几何结构: 测点按其顺序排列");
  if (!scene.note.empty()) caption << QString::fromStdString(scene.note);
  painter.setPen(Qt::black);
  double y = area.top() + 6;
  for (const QString& piece : caption) {
    // drawText takes the baseline, so the ascent is added to put the top of the row at y.
    painter.drawText(
        QPointF(area.left() + 8, y + metrics.ascent()),
        metrics.elidedText(piece, Qt::ElideRight, static_cast<int>(area.width()) - 16));
    y += line;
  }
  painter.restore();
}

QImage renderShapeFrame(const ShapeScene& scene, const ShapeFrame& frame, QSize size, int englishUi,
                        bool smooth) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  drawShapeFrame(painter, QRectF(QPointF(0, 0), QSizeF(size)), scene, frame, englishUi, smooth);
  return picture;
}

std::vector<QImage> cycleFrames(const ShapeScene& scene, const ShapeFrame& frame, QSize size,
                                int count, int englishUi) {
  std::vector<QImage> frames;
  ShapeFrame step = frame;
  for (int i = 0; i < count; ++i) {
    // The last frame stops one step short of the full turn, so a loop does not show the first
    // phase twice: count 4 adds 0, π/2, π and 3π/2. The displacement scale does not depend on the
    // phase and stays equal over the cycle.
    step.phase = frame.phase + 2 * std::numbers::pi * i / count;
    frames.push_back(renderShapeFrame(scene, step, size, englishUi, false));
  }
  return frames;
}

}  // namespace zor
