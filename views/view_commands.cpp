/*
 * Runs the print, clipboard and picture file commands of a pane by calling the one drawing
 * function the pane handed over, each time with a different target and look. run() picks the
 * command, and the print paths all end in printTo(), whether for the shared printer or for the
 * preview's. The look is fetched anew for each command, so a change of colours shows in the next
 * one. Questions and failure messages for files go through the replaceable chooseFile and
 * showMessage.
 */
#include "views/view_commands.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWidget>

#include "window/menu_resources.h"
#include "window/module_host.h"

namespace zor {
namespace {

constexpr int iconSize = 32;

QString chooseWithDialog(QWidget* parent, const QString& defaultName, int englishUi) {
  QFileDialog dialog(parent,
                     englishUi != 0 ? QStringLiteral("Save picture") : QStringLiteral("位图存盘"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("bmp"));
  const QString bmpFiles = englishUi != 0 ? QStringLiteral("BMP Files (*.bmp)")
                                          : QStringLiteral("BMP 文件 (*.bmp)");
  const QString pngFiles = englishUi != 0 ? QStringLiteral("PNG Files, in colour (*.png)")
                                          : QStringLiteral("PNG 文件，彩色 (*.png)");
  dialog.setNameFilters({bmpFiles, pngFiles});
  // The default suffix is added to a name typed without one, so it has to follow the chosen
  // filter; otherwise a name entered under the PNG filter would end in .bmp.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, pngFiles](const QString& filter) {
                     dialog.setDefaultSuffix(filter == pngFiles ? QStringLiteral("png")
                                                                : QStringLiteral("bmp"));
                   });
  dialog.selectFile(defaultName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

// Created on the first call rather than at start-up, and never deleted, so no printer destructor
// runs during process exit. Callers get a reference and must not delete it.
QPrinter& modulePrinter() {
  // Lives as long as the process: the set-up chosen once holds for every later print.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

PlotLook paneLook() {
  ModuleHost* host = currentModuleHost();
  PlotLook look = lookOf(host != nullptr ? host->hostContext().colors : HostColors{}, false);
  // The host's icons; outside a host the application's.
  const auto image = [host](int resource) {
    QIcon icon = host != nullptr ? host->iconResource(resource) : QIcon();
    // A host without this icon falls back to the application's; if that is missing too, the look
    // carries a null image.
    if (icon.isNull()) icon = QGuiApplication::windowIcon();
    return icon.isNull() ? QImage() : icon.pixmap(iconSize, iconSize).toImage();
  };
  look.icon = image(hostIconResource);
  look.footerIcon = image(compareIconResource);
  return look;
}

// Both default callbacks capture this, so the object must stay at its address while they are in
// use: a copy's callbacks would still go to the original object's view.
PageCommands::PageCommands(QWidget* view, PageDrawing draw, std::function<PlotLook()> look)
    : view_(view), draw_(std::move(draw)), look_(std::move(look)) {
  chooseFile = [this](const QString& defaultName, int englishUi) {
    return chooseWithDialog(view_, defaultName, englishUi);
  };
  showMessage = [this](const QString& text) {
    QMessageBox::warning(view_, view_->window()->windowTitle(), text, QMessageBox::Ok);
  };
}

// Must list the same commands as the switch in run(), which silently ignores an id it does not
// know.
bool PageCommands::handles(int commandId) {
  switch (commandId) {
    case command::print:
    case command::directPrint:
    case command::printPreview:
    case command::printSetup:
    case command::copyPicture:
    case command::savePicture:
      return true;
    default:
      return false;
  }
}

void PageCommands::run(int commandId, const std::string& defaultName, int englishUi) {
  switch (commandId) {
    case command::print:
      print(englishUi);
      break;
    case command::directPrint:
      if (!printTo(modulePrinter())) reportPrintFailure(englishUi);
      break;
    case command::printPreview:
      printPreview();
      break;
    case command::printSetup: {
      // The dialog writes accepted settings into the shared printer itself, so its result is not
      // needed.
      QPageSetupDialog dialog(&modulePrinter(), view_);
      dialog.exec();
      break;
    }
    case command::copyPicture:
      copyPicture();
      break;
    case command::savePicture:
      savePicture(defaultName, englishUi);
      break;
    default:
      break;
  }
}

// Sets blackOnWhite on a local copy of the look, so the pane's own colours are unaffected. The
// page rectangle starts at 0, 0 and takes the printer's size in device pixels. A false return
// means that painting could not begin or could not be finished.
bool PageCommands::printTo(QPrinter& printer) const {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  PlotLook look = look_();
  look.blackOnWhite = true;
  draw_(painter, {0, 0, printer.width(), printer.height()}, PlotTarget::printer, look,
        printer.height());
  return painter.end();
}

void PageCommands::print(int englishUi) {
  QPrintDialog dialog(&modulePrinter(), view_);
  // Cancelling is no failure and gives no message; accepted choices stay in the shared printer for
  // later prints.
  if (dialog.exec() != QDialog::Accepted) return;
  if (!printTo(modulePrinter())) reportPrintFailure(englishUi);
}

void PageCommands::printPreview() {
  QPrintPreviewDialog dialog(&modulePrinter(), view_);
  // The preview asks for the page again whenever it needs repainting, and passes the printer to
  // draw on.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                   [this](QPrinter* printer) { printTo(*printer); });
  dialog.exec();
}

void PageCommands::reportPrintFailure(int englishUi) const {
  showMessage(englishUi != 0
                  ? QStringLiteral("The page cannot be printed: the printer is not available.")
                  : QStringLiteral("无法打印：打印机不可用。"));
}

void PageCommands::copyPicture() const {
  // Uses the view's present size and its look unchanged, unlike the printed page.
  const QImage picture = renderScreenPicture(draw_, look_(), view_->size());
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(picture);
}

void PageCommands::savePicture(const std::string& defaultName, int englishUi) const {
  const QString chosen = chooseFile(QString::fromStdString(defaultName), englishUi);
  if (chosen.isEmpty()) return;
  // The format follows from the chosen path, not from the dialog's filter, which acts only through
  // the suffix it adds.
  const PicturePath file = picturePathOf(chosen.toStdString());
  std::string message;
  const bool saved =
      file.format == PictureFormat::png
          ? savePngFile(file.path, renderPicture(draw_, look_(), false), englishUi, message)
          : savePictureFile(file.path, renderPicture(draw_, look_(), true), englishUi, message);
  // The save functions receive message to explain a failure; it is shown only when they return
  // false.
  if (!saved) showMessage(QString::fromStdString(message));
}

}  // namespace zor
