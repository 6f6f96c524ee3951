#pragma once
// The compare parameter panel, the lower-left pane of the module's window: a form (a
// scrolling area around its controls, like every form of the module) with the links the
// frame sets. Its controls come with the compare view.

#include <QScrollArea>

namespace zor {

class CCMPView;
class CZORView;

class CCMPPara : public QScrollArea {
  Q_OBJECT
 public:
  explicit CCMPPara(QWidget* parent = nullptr);

  CZORView* optimizationView = nullptr;  // set by the frame
  CCMPView* compareView = nullptr;       // set by the frame
};

}  // namespace zor
