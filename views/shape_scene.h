#pragma once
// What the mode-shape animation shows, made from the test's files: the modal summary's modes
// and the host's structure (input/structure_file.h) as nodes joined by lines, each mode as a
// complex displacement of every node; the frame of a mode at a phase of its cycle, and the
// projection of the moved nodes onto a window. No widget is needed for any of it.
//
// Without a structure file the measured points stand in a row along x, one unit apart, in
// their order, each moving along z with its shape value.

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host_context.h"
#include "input/modal_summary.h"

namespace zor {

using Point3 = std::array<double, 3>;
using Displacement3 = std::array<std::complex<double>, 3>;

struct SceneMode {
  double frequency = 0;              // Hz
  double damping = 0;                // ratio (fraction)
  std::vector<Displacement3> nodes;  // complex displacement of every node, global coordinates
};

struct ShapeScene {
  std::string testLabel;
  std::string testPath;           // the stem of the test's files, for proposed file names
  bool structure = false;         // the host's structure; false: the points along their order
  std::string note;               // why a structure file present could not be shown, or empty
  std::vector<Point3> positions;  // the nodes at rest
  std::vector<std::pair<int, int>> lines;  // pairs of node indices
  std::vector<SceneMode> modes;            // in the summary's table order
};

// The modal summary testPath + ".mds" of the host's current test with the shapes of all its
// points, and the point its shapes are scaled at (the reference point of the first input).
struct TestSummary {
  ModalSummary summary;
  int points = 0;
  int reference = 0;  // from 0
  std::string testLabel, testPath;
};
// std::nullopt with message (in the test's language) when the test has no summary, it cannot
// be read, or it holds no mode or fewer rows of shapes than the test has points.
std::optional<TestSummary> readTestSummary(const HostContext& host, std::string& message);

// The scene of the host's current test: its summary testPath + ".mds" with the shapes scaled
// to unit modal mass at the reference point (as the animation file has them), the nodes and
// their displacements from the structure, coordinate and constraint files, the lines from the
// trace lines kept beside them (testPath + "lines.uff") or, without those, between the
// neighbouring nodes of each component (addNeighbourLines: the rows and columns of a grid,
// the run of a line of nodes). A structure that cannot be read
// gives the points along their order with note saying why. std::nullopt with message (in the
// test's language) when the test has no usable summary.
std::optional<ShapeScene> loadShapeScene(const HostContext& host, std::string& message);

// The points along their order: point k at (k, 0, 0) moving along z by shapes[m][k].
ShapeScene pointRowScene(const std::vector<std::vector<std::complex<double>>>& shapes);

// Lines among the nodes first … last − 1: between two nodes unless a third lies nearer to both
// than they are to each other (their relative neighbourhood, looked for among each node's 12
// nearest), and the shortest lines that join into one piece what those leave apart (those of
// a minimum spanning tree); none between nodes standing on one place. A grid gets its rows and
// columns, a line of nodes its run.
void addNeighbourLines(const std::vector<Point3>& positions, int first, int last,
                       std::vector<std::pair<int, int>>& lines);

// How a mode moves: its real part swinging, or the whole complex displacement turning.
enum class ShapeMotion { realPart, complex };

// The nodes' displacement at phase (radians) of the cycle, before display scaling:
// realPart Re(u)·cos(phase), complex Re(u·e^{j·phase}). Phase 0 gives Re(u) for both.
std::vector<Point3> frameDisplacements(const SceneMode& mode, double phase, ShapeMotion motion);

// The centre of the nodes' bounding box and its diagonal (1 for a single node or none).
struct SceneExtent {
  Point3 centre{};
  double size = 1;
};
SceneExtent sceneExtent(const ShapeScene& scene);

// The factor that makes the mode's largest node displacement `amplitude` times the scene's
// size (0 for a mode that does not move).
double displayScale(const ShapeScene& scene, const SceneMode& mode, double amplitude);

// The view of the scene: turned by yaw about the vertical z axis and tilted by pitch towards
// the viewer (radians; pitch 0 looks along y with z up, π/2 looks down on the x-y plane),
// zoomed (1 fits the scene into the window) and moved by pan (pixels).
struct SceneView {
  double yaw = -0.6;
  double pitch = 0.8;
  double zoom = 1;
  double panX = 0, panY = 0;
};

// A projected node: window pixels (y down) and its depth (larger is farther).
struct ScreenPoint {
  double x = 0, y = 0, depth = 0;
};

// The nodes at positions + scale·displacements (none: at rest) projected orthographically into
// a window of width × height pixels, the scene's extent centred and fitted to 85 % of its
// smaller side at zoom 1.
std::vector<ScreenPoint> projectNodes(const ShapeScene& scene,
                                      const std::vector<Point3>* displacements, double scale,
                                      const SceneView& view, double width, double height);

}  // namespace zor
