#include "host/host_icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>
#include <numbers>

namespace zor {
namespace {

constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128};

// One picture drawn in a unit square at every size of the icon.
QIcon drawnIcon(const QColor& background, const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (int size : iconSizes) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(0.03, 0.03, 0.94, 0.94), 0.16, 0.16);
    draw(painter);
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QPen unitPen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace

QIcon applicationIcon() {
  return drawnIcon(QColor(0x1f, 0x4e, 0x9a), [](QPainter& painter) {
    painter.setPen(unitPen(QColor(0xc8, 0xd8, 0xf0), 0.05));
    painter.drawLine(QPointF(0.16, 0.16), QPointF(0.16, 0.84));
    painter.drawLine(QPointF(0.16, 0.84), QPointF(0.86, 0.84));
    // |H| of two modes over frequency, on a logarithmic scale.
    QPainterPath curve;
    for (int k = 0; k <= 60; ++k) {
      const double f = k / 60.0;
      auto mode = [f](double fn, double zeta) {
        const double r = f / fn;
        return 1 / std::hypot(1 - r * r, 2 * zeta * r);
      };
      const double level = std::log10(0.05 + mode(0.33, 0.04) + 0.6 * mode(0.72, 0.035));
      const QPointF point(0.2 + 0.64 * f, 0.76 - 0.34 * level);
      if (k == 0) {
        curve.moveTo(point);
      } else {
        curve.lineTo(point);
      }
    }
    painter.setPen(unitPen(QColor(0xff, 0xd3, 0x3d), 0.07));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
  });
}

QIcon compareIcon() {
  return drawnIcon(QColor(0x2e, 0x7d, 0x32), [](QPainter& painter) {
    painter.setPen(unitPen(QColor(0xc8, 0xe6, 0xc9), 0.04));
    painter.drawLine(QPointF(0.14, 0.5), QPointF(0.86, 0.5));
    QPainterPath shape;
    for (int k = 0; k <= 40; ++k) {
      const double x = k / 40.0;
      const QPointF point(0.14 + 0.72 * x, 0.5 - 0.26 * std::sin(2 * std::numbers::pi * x));
      if (k == 0) {
        shape.moveTo(point);
      } else {
        shape.lineTo(point);
      }
    }
    painter.setPen(unitPen(Qt::white, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (double x : {0.14, 0.86}) {
      const QPointF support[] = {{x, 0.5}, {x - 0.07, 0.64}, {x + 0.07, 0.64}};
      painter.drawPolygon(support, 3);
    }
  });
}

}  // namespace zor
