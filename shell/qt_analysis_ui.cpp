#include "shell/qt_analysis_ui.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "shell/csetpara.h"

namespace zor {
namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QtAnalysisUi::QtAnalysisUi(StateLock& lock, std::atomic<int>& stopRequested, QWidget* dialogParent,
                           QString title)
    : lock_(lock),
      stopRequested_(stopRequested),
      dialogParent_(dialogParent),
      title_(std::move(title)) {}

QtAnalysisUi::~QtAnalysisUi() { close(); }

bool QtAnalysisUi::closing() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return closing_;
}

void QtAnalysisUi::keepStopping() { stopRequested_ = 1; }

// Hands call over to the window's thread. Posting stops with closing_, under mutex_, so
// nothing reaches a window that has begun to go.
template <typename Call>
void QtAnalysisUi::post(Call call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void QtAnalysisUi::showProgress(const std::string& text) {
  StateLock::Release released(lock_);
  std::lock_guard<std::mutex> guard(mutex_);
  if (closing_) {
    keepStopping();
    return;
  }
  progress_ = text;
  if (progressPosted_) return;
  progressPosted_ = true;
  post([this] { deliverProgress(); });
}

void QtAnalysisUi::partChanged(StatePart part) {
  StateLock::Release released(lock_);
  std::unique_lock<std::mutex> guard(mutex_);
  if (closing_) {
    keepStopping();
    return;
  }
  parts_ |= partBit(part);
  const std::uint64_t notice = ++noticeCount_;
  if (!refreshPosted_) {
    refreshPosted_ = true;
    post([this] { deliverParts(); });
  }
  changed_.wait_for(guard, refreshWait, [&] { return closing_ || refreshedCount_ >= notice; });
}

void QtAnalysisUi::showMessage(const std::string& text) {
  waitForAnswer({Kind::message, text, nullptr, 0});
}

bool QtAnalysisUi::askYesNo(const std::string& question) {
  return waitForAnswer({Kind::question, question, nullptr, 0});
}

bool QtAnalysisUi::askYesNoToAll(const std::string& question, int kind) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (const auto known = answeredForAll_.find(kind); known != answeredForAll_.end())
      return known->second;
  }
  return waitForAnswer({Kind::question, question, nullptr, 0, kind});
}

bool QtAnalysisUi::run(GroupingRows& rows) { return waitForAnswer({Kind::grouping, {}, &rows, 0}); }

bool QtAnalysisUi::waitForAnswer(Request request) {
  StateLock::Release released(lock_);
  std::unique_lock<std::mutex> guard(mutex_);
  if (!closing_) {
    request.id = ++requestCount_;
    const std::uint64_t id = request.id;
    request_ = std::move(request);
    post([this] { openRequest(); });
    changed_.wait(guard, [&] { return closing_ || answeredId_ == id; });
    if (answeredId_ == id) return answer_;
    request = std::move(*request_);
  }
  keepStopping();
  if (request.kind == Kind::message) std::fprintf(stderr, "%s\n", request.text.c_str());
  return false;
}

void QtAnalysisUi::stageFinished() {
  std::lock_guard<std::mutex> guard(mutex_);
  answeredForAll_.clear();
  if (closing_) return;
  post([this] { emit stageEnded(); });
}

void QtAnalysisUi::close() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (QDialog* dialog = openDialog_.data()) {
    dialog->disconnect(this);
    delete dialog;
  }
}

StateParts QtAnalysisUi::takeChangedParts() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(parts_, 0);
}

void QtAnalysisUi::deliverProgress() {
  QString text;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    progressPosted_ = false;
    if (closing_) return;
    text = fromUtf8(progress_);
  }
  emit progressShown(text);
}

void QtAnalysisUi::deliverParts() {
  StateParts parts = 0;
  std::uint64_t notice = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refreshPosted_ = false;
    if (closing_) return;
    parts = std::exchange(parts_, 0);
    notice = noticeCount_;
  }
  bool refreshed = parts == 0;
  if (StateLock::Hold hold = lock_.tryHold(); hold && !refreshed) {
    emit partsChanged(parts);
    refreshed = true;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (refreshed) {
      refreshedCount_ = std::max(refreshedCount_, notice);
    } else {
      parts_ |= parts;  // the worker went on: refreshed at its next notice or at the job's end
    }
  }
  changed_.notify_all();
}

void QtAnalysisUi::openMessageBox(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, title_, text, QMessageBox::Ok,
                              dialogParent_.data());
  box->setObjectName(QStringLiteral("windowMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void QtAnalysisUi::openRequest() {
  Request request;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_ || !request_) return;
    request = *request_;
  }
  const std::uint64_t id = request.id;
  if (request.kind == Kind::grouping) {
    auto* form = new CSETPARA(dialogParent_.data());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->showMessage = [this](const QString& text) { openMessageBox(text); };
    // The worker waits and leaves the rows alone until it is answered.
    if (!form->start(*request.rows)) {
      delete form;
      answer(id, false, nullptr);
      return;
    }
    connect(form, &QDialog::finished, this, [this, id, form](int result) {
      const bool accepted = result == QDialog::Accepted;
      answer(id, accepted, accepted ? &form->rows() : nullptr);
    });
    openDialog_ = form;
    form->open();
    return;
  }

  const bool question = request.kind == Kind::question;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (question) {
    buttons = QMessageBox::Yes | QMessageBox::No;
    if (request.questionKind != 0) buttons |= QMessageBox::YesToAll | QMessageBox::NoToAll;
  }
  auto* box = new QMessageBox(question ? QMessageBox::Question : QMessageBox::Information, title_,
                              fromUtf8(request.text), buttons, dialogParent_.data());
  box->setObjectName(question ? QStringLiteral("stageQuestion") : QStringLiteral("stageMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (question) {
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  }
  connect(box, &QDialog::finished, this, [this, id, box] {
    const QMessageBox::StandardButton chosen = box->standardButton(box->clickedButton());
    answer(id, chosen == QMessageBox::Yes || chosen == QMessageBox::YesToAll, nullptr,
           chosen == QMessageBox::YesToAll || chosen == QMessageBox::NoToAll);
  });
  openDialog_ = box;
  box->open();
}

void QtAnalysisUi::answer(std::uint64_t id, bool value, const GroupingRows* rows, bool forAll) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_ || !request_ || request_->id != id) return;
    if (rows != nullptr) *request_->rows = *rows;
    if (forAll && request_->questionKind != 0) answeredForAll_[request_->questionKind] = value;
    answeredId_ = id;
    answer_ = value;
    request_.reset();
  }
  changed_.notify_all();
}

}  // namespace zor
