#include "views/plot_drawing.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zor {

QPen solidPen(const QColor& color) {
  QPen pen(color);
  pen.setWidth(1);
  return pen;
}

QPen dottedPen(const QColor& color) {
  QPen pen = solidPen(color);
  pen.setStyle(Qt::DotLine);
  return pen;
}

void lineTo(QPainter& painter, int x0, int y0, int x1, int y1) {
  if (x0 == x1 && y0 == y1) return;
  if (x0 == x1) {
    painter.drawLine(x0, y0, x1, y1 > y0 ? y1 - 1 : y1 + 1);
  } else if (y0 == y1) {
    painter.drawLine(x0, y0, x1 > x0 ? x1 - 1 : x1 + 1, y1);
  } else {
    painter.drawLine(x0, y0, x1, y1);
  }
}

int pixel(double value) {
  if (!std::isfinite(value)) return value < 0 ? -1000000 : 1000000;
  return static_cast<int>(std::clamp(value, -1e6, 1e6));
}

bool canInvert(const QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  return engine != nullptr && engine->hasFeature(QPaintEngine::RasterOpModes);
}

void invertRegion(QPainter& painter, const QRegion& region) {
  if (!canInvert(painter) || region.isEmpty()) return;
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  for (const QRect& rect : region) painter.fillRect(rect, Qt::white);
  painter.restore();
}

}  // namespace zor
