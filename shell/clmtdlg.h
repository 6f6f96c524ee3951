#pragma once
// "Set Analytical Parameters" (template 3033): the modal dialog in which the user edits the
// four analytical settings. It shows them when it starts, stores them clamped to their limits
// only when OK is pressed, offers the dialog's own defaults with "Default Set", and closes
// only through OK, Cancel or the close box: Enter and Escape do nothing.

#include <QDialog>
#include <QHash>

#include "shell/analytical_parameters.h"

class QLineEdit;
class QPushButton;

namespace zor {

// Control ids of template 3033.
namespace parametersControl {
inline constexpr int mifThresholdCaption = 3020;
inline constexpr int mifThresholdEdit = 3019;
inline constexpr int mifThresholdNote = 3018;
inline constexpr int energyCaption = 3021;
inline constexpr int energyEdit = 3823;
inline constexpr int energyNote = 3022;
inline constexpr int pwmacCaption = 3024;
inline constexpr int pwmacEdit = 3025;
inline constexpr int pwmacNote = 3026;
inline constexpr int maxDampingCaption = 3027;
inline constexpr int maxDampingEdit = 3028;
inline constexpr int maxDampingNote = 3029;
inline constexpr int okButton = 3015;
inline constexpr int cancelButton = 3016;
inline constexpr int defaultSetButton = 3017;
}  // namespace parametersControl

class CLmtDlg : public QDialog {
  Q_OBJECT
 public:
  // Edits parameters in place: OK stores the clamped values; Cancel leaves them as the
  // dialog's start left them (a maximum damping of 0 becomes 0.1 when the dialog starts).
  CLmtDlg(AnalyticalParameters& parameters, int englishUi, QWidget* parent = nullptr);

  QWidget* control(int controlId) const { return controls_.value(controlId); }
  QLineEdit* edit(int controlId) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showValues();
  void defaultSet();
  void storeValues();

  AnalyticalParameters& parameters_;
  QHash<int, QWidget*> controls_;
};

// Runs the dialog modally on parameters; true when it was closed with OK.
bool editAnalyticalParameters(AnalyticalParameters& parameters, int englishUi, QWidget* parent);

}  // namespace zor
