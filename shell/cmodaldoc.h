#pragma once
// The module's document. It holds no test data (the analysis view holds the analysis
// state) and loads, saves and tracks nothing.

#include <QObject>

namespace zor {

class CModalDoc : public QObject {
  Q_OBJECT
 public:
  explicit CModalDoc(QObject* parent = nullptr);

  // New-document initialisation: nothing to prepare.
  bool onNewDocument();
};

}  // namespace zor
