// The window laid out with two very different sets of fonts, DejaVu and Noto (Noto Sans CJK
// for the texts, Noto Sans Mono for the mode list), each the only fonts of a private
// fontconfig file: zorhost at 1024 × 768 in both languages shows every fixed control of the
// control panel and of the compare parameters whole, leaves the compare view the height its
// read-outs need, moves the columns together and fits its menu bar.
//
// Fontconfig reads its configuration once per process, so the test runs itself again for
// each set, with FONTCONFIG_FILE naming the set's file.

#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/gui_support.h"
#include "host/host_options.h"
#include "host/host_window.h"
#include "shell/cautpara.h"
#include "shell/clocksplitter.h"
#include "shell/czorfrm.h"
#include "shell/document_template.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

struct FontSet {
  const char* name;
  std::vector<const char*> folders;
  const char* sans;
  const char* mono;
};

const FontSet fontSets[] = {
    {"dejavu",
     {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/opentype/noto"},
     "DejaVu Sans",
     "DejaVu Sans Mono"},
    {"noto",
     {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto"},
     "Noto Sans CJK SC",
     "Noto Sans Mono"},
};

const FontSet* fontSetNamed(const std::string& name) {
  for (const FontSet& set : fontSets)
    if (name == set.name) return &set;
  return nullptr;
}

// A configuration with the set's folders only: every family that is not there (the panes'
// "Tahoma", the theme's "Sans Serif") falls back to the set's sans-serif font.
std::string fontconfigFile(const FontSet& set, const testing::ScratchDir& folder) {
  const std::string path = folder.file(std::string(set.name) + ".conf");
  std::ofstream conf(path);
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const char* dir : set.folders) conf << "  <dir>" << dir << "</dir>\n";
  conf << "  <cachedir>" << folder.file("cache") << "</cachedir>\n"
       << "  <alias><family>sans-serif</family><prefer><family>" << set.sans
       << "</family></prefer></alias>\n"
       << "  <alias><family>monospace</family><prefer><family>" << set.mono
       << "</family></prefer></alias>\n"
       << "  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>"
       << set.sans << "</string></edit></match>\n"
       << "</fontconfig>\n";
  return path;
}

// Where widget lies in the viewport of area.
QRect shownIn(const QAbstractScrollArea* area, const QWidget* widget) {
  return QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
}

// Every control of ids is inside the pane's viewport and at least as large as it asks for.
void expectWhole(const QAbstractScrollArea* pane, const std::vector<int>& ids) {
  const QRect viewport = pane->viewport()->rect();
  for (int id : ids) {
    const QWidget* control = pane->findChild<QWidget*>(QString::number(id));
    ASSERT_NE(control, nullptr) << id;
    if (!control->isVisibleTo(pane)) continue;
    const QRect at = shownIn(pane, control);
    EXPECT_TRUE(viewport.contains(at)) << id << " at " << at.x() << "," << at.y() << " "
                                       << at.width() << "x" << at.height() << " in "
                                       << viewport.width() << "x" << viewport.height();
    const QSize wanted = control->minimumSizeHint().expandedTo(control->minimumSize());
    EXPECT_GE(control->width(), std::max(wanted.width(), control->sizeHint().width())) << id;
    EXPECT_GE(control->height(), wanted.height()) << id;
  }
}

// The child's side: one language of zorhost on the plate with this process's fonts.
void checkWindow(const std::string& test, int englishUi, const testing::ScratchDir& folder) {
  SCOPED_TRACE(englishUi != 0 ? "English" : "Chinese");
  QStringList arguments = {QStringLiteral("zorhost"), QString::fromStdString(test),
                           englishUi != 0 ? QStringLiteral("--english") : QStringLiteral("--chinese"),
                           QStringLiteral("--profile"),
                           QString::fromStdString(folder.file("host.ini"))};
  HostOptions options;
  QString message;
  ASSERT_TRUE(parseHostOptions(arguments, options, message)) << message.toStdString();
  HostWindow host(options);
  host.showMessage = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
  host.show();
  host.resize(1024, 768);
  ASSERT_TRUE(host.openTest(QString::fromStdString(test)));
  registerModuleTemplate(host);
  host.runCommand(command::autoAndOptimization);
  ASSERT_EQ(host.clientArea()->subWindowList().size(), 1);
  auto* frame = qobject_cast<CZORFRM*>(host.clientArea()->subWindowList().front());
  ASSERT_NE(frame, nullptr);
  QTest::qWait(0);

  // The menu bar shows all its menus: no chevron for the ones that would not fit.
  const QToolButton* more = host.menuBar()->findChild<QToolButton*>();
  EXPECT_TRUE(more == nullptr || !more->isVisible());

  CAUTPARA* panel = frame->controlPanel();
  expectWhole(panel, {control::autoAnalysisButton, control::optimizationButton,
                      control::parametersButton, control::stopButton, control::classicalRadio,
                      control::omaRadio, control::mimoLabel, control::permitInteraction,
                      control::progressText, control::fittingErrorFBox, control::initialErrorF,
                      control::currentErrorF, control::fittingErrorTBox, control::initialErrorT,
                      control::currentErrorT});
  const auto* modes = panel->findChild<QWidget*>(QStringLiteral("modeList"));
  ASSERT_NE(modes, nullptr);
  EXPECT_TRUE(panel->viewport()->rect().contains(shownIn(panel, modes)));
  EXPECT_GE(modes->height(), modes->minimumSizeHint().height());
  EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(panel->verticalScrollBar()->maximum(), 0);

  expectWhole(frame->compareParameters(),
              {control::pointLabel, control::pointList, control::pointSpin, control::inputLabel,
               control::inputList, control::inputSpin, control::styleGroup, control::linearRadio,
               control::logRadio, control::realImaginaryRadio, control::nyquistRadio,
               control::stabilizationRadio});

  const CCMPView* compare = frame->compareView();
  EXPECT_GE(compare->minimumSizeHint().height(), comparePaneLeastHeight);
  EXPECT_GE(compare->height(), compare->minimumSizeHint().height());
  const CLockSplitter* splitter = frame->splitter();
  EXPECT_EQ(qobject_cast<QSplitter*>(splitter->widget(1))->sizes().value(0),
            splitter->columnWidth(0));
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class FontSets : public testing::GuiTest {};

TEST_F(FontSets, TheWindowFitsTheLeastScreenWithEveryFontSet) {
  testing::ScratchDir folder;
  const char* chosen = std::getenv("ZOR_FONT_SET");
  if (chosen == nullptr) {
    // The parent: this test again in a process of its own for each set.
    for (const FontSet& set : fontSets) {
      for (const char* dir : set.folders)
        ASSERT_TRUE(fs::is_directory(dir))
            << dir << " is missing: scripts/install-deps.sh installs the fonts of the test";
      const std::string log = folder.file(std::string(set.name) + ".log");
      const std::string command =
          "FONTCONFIG_FILE=" + fontconfigFile(set, folder) + " ZOR_FONT_SET=" + set.name +
          " QT_QPA_PLATFORM=offscreen " + fs::read_symlink("/proc/self/exe").string() +
          " --gtest_filter=FontSets.TheWindowFitsTheLeastScreenWithEveryFontSet > " + log +
          " 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << set.name << ":\n" << testing::contents(log);
    }
    return;
  }
  const FontSet* set = fontSetNamed(chosen);
  ASSERT_NE(set, nullptr) << chosen;
  // The set is the one in use.
  EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), set->sans);
  EXPECT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString(),
            set->mono);
  const std::string test = testing::simulatePlate(folder);
  checkWindow(test, 1, folder);
  checkWindow(test, 0, folder);
}

}  // namespace
}  // namespace zor
