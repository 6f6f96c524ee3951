// The module's window on an analysed test, photographed: what a user sees after "Auto
// analysis" in each compare style and on the stabilization page. The engine runs headlessly
// (view start, pipeline, a band, automatic analysis and optimization) into the analysis
// view's state, the control panel gets the texts the stages give it, and the panel's radios
// switch the compare pane.
//
//   zor_view_screenshots TEST.ini OUTDIR [--chinese] [--point N] [--band LO:HI]
//                        [--pages linear,log,real-imaginary,nyquist,stabilization]
//
// writes OUTDIR/views-PAGE.png for each page (with --chinese: views-chinese-PAGE.png).

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/automatic_analysis.h"
#include "analysis/mode_list.h"
#include "analysis/optimization.h"
#include "core/test_description.h"
#include "platform/headless_ui.h"
#include "platform/memory_profile.h"
#include "session/band_choice.h"
#include "session/pipeline.h"
#include "session/view_start.h"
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
  double low = 10, high = 178;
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
    } else {
      return false;
    }
  }
  return true;
}

// The mode list the control panel shows after the run.
void fillControlPanel(CAUTPARA& panel, const AnalysisState& state) {
  const ModeListTexts list = modeListTexts(state.test, state.modes);
  panel.setControlText(control::modeListFirst, QString::fromStdString(list.first));
  panel.setControlText(control::modeListSecond, QString::fromStdString(list.second));
}

// A click on the last row's pole nearest to the first mode: the page shows it.
void pickPole(CCMPView& view, const AnalysisState& state) {
  if (state.modes.modeCount == 0) return;
  const Edges plot = screenPlotRect(view.width(), view.height());
  const QPoint at(
      frequencyX(state.modes.modeFrequency[0], state.spectra.frequencyStep, view.window(), plot),
      stabilizationRowY(stabilizationRows - 1, plot));
  QTest::mouseClick(&view, Qt::LeftButton, {}, at);
}

bool analyse(const HostContext& host, AnalysisState& state, const Options& options) {
  HeadlessUi ui(nullptr);
  if (!startView(host, state, ui).ok() || !runPipeline(state, nullptr, ui).ok()) return false;
  const double step = state.spectra.frequencyStep;
  state.band.clear();
  toggleBand(state, static_cast<int>(std::ceil(options.low / step)) - 1,
             static_cast<int>(std::floor(options.high / step)));
  state.flags.permitInteraction = 0;
  return runAutomaticAnalysis(state.data(), state.modes, state.fit, state.stabilization,
                              state.flags, ui)
             .ok() &&
         runOptimization(state.data(), state.groups, state.modes, state.fit, state.flags, ui).ok();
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
  AnalysisState& state = frame->analysisView()->editableState();
  if (!analyse(host.hostContext(), state, options)) {
    std::fprintf(stderr, "The analysis of %s failed.\n", options.test.c_str());
    return 1;
  }
  fillControlPanel(*frame->controlPanel(), state);
  frame->controlPanel()->setControlValue(control::permitInteraction, 0);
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
    if (page.radio == control::stabilizationRadio) pickPole(*frame->compareView(), state);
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
