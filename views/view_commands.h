#pragma once
// The printing and picture commands of a drawing pane: print with the print dialog, print
// directly, print preview and print set-up on the module's printer, the screen picture to
// the clipboard, and the black-and-white picture file chosen in a file dialog. Each pane
// hands over how it draws its page; the commands draw it for the printer, the clipboard or
// the file.

#include <QString>
#include <functional>
#include <string>

#include "views/picture_export.h"
#include "views/plot_page.h"
#include "window/command_target.h"

class QPrinter;
class QWidget;

namespace zor {

namespace command {
inline constexpr int directPrint = 57608;  // the framework's print without the dialog
}  // namespace command

// The printer every pane of the module prints on; print set-up changes it for all.
QPrinter& modulePrinter();

// The panes' look on the screen: the host's colours (the module's defaults outside a host)
// and the application's icon.
PlotLook paneLook();

class PageCommands {
 public:
  // draw draws the page; look gives the pane's colours at the time of the command.
  PageCommands(QWidget* view, PageDrawing draw, std::function<PlotLook()> look);

  // Print (57607), direct print (57608), print preview (57609), print set-up (57606), copy
  // the picture (33993) and save the picture (33994).
  static bool handles(int commandId);
  // defaultName, englishUi: the picture file's default name and the language of texts.
  void run(int commandId, const std::string& defaultName, int englishUi);

  // Draws the page on printer's next page; false when the printer cannot be painted on.
  bool printTo(QPrinter& printer) const;
  void copyPicture() const;
  // Asks for the file (from defaultName), draws the 1280 × 900 picture in black on white
  // and writes it; a file that cannot be written is reported.
  void savePicture(const std::string& defaultName, int englishUi) const;

  // The file dialog: the chosen path, or empty when cancelled. Tests replace it.
  std::function<QString(const QString& defaultName, int englishUi)> chooseFile;
  // An OK message. Tests replace it.
  std::function<void(const QString& text)> showMessage;

 private:
  void print(int englishUi);
  void printPreview();
  void reportPrintFailure(int englishUi) const;

  QWidget* view_;
  PageDrawing draw_;
  std::function<PlotLook()> look_;
};

}  // namespace zor
