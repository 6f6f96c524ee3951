#include "shell/cmodaldoc.h"

namespace zor {

CModalDoc::CModalDoc(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("CModalDoc"));
}

bool CModalDoc::onNewDocument() { return true; }

}  // namespace zor
