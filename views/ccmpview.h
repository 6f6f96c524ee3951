#pragma once
// The compare view, the lower-right pane of the module's window: the measured against the
// synthesized curve of the point and input chosen in the compare parameter panel, in the
// panel's display style (compare_plot.h), or the stabilization page (stabilization_plot.h).
// It reads the analysis state and never writes it.
//
// Mouse and keys change only the view's window: the left button puts the cursor (in the
// Nyquist style on the nearest point, on the stabilization page also picks the nearest
// pole), a drag over more than 10 lines zooms to them, the right button and Escape show the
// whole spectrum, the wheel and the arrow keys move the cursor, "+" and "-" magnify. On the
// stabilization page a click without a drag also edits the mode list (diagramClick), through
// the analysis view's controller; with Ctrl it only picks the pole.

#include <QImage>
#include <QWidget>

#include "views/compare_plot.h"
#include "views/stabilization_plot.h"
#include "views/view_commands.h"
#include "window/state_lock.h"

namespace zor {

struct AnalysisState;
class CCMPPara;
class CZORView;

inline constexpr int comparePaneLeastHeight = 280;

class CCMPView : public QWidget, public CommandTarget {
  Q_OBJECT
 public:
  explicit CCMPView(QWidget* parent = nullptr);
  ~CCMPView() override;

  CCMPPara* parameterPanel = nullptr;    // set by the frame
  CZORView* optimizationView = nullptr;  // set by the frame

  // The style the panel chose, copied at every draw.
  int displayStyle = style::log;

  // What the panel selects now (the log style and the first point without a panel).
  CompareSelection selection() const;
  const CompareWindow& window() const { return window_; }
  // The comparison of the last draw.
  const ComparePicture& picture() const { return picture_; }
  PoleRef selectedPole() const { return selectedPole_; }

  PlotLook look() const;
  // Draws the view's page; takes the window from the band first when it is still due.
  void drawPage(QPainter& painter, const Edges& client, PlotTarget target, const PlotLook& look,
                int deviceHeight);
  PageCommands& pageCommands() { return commands_; }

  bool handlesCommand(int commandId) const override;
  void runCommand(int commandId) override;

  // As high as its read-outs need, right of the plot and above the axis labels, and at least
  // comparePaneLeastHeight, where the phase band below the amplitudes stays readable too.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The analysis view's state for reading; refused while the worker holds it.
  StateLock::Hold holdState() const;
  const AnalysisState* analysisState() const;
  Edges plot() const;
  bool showsFrequencyAxis() const { return displayStyle != style::nyquist; }
  void editFromDiagram(const QMouseEvent* event);

  CompareWindow window_;
  ComparePicture picture_;
  PoleRef selectedPole_;
  bool diagramPress_ = false;  // a left press on the stabilization page's plot
  int lineCount_ = 0;   // of the last draw
  QImage lastPicture_;  // what the view drew last, shown while a stage holds the state
  PageCommands commands_;
};

// The compare view that the stages redraw; the analysis view publishes it when it starts.
extern CCMPView* currentCompareView;

}  // namespace zor
