#pragma once
// The drawing of the mode-shape animation: one frame of a mode of a ShapeScene as a wireframe
// over the structure at rest, with its caption and the axes, on any painter; the frames of a
// whole cycle as pictures for the animation files.

#include <QImage>
#include <QRectF>
#include <vector>

#include "views/shape_scene.h"

class QPainter;

namespace zor {

// What a frame shows.
struct ShapeFrame {
  int mode = 0;      // index into scene.modes
  double phase = 0;  // radians of the mode's cycle
  ShapeMotion motion = ShapeMotion::realPart;
  double amplitude = 0.1;  // largest displacement, as a fraction of the scene's size
  bool undeformed = true;  // the structure at rest behind, dashed
  SceneView view;
};

// The frame's moved nodes in a window of that size: projected positions + scale·displacement.
std::vector<ScreenPoint> frameNodes(const ShapeScene& scene, const ShapeFrame& frame, double width,
                                    double height);

// Draws the frame into area: white ground, the structure at rest in grey, the moved structure
// in blue with its nodes, the axes in the lower left corner, the caption (test, mode,
// frequency, damping, motion) in the upper left. smooth: antialiased lines and texts (off for
// the animation files, whose few colours then fit one colour table).
void drawShapeFrame(QPainter& painter, const QRectF& area, const ShapeScene& scene,
                    const ShapeFrame& frame, int englishUi, bool smooth = true);

// The frame as a picture of size.
QImage renderShapeFrame(const ShapeScene& scene, const ShapeFrame& frame, QSize size, int englishUi,
                        bool smooth = true);

// The pictures of one cycle: count frames at phases 2π·i/count from frame.phase, unsmoothed.
std::vector<QImage> cycleFrames(const ShapeScene& scene, const ShapeFrame& frame, QSize size,
                                int count, int englishUi);

// The caption's first line, e.g. "Mode 2 of 5: 45.12 Hz, damping 1.23 %".
QString modeCaption(const ShapeScene& scene, int mode, int englishUi);

}  // namespace zor
