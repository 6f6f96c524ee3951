#include "views/ccmppara.h"

namespace zor {

CCMPPara::CCMPPara(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("CCMPPara"));
  setWidgetResizable(true);
  setWidget(new QWidget(this));
}

}  // namespace zor
