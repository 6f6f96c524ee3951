// The mode-shape animation: the scene made from a test's files, the frames of a mode's cycle,
// their projection, the window's controls and mouse, and the saved pictures and animations.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "exchange/uff.h"
#include "input/modal_summary.h"
#include "platform/format.h"
#include "support/analysed_beam.h"
#include "views/animation_window.h"
#include "views/gif_writer.h"
#include "views/shape_plot.h"
#include "views/view_fixture.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
constexpr double pi = std::numbers::pi;

class ShapeAnimation : public testing::GuiTest {
 protected:
  static void SetUpTestSuite() {
    folder = new testing::ScratchDir;
    host = new HostContext(testing::analysedBeam(*folder));
  }
  static void TearDownTestSuite() {
    delete host;
    delete folder;
  }
  static ShapeScene scene() {
    std::string message;
    std::optional<ShapeScene> loaded = loadShapeScene(*host, message);
    EXPECT_TRUE(loaded.has_value()) << message;
    return loaded ? *loaded : ShapeScene{};
  }
  static std::string testPath() {
    return makeTestPath(host->dataDirectory, host->testPrefix, host->testName);
  }

  static testing::ScratchDir* folder;
  static HostContext* host;
};
testing::ScratchDir* ShapeAnimation::folder = nullptr;
HostContext* ShapeAnimation::host = nullptr;

// MAC of two real vectors.
double realMac(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  return ab * ab / (aa * bb);
}

// Node k of the simulated beam is point k, moving along z: the first frame of the first mode
// holds the shape of the modal results at every node, which is the beam's first sine.
TEST_F(ShapeAnimation, TheFirstFrameOfTheBeamsFirstModeIsItsShape) {
  const ShapeScene beam = scene();
  ASSERT_TRUE(beam.structure);
  ASSERT_EQ(beam.positions.size(), 30u);
  ASSERT_GE(beam.modes.size(), 3u);
  EXPECT_NEAR(beam.modes[0].frequency, 10.0, 0.05);
  EXPECT_EQ(beam.lines.size(), 29u);  // the run of nodes along the beam

  std::string message;
  const std::optional<ModalSummary> summary = readModalSummary(testPath() + ".mds", message);
  ASSERT_TRUE(summary) << message;
  const int reference = std::max(std::atoi(host->referencePointText.c_str()) - 1, 0);
  const std::vector<std::complex<double>> shape =
      normalisedModeShape(*summary, 0, 30, reference, host->responseKind);

  for (ShapeMotion motion : {ShapeMotion::realPart, ShapeMotion::complex}) {
    const std::vector<Point3> frame = frameDisplacements(beam.modes[0], 0, motion);
    ASSERT_EQ(frame.size(), 30u);
    std::vector<double> z, sine;
    for (size_t k = 0; k < 30; ++k) {
      EXPECT_EQ(frame[k][0], 0.0);
      EXPECT_EQ(frame[k][1], 0.0);
      EXPECT_NEAR(frame[k][2], shape[k].real(), 1e-12 * std::abs(shape[k]) + 1e-300) << k;
      z.push_back(frame[k][2]);
      sine.push_back(std::sin(pi * beam.positions[k][0] / 1.0));
    }
    EXPECT_GT(realMac(z, sine), 0.999);
  }
}

// Trace lines kept beside the structure (an imported test's) are the lines drawn, node k of
// their numbering the structure's node k − 1, 0 lifting the pen; trace lines naming a node
// the structure lacks are left for the neighbours' lines.
TEST_F(ShapeAnimation, TraceLinesAreTheLinesDrawn) {
  UffTraceLine trace;
  trace.number = 1;
  trace.nodes = {1, 30, 0, 2, 3, 4};
  const std::string kept = testPath() + "lines.uff";
  std::ofstream(kept) << uffTraceLineText(trace);
  EXPECT_EQ(scene().lines, (std::vector<std::pair<int, int>>{{0, 29}, {1, 2}, {2, 3}}));
  trace.nodes = {1, 31};
  std::ofstream(kept) << uffTraceLineText(trace);
  EXPECT_EQ(scene().lines.size(), 29u);
  std::filesystem::remove(kept);
}

// The real part swings through zero at a quarter cycle; the complex motion turns there into
// −Im u, and both reverse at half a cycle.
TEST_F(ShapeAnimation, FramesAlongTheCycle) {
  SceneMode mode;
  mode.nodes = {{std::complex<double>(1, 2), 0.0, std::complex<double>(-3, 0.5)}};
  const struct {
    double phase;
    ShapeMotion motion;
    Point3 expected;
  } cases[] = {
      {0, ShapeMotion::realPart, {1, 0, -3}},     {0, ShapeMotion::complex, {1, 0, -3}},
      {pi / 2, ShapeMotion::realPart, {0, 0, 0}}, {pi / 2, ShapeMotion::complex, {-2, 0, -0.5}},
      {pi, ShapeMotion::realPart, {-1, 0, 3}},    {pi, ShapeMotion::complex, {-1, 0, 3}}};
  for (const auto& c : cases) {
    const Point3 moved = frameDisplacements(mode, c.phase, c.motion).front();
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(moved[k], c.expected[k], 1e-12) << c.phase << " " << static_cast<int>(c.motion);
  }
}

// Without a structure file the points stand in their order; a damaged one says why it is not
// shown and shows the points.
TEST_F(ShapeAnimation, WithoutAStructureThePointsStandInTheirOrder) {
  testing::ScratchDir scratch;
  const HostContext other = testing::analysedBeam(scratch, "bare", "--points 8");
  const std::string path = makeTestPath(other.dataDirectory, other.testPrefix, other.testName);
  const std::string structure = path + ".xyz";
  for (const bool damaged : {false, true}) {
    if (damaged) {
      std::ofstream(structure) << "1\n7 8 0\n";
    } else {
      fs::remove(structure);
    }
    std::string message;
    const std::optional<ShapeScene> bare = loadShapeScene(other, message);
    ASSERT_TRUE(bare) << message;
    EXPECT_FALSE(bare->structure);
    EXPECT_EQ(bare->note.empty(), !damaged) << bare->note;
    ASSERT_EQ(bare->positions.size(), 8u);
    EXPECT_EQ(bare->lines.size(), 7u);
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(bare->positions[k], (Point3{double(k), 0, 0}));
    const std::vector<Point3> frame = frameDisplacements(bare->modes[0], 0, ShapeMotion::realPart);
    EXPECT_NE(frame[3][2], 0.0);
    EXPECT_EQ(frame[3][0], 0.0);
  }
  // No modal results: the message says to analyse first.
  fs::remove(path + ".mds");
  std::string message;
  EXPECT_FALSE(loadShapeScene(other, message));
  EXPECT_NE(message.find("analyse it first"), std::string::npos) << message;
}

// The lines the scene draws between nodes without trace lines: the rows and columns of a grid,
// the run of a line of unevenly spaced nodes, nothing for
// nodes standing on one place.
TEST(ShapeScene, NeighbourLines) {
  std::vector<std::pair<int, int>> lines;
  for (const double rowStep : {0.1, 0.17}) {  // square and oblong cells
    std::vector<Point3> grid;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) grid.push_back({0.1 * c, rowStep * r, 0});
    lines.clear();
    addNeighbourLines(grid, 0, 12, lines);
    EXPECT_EQ(lines.size(), 3u * 3u + 2u * 4u);  // no diagonals
    for (const auto& [a, b] : lines) {
      const double d = std::hypot(grid[a][0] - grid[b][0], grid[a][1] - grid[b][1]);
      EXPECT_TRUE(std::abs(d - 0.1) < 1e-9 || std::abs(d - rowStep) < 1e-9) << d;
    }
  }
  const std::vector<Point3> row = {{0, 0, 0}, {0.1, 0, 0}, {0.25, 0, 0}, {0.3, 0, 0}};
  lines.clear();
  addNeighbourLines(row, 0, 4, lines);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
  lines.clear();
  addNeighbourLines({{1, 1, 1}, {1, 1, 1}}, 0, 2, lines);
  EXPECT_TRUE(lines.empty());
}

// The projection fits the scene's box into the window around its centre; zoom scales about
// the centre, pan moves, and looking down (pitch π/2) shows y upwards.
TEST(ShapeScene, Projection) {
  ShapeScene scene;
  scene.positions = {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}};
  SceneView front;
  front.yaw = 0;
  front.pitch = 0;
  std::vector<ScreenPoint> shown = projectNodes(scene, nullptr, 0, front, 400, 300);
  const double fit = 0.85 * 300 / std::hypot(2.0, 1.0);
  EXPECT_NEAR(shown[0].x, 200 - fit, 1e-9);
  EXPECT_NEAR(shown[1].x, 200 + fit, 1e-9);
  EXPECT_NEAR(shown[0].y, 150, 1e-9);
  EXPECT_GT(shown[2].depth, shown[0].depth);  // farther along y

  SceneView moved = front;
  moved.zoom = 2;
  moved.panX = 10;
  moved.panY = -5;
  shown = projectNodes(scene, nullptr, 0, moved, 400, 300);
  EXPECT_NEAR(shown[1].x, 200 + 10 + 2 * fit, 1e-9);
  EXPECT_NEAR(shown[1].y, 150 - 5, 1e-9);

  SceneView top = front;
  top.pitch = pi / 2;
  shown = projectNodes(scene, nullptr, 0, top, 400, 300);
  EXPECT_LT(shown[2].y, shown[0].y);  // y up on the screen
  // A displacement along z moves the node up in the front view by scale times its size.
  const std::vector<Point3> lift = {{0, 0, 0.5}, {0, 0, 0}, {0, 0, 0}};
  shown = projectNodes(scene, &lift, 2, front, 400, 300);
  EXPECT_NEAR(shown[0].y, 150 - fit * 1.0, 1e-9);
}

// The GIF read back by Qt's reader: every frame, its delay, the loop, and the pixels (exactly
// with at most 256 colours, to the nearest colour of the cube beyond).
std::vector<QImage> readGif(const std::vector<std::uint8_t>& bytes, int* delay = nullptr,
                            int* loops = nullptr) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  std::vector<QImage> frames;
  if (loops != nullptr) *loops = reader.loopCount();
  while (reader.canRead()) {
    QImage frame = reader.read();
    if (frame.isNull()) break;
    if (delay != nullptr) *delay = reader.nextImageDelay();
    frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
  }
  return frames;
}

int largestChannelError(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST(GifWriter, FramesReadBack) {
  // Noise of 256 colours fills the code table many times over; a gradient has more colours
  // than a table holds.
  QImage noise(211, 97, QImage::Format_RGB32), gradient(300, 40, QImage::Format_RGB32),
      flat(5, 3, QImage::Format_RGB32);
  unsigned seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      const int v = static_cast<int>((seed >> 16) & 0xFF);
      noise.setPixel(x, y, qRgb(v, 255 - v, (v * 7) & 0xFF));
    }
  for (int y = 0; y < gradient.height(); ++y)
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixel(x, y, qRgb(x % 256, y * 6, 128));
  flat.fill(qRgb(10, 20, 30));
  const struct {
    std::vector<QImage> frames;
    int tolerance;
  } cases[] = {
      {{noise, noise.mirrored(true, false)}, 0}, {{gradient}, 26}, {{flat, flat, flat}, 0}};
  for (const auto& c : cases) {
    int delay = 0, loops = 0;
    const std::vector<QImage> read = readGif(encodeGif(c.frames, 7), &delay, &loops);
    ASSERT_EQ(read.size(), c.frames.size());
    EXPECT_EQ(delay, 70);
    EXPECT_EQ(loops, -1);  // forever
    for (size_t i = 0; i < read.size(); ++i) {
      ASSERT_EQ(read[i].size(), c.frames[i].size());
      EXPECT_LE(largestChannelError(read[i], c.frames[i]), c.tolerance) << i;
    }
  }
  EXPECT_TRUE(encodeGif({}, 5).empty());
  EXPECT_TRUE(encodeGif({flat, noise}, 5).empty());
}

// The animation of the beam's first mode as the window saves it: one cycle, every frame as
// drawn, the first with the shape where the frame puts it.
TEST_F(ShapeAnimation, TheWindowSavesFramesAndAnimations) {
  ShapeAnimationWindow window(scene(), 1);
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(window.playing());
  window.findChild<QPushButton*>(QStringLiteral("animationPlay"))->click();
  EXPECT_FALSE(window.playing());
  QString chosen;
  QStringList messages;
  window.chooseFile = [&](const QString&, const QString&, const QString&) { return chosen; };
  window.showMessage = [&](const QString& text) { messages << text; };
  const QWidget* canvas = window.findChild<QWidget*>(QStringLiteral("animationCanvas"));
  ASSERT_NE(canvas, nullptr);

  testing::ScratchDir out;
  chosen = QString::fromStdString(out.file("frame.png"));
  window.findChild<QPushButton*>(QStringLiteral("animationSaveFrame"))->click();
  const QImage frame(chosen);
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), canvas->size());
  EXPECT_EQ(frame.convertToFormat(QImage::Format_RGB32),
            renderShapeFrame(window.scene(), window.frame(), canvas->size(), 1)
                .convertToFormat(QImage::Format_RGB32));

  chosen = QString::fromStdString(out.file("cycle"));  // ".gif" is added
  window.findChild<QPushButton*>(QStringLiteral("animationSaveAnimation"))->click();
  ShapeFrame start = window.frame();
  start.phase = 0;
  const std::vector<QImage> drawn =
      cycleFrames(window.scene(), start, canvas->size(), ShapeAnimationWindow::framesPerCycle, 1);
  std::ifstream gif(out.file("cycle.gif"), std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(gif)), {});
  const std::vector<QImage> read = readGif(bytes);
  ASSERT_EQ(read.size(), static_cast<size_t>(ShapeAnimationWindow::framesPerCycle));
  for (size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(largestChannelError(read[i], drawn[i].convertToFormat(QImage::Format_RGB32)), 0) << i;

  chosen = QString::fromStdString(out.file("cycle.PNG"));
  window.findChild<QPushButton*>(QStringLiteral("animationSaveAnimation"))->click();
  for (int i = 1; i <= ShapeAnimationWindow::framesPerCycle; ++i)
    EXPECT_FALSE(QImage(QString::fromStdString(out.file(formatText("cycle_%02d.png", i)))).isNull())
        << i;

  chosen = QString::fromStdString(out.file("missing/frame.png"));
  window.findChild<QPushButton*>(QStringLiteral("animationSaveFrame"))->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.front().contains(QStringLiteral("cannot be written")))
      << messages.front().toStdString();
}

// The controls change what the frame shows; the mouse turns, moves and zooms the view, and a
// double-click shows it as at the start.
TEST_F(ShapeAnimation, ControlsAndMouse) {
  ShapeAnimationWindow window(scene(), 0);
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* mode = window.findChild<QComboBox*>(QStringLiteral("animationMode"));
  ASSERT_GE(mode->count(), 3);
  EXPECT_TRUE(mode->itemText(1).startsWith(QStringLiteral("第 2 阶")))
      << mode->itemText(1).toStdString();
  mode->setCurrentIndex(2);
  EXPECT_EQ(window.frame().mode, 2);
  window.findChild<QComboBox*>(QStringLiteral("animationMotion"))->setCurrentIndex(1);
  EXPECT_EQ(window.frame().motion, ShapeMotion::complex);
  window.findChild<QSlider*>(QStringLiteral("animationAmplitude"))->setValue(25);
  EXPECT_DOUBLE_EQ(window.frame().amplitude, 0.25);
  window.findChild<QCheckBox*>(QStringLiteral("animationUndeformed"))->setChecked(false);
  EXPECT_FALSE(window.frame().undeformed);

  // It plays: the phase moves on.
  const double phase = window.frame().phase;
  QTest::qWait(200);
  EXPECT_NE(window.frame().phase, phase);

  auto* canvas = window.findChild<QWidget*>(QStringLiteral("animationCanvas"));
  const SceneView start = window.frame().view;
  testing::dragLeft(canvas, {100, 100}, {150, 120});
  EXPECT_NEAR(window.frame().view.yaw, start.yaw + 0.5, 1e-12);
  EXPECT_NEAR(window.frame().view.pitch, start.pitch + 0.2, 1e-12);
  testing::sendMouse(canvas, QEvent::MouseButtonPress, {100, 100}, Qt::RightButton,
                     Qt::RightButton);
  testing::sendMouse(canvas, QEvent::MouseMove, {130, 90}, Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(window.frame().view.panX, 30);
  EXPECT_EQ(window.frame().view.panY, -10);
  QWheelEvent wheel(QPointF(50, 50), canvas->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(canvas, &wheel);
  EXPECT_NEAR(window.frame().view.zoom, 1.15 * 1.15, 1e-12);
  QTest::mouseDClick(canvas, Qt::LeftButton, {}, {50, 50});
  EXPECT_EQ(window.frame().view.yaw, start.yaw);
  EXPECT_EQ(window.frame().view.panX, 0);
}

}  // namespace
}  // namespace zor
