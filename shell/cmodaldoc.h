#pragma once
// The module's document. It holds no test data (the analysis view holds the analysis
// state) and loads and saves nothing; it keeps the modified flag as every document does.

#include <QObject>

namespace zor {

class CModalDoc : public QObject {
  Q_OBJECT
 public:
  explicit CModalDoc(QObject* parent = nullptr);

  bool isModified() const { return modified_; }
  void setModifiedFlag(bool modified) { modified_ = modified; }
  // New-document initialisation: a new document starts unmodified.
  bool onNewDocument();

 private:
  bool modified_ = false;
};

}  // namespace zor
