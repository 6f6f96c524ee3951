#pragma once
// The compare view, the lower-right pane of the module's window: the measured against the
// synthesized curve of one point. Here it is the pane with the links the frame sets.

#include <QWidget>

namespace zor {

class CCMPPara;
class CZORView;

class CCMPView : public QWidget {
  Q_OBJECT
 public:
  explicit CCMPView(QWidget* parent = nullptr);
  ~CCMPView() override;

  CCMPPara* parameterPanel = nullptr;    // set by the frame
  CZORView* optimizationView = nullptr;  // set by the frame
};

// The compare view that the stages redraw; the analysis view publishes it when it starts.
extern CCMPView* currentCompareView;

}  // namespace zor
