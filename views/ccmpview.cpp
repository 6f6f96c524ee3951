#include "views/ccmpview.h"

namespace zor {

CCMPView* currentCompareView = nullptr;

CCMPView::CCMPView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CCMPView"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

CCMPView::~CCMPView() {
  if (currentCompareView == this) currentCompareView = nullptr;
}

}  // namespace zor
