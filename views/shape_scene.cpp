/*
 * Builds the scene of a test's mode shapes and computes where its nodes stand on the screen.
 * loadShapeScene takes the modal results from readTestSummary, normalises the shapes and lays them
 * on the structure's nodes, or on a plain row of points when there is no usable structure. For a
 * frame, frameDisplacements gives the movement at a phase, displayScale its enlargement and
 * projectNodes the window coordinates. Throughout, a mode's nodes run parallel to the scene's
 * positions, and lines are pairs of indices into those positions.
 */
#include "views/shape_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/test_identity.h"
#include "exchange/structure_geometry.h"
#include "exchange/uff.h"
#include "input/modal_summary.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

double distance(const Point3& a, const Point3& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The trace lines kept beside the structure as pairs of nodes; false (lines untouched) when
// there are none or they name nodes the structure does not have.
bool readTraceLines(const std::string& testPath, int nodeCount,
                    std::vector<std::pair<int, int>>& lines) {
  const std::string name = resolveFileName(testPath + "lines.uff");
  if (!fileExists(name)) return false;
  UffFile file;
  std::string ignored;
  if (!readUffFile(name, file, ignored)) return false;
  std::vector<std::pair<int, int>> read;
  for (const UffTraceLine& traceLine : file.traceLines) {
    // Node numbers count from 1 and a 0 interrupts the line: 1, 2, 0, 5, 6 gives the pairs (0, 1)
    // and (4, 5), with nothing between 2 and 5.
    int previous = 0;
    for (int node : traceLine.nodes) {
      // One number out of range rejects the whole file, and loadShapeScene then falls back to
      // neighbour lines.
      if (node < 0 || node > nodeCount) return false;
      if (node != 0 && previous != 0) read.emplace_back(previous - 1, node - 1);
      previous = node;
    }
  }
  if (read.empty()) return false;
  lines = std::move(read);
  return true;
}

}  // namespace

// Works on the nodes first to last − 1 and appends to lines. Two passes add lines: the
// neighbourhood test gives the mesh, the spanning tree then joins pieces the first pass left
// apart. Both compare all pairs of nodes, so the time grows at least with the square of the node
// count.
void addNeighbourLines(const std::vector<Point3>& positions, int first, int last,
                       std::vector<std::pair<int, int>>& lines) {
  auto at = [&](int index) -> const Point3& { return positions[static_cast<size_t>(index)]; };
  std::set<std::pair<int, int>> added(lines.begin(), lines.end());
  auto add = [&](int a, int b) {
    // The smaller index goes first, so a line found from both of its ends is stored once. Lines
    // passed in are recognised as duplicates only if they keep that order.
    const std::pair<int, int> line(std::min(a, b), std::max(a, b));
    if (added.insert(line).second) lines.push_back(line);
  };
  // Every node's nearest others, nearest first (coincident nodes left out).
  constexpr size_t candidates = 12;
  std::vector<std::vector<std::pair<double, int>>> nearest(static_cast<size_t>(last - first));
  for (int a = first; a < last; ++a) {
    std::vector<std::pair<double, int>>& list = nearest[static_cast<size_t>(a - first)];
    for (int b = first; b < last; ++b)
      if (const double d = distance(at(a), at(b)); b != a && d > 0) list.emplace_back(d, b);
    const size_t kept = std::min(candidates, list.size());
    // Pairs compare by distance and then by index, so equally distant nodes have a fixed order
    // too.
    std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    list.resize(kept);
  }
  // A line joins a and b unless a third node lies nearer to both than they are to each other
  // (the relative neighbourhood): such a node is nearer to a than b, so among a's nearest.
  for (int a = first; a < last; ++a) {
    const std::vector<std::pair<double, int>>& list = nearest[static_cast<size_t>(a - first)];
    for (const auto& [d, b] : list) {
      bool blocked = false;
      for (const auto& [dc, c] : list) {
        // The list is sorted, so no later node can be nearer to a than b is. Both comparisons are
        // strict and ties do not block: in a unit square the sides (1) stay, while a diagonal (√2)
        // is blocked by a corner at distance 1 from both its ends.
        if (dc >= d) break;
        if (c != b && distance(at(b), at(c)) < d) {
          blocked = true;
          break;
        }
      }
      if (!blocked) add(a, b);
    }
  }
  // The shortest lines that join the nodes into one piece (Prim's spanning tree): all in the
  // relative neighbourhood but where a node's nearest few left one out.
  const int count = last - first;
  if (count > 1) {
    // reach holds each open node's shortest distance to the joined piece, from the joined node at
    // that distance. Only the node joined last can shorten a reach, so each step measures from
    // current alone.
    std::vector<double> reach(static_cast<size_t>(count), std::numeric_limits<double>::infinity());
    std::vector<int> from(static_cast<size_t>(count), -1);
    std::vector<bool> joined(static_cast<size_t>(count), false);
    int current = 0;
    joined[0] = true;
    for (int step = 1; step < count; ++step) {
      int best = -1;
      for (int k = 0; k < count; ++k) {
        if (joined[static_cast<size_t>(k)]) continue;
        const double d = distance(at(first + current), at(first + k));
        if (d < reach[static_cast<size_t>(k)]) {
          reach[static_cast<size_t>(k)] = d;
          from[static_cast<size_t>(k)] = current;
        }
        // The first open node is taken even at infinite reach, so best is a valid index after the
        // loop.
        if (best < 0 || reach[static_cast<size_t>(k)] < reach[static_cast<size_t>(best)]) best = k;
      }
      joined[static_cast<size_t>(best)] = true;
      // A coincident node counts as joined but gets no line of zero length. A node whose distances
      // are not finite still has from = −1, which must not reach add.
      if (reach[static_cast<size_t>(best)] > 0 && std::isfinite(reach[static_cast<size_t>(best)]))
        add(first + from[static_cast<size_t>(best)], first + best);
      current = best;
    }
  }
}

ShapeScene pointRowScene(const std::vector<std::vector<std::complex<double>>>& shapes) {
  ShapeScene scene;
  const size_t points = shapes.empty() ? 0 : shapes.front().size();
  for (size_t k = 0; k < points; ++k) {
    scene.positions.push_back({static_cast<double>(k), 0.0, 0.0});
    if (k > 0) scene.lines.emplace_back(static_cast<int>(k) - 1, static_cast<int>(k));
  }
  for (const std::vector<std::complex<double>>& shape : shapes) {
    SceneMode mode;
    for (size_t k = 0; k < points; ++k)
      mode.nodes.push_back({0.0, 0.0, k < shape.size() ? shape[k] : 0.0});
    scene.modes.push_back(std::move(mode));
  }
  return scene;
}

std::optional<TestSummary> readTestSummary(const HostContext& host, std::string& message) {
  const TestIdentity test = testIdentityOf(host);
  const std::string summaryName = resolveFileName(test.testPath + ".mds");
  if (!fileExists(summaryName)) {
    message = formatText(test.text("The test has no modal results yet (%s): analyse it first.",
                                   "该测试还没有模态结果 (%s): 请先进行模态分析。"),
                         summaryName.c_str());
    return std::nullopt;
  }
  std::string why;
  std::optional<ModalSummary> summary = readModalSummary(summaryName, why);
  if (!summary) {
    message = why;
    return std::nullopt;
  }
  const int points = test.testPointCount;
  // The shapes need a row for each test point, so a summary with fewer rows is refused here,
  // before any shape is read from it.
  if (summary->modeCount == 0 || points <= 0 || summary->recordRows < points) {
    message = formatText(test.text("The modal results %s hold no mode shapes of the test's %d "
                                   "points.",
                                   "模态结果 %s 中没有该测试 %d 个测点的振型。"),
                         summaryName.c_str(), points);
    return std::nullopt;
  }
  // Both sources count points from 1 and the index from 0. With 4 points, a reference point 5
  // becomes index 4, which is out of range and falls back to 0.
  int reference = test.inputCount <= 1 || test.referencePoints.empty()
                      ? integerPrefixValue(host.referencePointText) - 1
                      : test.referencePoints.front() - 1;
  if (reference < 0 || reference >= points) reference = 0;
  return TestSummary{std::move(*summary), points, reference, test.testLabel, test.testPath};
}

// Only a failure of readTestSummary returns nothing and sets message. Trouble with the structure
// still gives a scene, with the reason in its note.
std::optional<ShapeScene> loadShapeScene(const HostContext& host, std::string& message) {
  const std::optional<TestSummary> read = readTestSummary(host, message);
  if (!read) return std::nullopt;
  const TestIdentity test = testIdentityOf(host);
  const ModalSummary* summary = &read->summary;
  const int points = read->points;
  const int reference = read->reference;

  std::vector<std::vector<std::complex<double>>> shapes;
  for (int rank = 0; rank < summary->modeCount; ++rank)
    shapes.push_back(normalisedModeShape(*summary, rank, points, reference, test.responseKind));

  std::string problem;
  const std::optional<StructureGeometry> geometry =
      readStructureGeometry(test.testPath, points, problem);
  ShapeScene scene;
  if (geometry && geometry->nodeCount() > 0) {
    scene.structure = true;
    // Where each component's nodes begin in positions, closed by the total: components of 4 and 6
    // nodes give 0, 4, 10. Neighbouring entries bound one component, so neighbour lines never link
    // two components.
    std::vector<int> componentStart;
    for (const StructureComponent& component : geometry->components) {
      componentStart.push_back(static_cast<int>(scene.positions.size()));
      for (const ComponentNode& node : component.nodes)
        scene.positions.push_back(nodePosition(component, node));
    }
    componentStart.push_back(static_cast<int>(scene.positions.size()));
    for (const std::vector<std::complex<double>>& shape : shapes) {
      std::vector<double> re(shape.size()), im(shape.size());
      for (size_t k = 0; k < shape.size(); ++k) {
        re[k] = shape[k].real();
        im[k] = shape[k].imag();
      }
      // This walks components and nodes in the same order as the positions above; that order alone
      // ties a displacement to its node.
      SceneMode mode;
      for (const StructureComponent& component : geometry->components)
        for (const ComponentNode& node : component.nodes)
          mode.nodes.push_back(nodeDisplacement(component, node, re, im));
      scene.modes.push_back(std::move(mode));
    }
    // Trace lines replace the neighbour lines entirely. Their numbers run over the nodes of all
    // components together, so they may link components.
    if (!readTraceLines(test.testPath, static_cast<int>(scene.positions.size()), scene.lines))
      for (size_t j = 0; j + 1 < componentStart.size(); ++j)
        addNeighbourLines(scene.positions, componentStart[j], componentStart[j + 1], scene.lines);
  } else {
    // This replaces the whole scene, so the note, frequencies and labels have to be set
    // afterwards.
    scene = pointRowScene(shapes);
    if (!problem.empty())
      scene.note = formatText(test.text("The structure is not shown: %s", "未能显示几何结构: %s"),
                              problem.c_str());
  }
  // Relies on the modes standing in the order of the summary's frequencies and dampings, as the
  // loop over rank leaves them.
  for (size_t m = 0; m < scene.modes.size(); ++m) {
    scene.modes[m].frequency = summary->frequencies[m];
    scene.modes[m].damping = summary->dampings[m];
  }
  scene.testLabel = test.testLabel;
  scene.testPath = test.testPath;
  return scene;
}

// realPart moves all nodes in step, through rest together; otherwise the result is the real part
// of u·e^(i·phase), where nodes may peak at different times. For u = i at phase π/2 the first
// gives 0 and the second −1.
std::vector<Point3> frameDisplacements(const SceneMode& mode, double phase, ShapeMotion motion) {
  const double c = std::cos(phase), s = std::sin(phase);
  std::vector<Point3> moved(mode.nodes.size());
  for (size_t n = 0; n < mode.nodes.size(); ++n)
    for (int k = 0; k < 3; ++k) {
      const std::complex<double> u = mode.nodes[n][static_cast<size_t>(k)];
      moved[n][static_cast<size_t>(k)] =
          motion == ShapeMotion::realPart ? u.real() * c : u.real() * c - u.imag() * s;
    }
  return moved;
}

SceneExtent sceneExtent(const ShapeScene& scene) {
  SceneExtent extent;
  if (scene.positions.empty()) return extent;
  Point3 low = scene.positions.front(), high = low;
  for (const Point3& p : scene.positions)
    for (size_t k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  for (size_t k = 0; k < 3; ++k) extent.centre[k] = 0.5 * (low[k] + high[k]);
  const double size = distance(low, high);
  // The size is the diagonal of the bounding box, 5 for a box of 3 × 4 × 0. Callers divide by it,
  // so a single point or coincident nodes give 1 instead of 0.
  extent.size = size > 0 && std::isfinite(size) ? size : 1.0;
  return extent;
}

// The largest complex magnitude over the nodes bounds the movement at any phase, so no node moves
// further than amplitude times the scene's size. With amplitude 0.1, size 5 and largest 2 the
// scale is 0.25. A mode without movement gives 0 instead of a division by zero.
double displayScale(const ShapeScene& scene, const SceneMode& mode, double amplitude) {
  double largest = 0;
  for (const Displacement3& u : mode.nodes)
    largest = std::max(largest, std::sqrt(std::norm(u[0]) + std::norm(u[1]) + std::norm(u[2])));
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  return amplitude * sceneExtent(scene).size / largest;
}

std::vector<ScreenPoint> projectNodes(const ShapeScene& scene,
                                      const std::vector<Point3>* displacements, double scale,
                                      const SceneView& view, double width, double height) {
  // Taken from the resting positions, so centre and fit hold still while the nodes move.
  const SceneExtent extent = sceneExtent(scene);
  // At zoom 1 the box diagonal fills 85 % of the shorter side: a 400 × 300 window and size 5 give
  // 51 units per unit of length.
  const double fit = 0.85 * std::min(width, height) / extent.size * view.zoom;
  const double cy = std::cos(view.yaw), sy = std::sin(view.yaw);
  const double cp = std::cos(view.pitch), sp = std::sin(view.pitch);
  std::vector<ScreenPoint> projected(scene.positions.size());
  for (size_t n = 0; n < scene.positions.size(); ++n) {
    Point3 p = scene.positions[n];
    for (size_t k = 0; k < 3; ++k) {
      if (displacements != nullptr && n < displacements->size())
        p[k] += scale * (*displacements)[n][k];
      p[k] -= extent.centre[k];
    }
    // Yaw turns about z, pitch then tilts the result. With both 0, x points right, z up, and y
    // becomes the depth.
    const double x1 = p[0] * cy - p[1] * sy;
    const double y1 = p[0] * sy + p[1] * cy;
    const double up = p[2] * cp + y1 * sp;
    const double depth = y1 * cp - p[2] * sp;
    // Window y grows downwards, hence the minus before up. The pan is added after the fit, so it
    // is in window units and does not change with the zoom.
    projected[n] = {0.5 * width + view.panX + fit * x1, 0.5 * height + view.panY - fit * up, depth};
  }
  return projected;
}

}  // namespace zor
