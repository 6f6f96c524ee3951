// zor_shape_screenshots: the README's pictures of the mode-shape animation and the MAC matrix.
// zorhost on an analysed test, Animation opened (the third mode, paused at the top of its
// swing, the structure turned a little) and the screen saved; then MAC Matrix opened, the mouse
// on a cell, and the screen saved again. Run on a display of its own (scripts/screenshots.sh
// starts a virtual one).
//
//   zor_shape_screenshots TEST.ini PREFIX --english|--chinese --profile FILE [--against OTHER.mds]
// writes PREFIX-animation.png and PREFIX-mac.png; with --against the MAC matrix is the one
// against the other test's modal results.

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <clocale>
#include <cstdio>

#include "host/host_options.h"
#include "host/host_window.h"
#include "views/animation_window.h"
#include "views/mac_window.h"

namespace {

int fail(const char* why) {
  std::fprintf(stderr, "zor_shape_screenshots: %s\n", why);
  return 1;
}

bool saveScreen(const QString& path) {
  QTest::qWait(400);
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  if (!screen.save(path, "PNG")) return false;
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QStringList arguments = QApplication::arguments();
  if (arguments.size() < 5)
    return fail("usage: zor_shape_screenshots TEST.ini PREFIX --english|--chinese --profile FILE");
  const QString prefix = arguments.takeAt(2);
  QString against;
  if (const qsizetype at = arguments.indexOf(QStringLiteral("--against"));
      at > 0 && at + 1 < arguments.size()) {
    against = arguments.at(at + 1);
    arguments.remove(at, 2);
  }

  zor::HostOptions options;
  QString message;
  if (!zor::parseHostOptions(arguments, options, message)) return fail(qPrintable(message));
  zor::HostWindow host(options);
  host.showMessage = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  host.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  host.show();
  host.startUp();

  QMdiSubWindow* shown = host.openShapeWindow(zor::command::animation);
  if (shown == nullptr) return fail("the animation did not open");
  auto* animation = shown->findChild<zor::ShapeAnimationWindow*>();
  shown->showMaximized();
  animation->findChild<QPushButton*>(QStringLiteral("animationPlay"))->click();
  auto* mode = animation->findChild<QComboBox*>(QStringLiteral("animationMode"));
  mode->setCurrentIndex(std::min(2, mode->count() - 1));
  QWidget* canvas = animation->findChild<QWidget*>(QStringLiteral("animationCanvas"));
  QTest::qWait(200);
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(200, 200));
  QMouseEvent turn(QEvent::MouseMove, QPointF(240, 190), canvas->mapToGlobal(QPointF(240, 190)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(canvas, &turn);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(240, 190));
  if (!saveScreen(prefix + QStringLiteral("-animation.png"))) return fail("cannot write");
  shown->close();

  shown = host.openShapeWindow(zor::command::macMatrix);
  if (shown == nullptr) return fail("the MAC matrix did not open");
  shown->showMaximized();
  QTest::qWait(200);
  auto* mac = shown->findChild<zor::ShapeMacWindow*>();
  if (!against.isEmpty() && !mac->compareWith(against)) return fail("the other results");
  QWidget* cells = mac->findChild<QWidget*>(QStringLiteral("macCanvas"));
  const zor::MacLayout layout = zor::macLayout(mac->grid(), QRectF(cells->rect()), cells->font());
  const QPoint cell(static_cast<int>(layout.cells.left() + 3.5 * layout.cell),
                    static_cast<int>(layout.cells.top() + 2.5 * layout.cell));
  QTest::mouseMove(cells, cell);
  QMouseEvent hover(QEvent::MouseMove, QPointF(cell), cells->mapToGlobal(QPointF(cell)),
                    Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(cells, &hover);
  if (!saveScreen(prefix + QStringLiteral("-mac.png"))) return fail("cannot write");
  return 0;
}
