#pragma once
// Drawing primitives of the panes, as the layout describes them: one-unit pens, segments
// that leave out their end point, values truncated to the pixel grid, and colour inversion.

#include <QPen>
#include <QPolygon>
#include <QRegion>

class QPainter;

namespace zor {

QPen solidPen(const QColor& color);
QPen dottedPen(const QColor& color);

// The segment from (x0, y0) towards (x1, y1), the end point left out, as a line drawn to a
// point is.
void lineTo(QPainter& painter, int x0, int y0, int x1, int y1);

// A coordinate truncated towards zero, kept within ±10^6 so that far values stay drawable.
int pixel(double value);

// Whether the painter's device can invert colours (raster devices: the screen, pictures).
bool canInvert(const QPainter& painter);
// Inverts every colour inside the region ("not destination"), each pixel once. Nothing on
// a device that cannot invert.
void invertRegion(QPainter& painter, const QRegion& region);

}  // namespace zor
