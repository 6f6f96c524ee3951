#include "views/czorview.h"

#include "views/ccmpview.h"

namespace zor {

CZORView* currentView = nullptr;

CZORView::CZORView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CZORView"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  timer1_.setSingleShot(true);
  timer1_.setInterval(startDelayMs);
  connect(&timer1_, &QTimer::timeout, this, &CZORView::pipelineDue);
}

CZORView::~CZORView() {
  if (currentView == this) currentView = nullptr;
}

void CZORView::initialUpdate() {
  if (started_) return;
  started_ = true;
  currentCompareView = compareView;
  emit viewStarted();
  timer1_.start();
}

}  // namespace zor
