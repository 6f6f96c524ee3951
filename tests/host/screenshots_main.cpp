// zor_screenshots: the pictures of the README. zorhost with this build's module on a test,
// the module's window opened, "Auto analysis" pressed (without questions) and, once the
// optimization has finished, the screen saved as a PNG file. Run on a display of its own
// (scripts/screenshots.sh starts a virtual one).
//
//   zor_screenshots TEST.ini PICTURE.png --english|--chinese --profile FILE [--edit TABLE.png]
//
// With --edit the list is then edited as a user edits it: the compare pane shows the
// stabilization page, the analysis view is zoomed with the wheel, the mode table is opened
// and its third mode deleted; the screen goes into PICTURE.png and the mode table window into
// TABLE.png.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "host/host_options.h"
#include "host/host_window.h"
#include "platform/analysis_ui.h"
#include "support/wait_until.h"
#include "window/menu_resources.h"

namespace {

constexpr int stageTimeoutMs = 600000;

bool waitUntil(const std::function<bool()>& condition) {
  return zor::testing::waitUntil(condition, stageTimeoutMs);
}

int fail(const char* why) {
  std::fprintf(stderr, "zor_screenshots: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QStringList arguments = QApplication::arguments();
  if (arguments.size() < 5)
    return fail("usage: zor_screenshots TEST.ini PICTURE.png --english|--chinese --profile FILE");
  const QString picture = arguments.takeAt(2);
  QString tablePicture;
  if (const qsizetype edit = arguments.indexOf(QStringLiteral("--edit"));
      edit >= 0 && edit + 1 < arguments.size()) {
    tablePicture = arguments.at(edit + 1);
    arguments.remove(edit, 2);
  }
  arguments << QStringLiteral("--module") << QStringLiteral(ZOR_MODULE_FILE)
            << QStringLiteral("--open-module");

  zor::HostOptions options;
  QString message;
  if (!zor::parseHostOptions(arguments, options, message)) return fail(qPrintable(message));
  zor::HostWindow host(options);
  host.showMessage = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  host.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  host.show();
  host.startUp();
  const QList<QMdiSubWindow*> frames = host.clientArea()->subWindowList();
  if (frames.isEmpty()) return fail("the module's window did not open");
  QWidget* panel = frames.front()->findChild<QWidget*>(QStringLiteral("CAUTPARA"));
  auto control = [panel](int id) {
    return panel->findChild<QAbstractButton*>(QString::number(id));
  };
  auto progress = [panel] {
    return panel->findChild<QLabel*>(QString::number(zor::control::progressText))->text();
  };
  auto idle = [&] { return control(zor::control::parametersButton)->isEnabled(); };

  // The pipeline of the first tick, then the analysis without questions.
  if (!waitUntil([&] { return idle() && !progress().isEmpty(); }))
    return fail("the pipeline did not end");
  control(zor::control::permitInteraction)->click();
  control(zor::control::autoAnalysisButton)->click();
  if (!waitUntil(idle)) return fail("the analysis did not end");
  QTest::qWait(500);

  if (!tablePicture.isEmpty()) {
    QMdiSubWindow* frame = frames.front();
    host.runCommand(zor::command::stabilizationDiagram);
    QWidget* analysis = frame->findChild<QWidget*>(QStringLiteral("CZORView"));
    const QPoint middle(analysis->width() * 2 / 5, analysis->height() / 2);
    QWheelEvent wheel(QPointF(middle), QPointF(analysis->mapToGlobal(middle)), QPoint(),
                      QPoint(0, 120 * 4), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(analysis, &wheel);
    host.runCommand(zor::command::modalResultList);
    auto* table = frame->findChild<QWidget*>(QStringLiteral("ModeTable"));
    if (table == nullptr) return fail("the mode table did not open");
    table->findChild<QTableWidget*>(QStringLiteral("modeTable"))->selectRow(2);
    table->findChild<QAbstractButton*>(QStringLiteral("removeMode"))->click();
    if (!waitUntil(idle)) return fail("the deletion did not end");
    table->findChild<QTableWidget*>(QStringLiteral("modeTable"))->selectRow(0);
    // The table beside the window's right edge, over the compare parameter panel's corner.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    table->resize(std::min(table->sizeHint().width(), screen.width() - 40),
                  std::min(480, screen.height() - 80));
    table->move(screen.left() + 20, screen.bottom() - table->height() - 40);
    QTest::qWait(500);
    if (!table->grab().save(tablePicture, "PNG"))
      return fail("the table's picture could not be written");
    table->hide();
    host.activateWindow();
    QTest::qWait(500);
    std::printf("%s\n", qPrintable(tablePicture));
  }

  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  if (!screen.save(picture, "PNG")) return fail("the picture could not be written");
  std::printf("%s\n", qPrintable(picture));
  return 0;
}
