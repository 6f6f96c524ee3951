#include "views/view_pictures.h"

#include <QPainter>
#include <ctime>
#include <filesystem>
#include <functional>

#include "core/analysis_state.h"
#include "views/analysis_plot.h"
#include "views/compare_plot.h"
#include "views/picture_export.h"
#include "views/stabilization_plot.h"

namespace zor {
namespace {

std::string pngNameOf(const std::string& bmpName) {
  return bmpName.substr(0, bmpName.size() - 4) + ".png";
}

// One page as its BMP and its PNG.
bool writePage(const PageDrawing& draw, const std::string& bmpName, int englishUi, std::FILE* log,
               std::vector<std::string>* written) {
  const PlotLook look = lookOf(HostColors{}, false);
  std::string message;
  if (!savePictureFile(bmpName, renderPicture(draw, look, true), englishUi, message)) {
    std::fprintf(log, "%s\n", message.c_str());
    return false;
  }
  const std::string pngName = pngNameOf(bmpName);
  if (!renderPicture(draw, look, false).save(QString::fromStdString(pngName), "PNG")) {
    std::fprintf(log, "The picture cannot be written to %s.\n", pngName.c_str());
    return false;
  }
  for (const std::string& name : {bmpName, pngName}) {
    std::fprintf(log, "picture: %s\n", name.c_str());
    if (written != nullptr) written->push_back(name);
  }
  return true;
}

}  // namespace

bool writeViewPictures(const AnalysisState& state, const std::string& folder, std::FILE* log,
                       std::vector<std::string>* written) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(log, "The picture folder %s cannot be made.\n", folder.c_str());
    return false;
  }
  const std::string stem = (std::filesystem::path(folder) / state.test.testLabel).string();
  const int english = state.test.englishUi;
  const std::time_t now = std::time(nullptr);
  bool ok = writePage(
      [&](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look, int) {
        drawAnalysisPage(painter, client, target, look, state, {}, now);
      },
      defaultPictureName(stem, PictureKind::optimization, english), english, log, written);

  CompareWindow window;
  if (state.flags.resultsReady != 0 && state.modes.modeCount > 0)
    window.takeBand(state.band, state.spectra.lineCount);
  const CompareSelection selection;
  const ComparePicture picture = computeComparePicture(state, selection, window);
  if (picture.drawn) {
    ok = writePage(
             [&](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                 int) {
               drawComparePage(painter, client, target, look, state, selection, window, picture,
                               now);
             },
             defaultPictureName(stem, PictureKind::compare, english), english, log, written) &&
         ok;
  } else {
    std::fprintf(log, "No compare picture: the analysis has no modes with shapes.\n");
  }
  if (hasDiagram(state.stabilization) && stabilizationPageDrawn(state) &&
      window.fitTo(state.spectra.lineCount)) {
    ok =
        writePage(
            [&](QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                int) {
              drawStabilizationPage(painter, client, target, look, state, window, {}, now);
            },
            defaultPictureName(stem, PictureKind::stabilization, english), english, log, written) &&
        ok;
  }
  return ok;
}

}  // namespace zor
