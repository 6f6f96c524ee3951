// The module's window on an analysed test, photographed: what a user sees after "Auto
// analysis" in each compare style and on the stabilization page. The window is driven as a
// user drives it: the pipeline of the first tick, the band it proposed (or one dragged over
// the analysis view), "Permit interaction" off, "Auto analysis" and its optimization on the
// window's worker, then the panel's radios switch the compare pane.
//
//   zor_view_screenshots TEST.ini OUTDIR [--chinese] [--point N] [--band LO:HI]
//                        [--pages linear,log,real-imaginary,nyquist,stabilization]
//
// writes OUTDIR/views-PAGE.png for each page (with --chinese: views-chinese-PAGE.png).

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTest>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/test_description.h"
#include "support/wait_until.h"
#include "platform/memory_profile.h"
#include "shell/cautpara.h"
#include "shell/clocksplitter.h"
#include "shell/czorfrm.h"
#include "shell/document_template.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"
#include "views/czorview.h"

namespace zor {
namespace {

// The host as far as the module's window needs one.
class ScreenshotHost : public ModuleHost, public MainFrame {
 public:
  explicit ScreenshotHost(const HostContext& context) : context_(context) {
    window_.resize(1500, 1160);
    area_ = new QMdiArea(&window_);
    area_->resize(window_.size());
    window_.show();
  }
  HostContext& hostContext() override { return context_; }
  Profile& profile() override { return profile_; }
  MainFrame& mainFrame() override { return *this; }
  void addDocumentTemplate(ModuleTemplate* moduleTemplate) override {
    templates_.emplace_back(moduleTemplate);
  }
  QMdiArea* clientArea() override { return area_; }
  void recalcLayout() override {}
  void sendMessage(unsigned, std::intptr_t, std::intptr_t) override {}

 private:
  HostContext context_;
  MemoryProfile profile_;
  QWidget window_;
  QMdiArea* area_;
  std::vector<std::unique_ptr<ModuleTemplate>> templates_;
};

struct Options {
  std::string test, folder;
  bool chinese = false;
  int point = 13;
  bool band = false;  // the band the pipeline proposed, unless --band chooses one
  double low = 0, high = 0;
  std::string pages = "linear,log,real-imaginary,nyquist,stabilization";
};

bool parse(int argc, char** argv, Options& options) {
  if (argc < 3) return false;
  options.test = argv[1];
  options.folder = argv[2];
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--chinese") == 0) {
      options.chinese = true;
    } else if (std::strcmp(argv[i], "--point") == 0 && i + 1 < argc) {
      options.point = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      options.pages = argv[++i];
    } else if (std::strcmp(argv[i], "--band") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%lf:%lf", &options.low, &options.high) != 2) return false;
      options.band = true;
    } else {
      return false;
    }
  }
  return true;
}

constexpr int stageTimeoutMs = 600000;

bool waitUntil(const std::function<bool()>& condition) {
  return zor::testing::waitUntil(condition, stageTimeoutMs);
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

// The band low … high (Hz) chosen with the mouse on the analysis view: dragged over when
// the band is empty; else every line taken with the right button and the lines below low and
// above high dragged off again.
bool chooseBand(CZORView& view, double low, double high) {
  int lines = 0, selected = 0;
  double step = 0;
  if (const StateLock::Hold hold = view.tryHoldState()) {
    lines = view.state().spectra.lineCount;
    step = view.state().spectra.frequencyStep;
    selected = view.state().band.selectedLineCount();
  }
  if (lines < 3 || !(step > 0)) return false;
  const Edges plot = screenPlotRect(view.width(), view.height());
  auto at = [&](long long line) {
    // One unit right of where the line begins: the pixel that maps to it, not its neighbour.
    return QPoint(std::min(lineX(line, lines, plot) + 1, plot.right - 1),
                  (plot.top + plot.bottom) / 2);
  };
  auto drag = [&](long long from, long long to) {
    sendMouse(&view, QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&view, QEvent::MouseMove, at(to), Qt::NoButton, Qt::LeftButton);
    sendMouse(&view, QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
  };
  const long long first = std::llround(low / step), last = std::llround(high / step);
  if (selected == 0) {
    drag(first, last);
    return true;
  }
  sendMouse(&view, QEvent::MouseButtonPress, at(lines / 2), Qt::RightButton, Qt::RightButton);
  sendMouse(&view, QEvent::MouseButtonRelease, at(lines / 2), Qt::RightButton, Qt::NoButton);
  if (first > 1) drag(1, first - 1);
  if (last < lines - 2) drag(last, lines - 2);
  return true;
}

// A Ctrl+click on the last row's pole nearest to the first mode: the page shows its values and
// the list stays as it is.
void pickPole(CCMPView& view, const AnalysisState& state) {
  if (state.modes.modeCount == 0) return;
  const Edges plot = screenPlotRect(view.width(), view.height());
  const QPoint at(
      frequencyX(state.modes.modeFrequency[0], state.spectra.frequencyStep, view.window(), plot),
      stabilizationRowY(stabilizationRows - 1, plot));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, at);
}

int run(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: zor_view_screenshots TEST.ini OUTDIR [--chinese] [--point N] "
                 "[--band LO:HI] [--pages NAME,...]\n");
    return 2;
  }
  std::string message;
  std::optional<TestDescription> description = readTestDescription(options.test, message);
  if (!description) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  description->host.englishUi = options.chinese ? 0 : 1;
  ScreenshotHost host(description->host);
  registerModuleTemplate(host);
  auto* frame = qobject_cast<CZORFRM*>(host.hostContext().moduleTemplate->openDocumentFile());
  if (frame == nullptr || !QTest::qWaitForWindowExposed(frame)) return 1;
  CAUTPARA& panel = *frame->controlPanel();
  auto button = [&](int id) { return qobject_cast<QAbstractButton*>(panel.control(id)); };
  auto idle = [&] { return button(control::parametersButton)->isEnabled(); };
  if (!waitUntil([&] { return idle() && !panel.controlText(control::progressText).isEmpty(); })) {
    std::fprintf(stderr, "The pipeline of %s did not end.\n", options.test.c_str());
    return 1;
  }
  if (options.band && !chooseBand(*frame->analysisView(), options.low, options.high)) {
    std::fprintf(stderr, "%s has no data to choose a band in.\n", options.test.c_str());
    return 1;
  }
  if (panel.permitValue() != 0) button(control::permitInteraction)->click();
  button(control::autoAnalysisButton)->click();
  QTest::qWait(50);
  if (!waitUntil(idle)) {
    std::fprintf(stderr, "The analysis of %s did not end.\n", options.test.c_str());
    return 1;
  }
  QTest::qWait(300);
  frame->compareParameters()->pointList()->setCurrentIndex(options.point - 1);

  const struct {
    int radio;
    const char* name;
  } pages[] = {{control::linearRadio, "linear"},
               {control::logRadio, "log"},
               {control::realImaginaryRadio, "real-imaginary"},
               {control::nyquistRadio, "nyquist"},
               {control::stabilizationRadio, "stabilization"}};
  const std::string wanted = "," + options.pages + ",";
  for (const auto& page : pages) {
    if (wanted.find(std::string(",") + page.name + ",") == std::string::npos) continue;
    qobject_cast<QAbstractButton*>(frame->compareParameters()->control(page.radio))->click();
    QTest::qWait(50);
    if (page.radio == control::stabilizationRadio) {
      const StateLock::Hold hold = frame->analysisView()->tryHoldState();
      if (hold) pickPole(*frame->compareView(), frame->analysisView()->state());
    }
    QTest::qWait(50);
    const std::string file =
        options.folder + "/views-" + (options.chinese ? "chinese-" : "") + page.name + ".png";
    if (!frame->grab().save(QString::fromStdString(file))) {
      std::fprintf(stderr, "Cannot write %s.\n", file.c_str());
      return 1;
    }
    std::printf("%s\n", file.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace zor

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return zor::run(argc, argv);
}
