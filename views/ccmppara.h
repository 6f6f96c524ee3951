#pragma once
// The compare parameter panel, the lower-left pane of the module's window: the form of
// template 101 in which the user picks the measured point, the input ("MIMO group", shown
// only with several inputs) and the display style of the compare view, or its stabilization
// page. The lists are selection-only; the up-down buttons beside them step through them.
// Every change redraws the compare view, which reads the style and the two selections at
// every draw. Controls carry their template id as object name ("3004").

#include <QHash>
#include <QScrollArea>

class QButtonGroup;
class QComboBox;
class QToolButton;

namespace zor {

class CCMPView;
class CZORView;
struct HostContext;

namespace control {
inline constexpr int pointLabel = 3032;
inline constexpr int pointList = 3004;
inline constexpr int inputLabel = 15000;
inline constexpr int inputList = 4002;
inline constexpr int pointSpin = 15017;
inline constexpr int inputSpin = 15018;
inline constexpr int styleGroup = 3024;
inline constexpr int linearRadio = 3000;
inline constexpr int logRadio = 3001;
inline constexpr int realImaginaryRadio = 3002;
inline constexpr int nyquistRadio = 3003;
inline constexpr int stabilizationRadio = 3005;
}  // namespace control

// An up-down control without a buddy: the upper arrow asks for a negative change, the
// lower one for a positive change, as such a control does.
class UpDownButtons : public QWidget {
  Q_OBJECT
 public:
  explicit UpDownButtons(QWidget* parent = nullptr);
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 signals:
  void changeRequested(int change);

 private:
  QToolButton* up_;
  QToolButton* down_;
};

class CCMPPara : public QScrollArea {
  Q_OBJECT
 public:
  explicit CCMPPara(QWidget* parent = nullptr);

  CZORView* optimizationView = nullptr;  // set by the frame
  CCMPView* compareView = nullptr;       // set by the frame

  // 0 linear, 1 log, 2 real and imaginary, 3 Nyquist, 4 the stabilization page.
  int displayStyle = 1;

  // The form's start: the lists of the test's points (1 … the point count) and inputs, the
  // log style, the texts in the host's language; publishes the compare view.
  void initialUpdate(const HostContext& host);

  QWidget* control(int controlId) const;
  // The size the whole form needs.
  QSize formSize() const;
  QComboBox* pointList() const { return pointList_; }
  QComboBox* inputList() const { return inputList_; }
  // The selection indices of the lists (−1: none).
  int pointSelection() const;
  int inputSelection() const;

  // A change request of a spin: a negative change selects the next entry, any other the
  // previous one, within the list.
  void stepList(QComboBox* list, int change);

 private:
  QWidget* buildForm();
  void chooseStyle(int style);
  void redrawCompareView() const;

  QComboBox* pointList_ = nullptr;
  QComboBox* inputList_ = nullptr;
  QButtonGroup* styles_ = nullptr;
  QHash<int, QWidget*> controls_;
  QWidget* form_ = nullptr;
};

}  // namespace zor
