#include "shell/csetpara.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include "platform/number_text.h"
#include "shell/help_viewer.h"

namespace zor {
namespace {

using namespace groupingControl;

constexpr int twipsPerInch = 1440;
constexpr int pointColumnTwips = 900;
constexpr int dataColumnTwips = 1200;
constexpr int headerRowTwips = 400;
constexpr int dataRowTwips = 300;

int twipsToPixels(int twips, int dotsPerInch) {
  return static_cast<int>(static_cast<double>(twips) * dotsPerInch / twipsPerInch + 0.5);
}

// The entry an editor opens on for a cell's text: the entry equal to it (letter case aside),
// else the first one that begins with it, searched from the second entry round to the first;
// the first entry when none matches. The exact match comes first so that an empty cell
// opens on the empty entry instead of on the first entry that any text begins with.
int entryForText(const QComboBox* editor, const QString& text) {
  const int count = editor->count();
  for (int k = 0; k < count; ++k)
    if (editor->itemText(k).compare(text, Qt::CaseInsensitive) == 0) return k;
  for (int step = 1; step <= count; ++step) {
    const int k = step % count;
    if (editor->itemText(k).startsWith(text, Qt::CaseInsensitive)) return k;
  }
  return 0;
}

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CSETPARA::CSETPARA(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("293"));
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QString::number(groupingControl::grid));
  grid_->verticalHeader()->hide();
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  controls_.insert(groupingControl::grid, grid_);

  groupEditor_ = addEditor(groupEditor);
  referenceEditor_ = addEditor(referenceEditor);
  samePositionEditor_ = addEditor(samePositionEditor);

  groupCountLabel_ = new QLabel(this);
  groupCountLabel_->setObjectName(QString::number(groupCountLabel));
  groupCountEdit_ = new QLineEdit(this);
  groupCountEdit_->setObjectName(QString::number(groupCountEdit));
  groupCountEdit_->setAlignment(Qt::AlignCenter);
  groupCountEdit_->setMaximumWidth(groupCountEdit_->fontMetrics().horizontalAdvance("00000") + 16);
  groupCountLabel_->setBuddy(groupCountEdit_);
  controls_.insert(groupCountLabel, groupCountLabel_);
  controls_.insert(groupCountEdit, groupCountEdit_);

  auto* ok = new QPushButton(this);
  auto* cancel = new QPushButton(this);
  auto* help = new QPushButton(this);
  help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  ok->setDefault(true);  // Enter validates like the OK button, never accepts unchecked
  const int ids[] = {okButton, cancelButton, helpButton};
  QPushButton* buttons[] = {ok, cancel, help};
  for (int k = 0; k < 3; ++k) {
    buttons[k]->setObjectName(QString::number(ids[k]));
    controls_.insert(ids[k], buttons[k]);
  }

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(groupCountLabel_);
  bottom->addWidget(groupCountEdit_);
  bottom->addStretch();
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  bottom->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(bottom);

  connect(grid_, &QTableWidget::cellClicked, this, &CSETPARA::cellClicked);
  connect(grid_, &QTableWidget::cellActivated, this, &CSETPARA::cellClicked);
  for (QScrollBar* bar : {grid_->verticalScrollBar(), grid_->horizontalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, this, [this] { hideEditors(); });
  }
  connect(groupCountEdit_, &QLineEdit::editingFinished, this, &CSETPARA::groupCountEdited);
  connect(ok, &QPushButton::clicked, this, &CSETPARA::validate);
  connect(cancel, &QPushButton::clicked, this, &CSETPARA::reject);
  connect(help, &QPushButton::clicked, this, &CSETPARA::openHelp);

  showMessage = [this](const QString& message) {
    QMessageBox::warning(this, windowTitle(), message, QMessageBox::Ok);
  };
}

QComboBox* CSETPARA::addEditor(int controlId) {
  auto* editor = new QComboBox(grid_->viewport());
  editor->setObjectName(QString::number(controlId));
  editor->hide();
  editor->installEventFilter(this);
  connect(editor, &QComboBox::activated, this, [this, editor] { commitEditor(editor); });
  controls_.insert(controlId, editor);
  return editor;
}

QString CSETPARA::text(const char* english, const char* chinese) const {
  return QString::fromUtf8(rows_.englishUi != 0 ? english : chinese);
}

QComboBox* CSETPARA::editorOfColumn(int column) const {
  switch (column) {
    case 1:
      return rows_.severalGroups != 0 ? groupEditor_ : nullptr;
    case 2:
      return referenceEditor_;
    case 3:
      return rows_.severalGroups != 0 ? samePositionEditor_ : nullptr;
    default:
      return nullptr;
  }
}

bool CSETPARA::start(const GroupingRows& rows) {
  rows_ = rows;
  currentRow_ = currentColumn_ = -1;
  hideEditors();
  std::string message;
  if (!startGroupingForm(rows_, message)) {
    showMessage(fromUtf8(message));
    return false;
  }
  setTexts();
  buildTable();
  const bool several = rows_.severalGroups != 0;
  groupCountEdit_->setVisible(several);
  groupCountLabel_->setVisible(several);
  groupCountEdit_->setText(QString::number(rows_.groupTotal));
  fillGroupEditor();
  fillSamePositionEditor();
  return true;
}

void CSETPARA::setTexts() {
  setWindowTitle(text("SSI measured pt. group divide", "优化和自动分析测点分组"));
  groupCountLabel_->setText(text("Groups", "测试组数"));
  static_cast<QPushButton*>(control(okButton))->setText(text("OK", "完成"));
  static_cast<QPushButton*>(control(cancelButton))->setText(text("Cancel", "撤消"));
  control(helpButton)->setToolTip(text("Help", "帮助"));
  referenceEditor_->clear();
  referenceEditor_->addItems({text("Yes", "是"), text("No", "否")});
}

void CSETPARA::buildTable() {
  const bool several = rows_.severalGroups != 0;
  const QStringList headers = {text("Meas. Pt.", "测点"), text("Group", "组号"),
                               text("Ref. Pt.", "是否参考点"),
                               text("Same position Pt.", "同位置测点")};
  const int columns = several ? 4 : 3;
  const std::vector<GridRow> cells = gridRows(rows_);
  grid_->clear();
  grid_->setColumnCount(columns);
  grid_->setRowCount(static_cast<int>(cells.size()));
  grid_->setHorizontalHeaderLabels(headers.mid(0, columns));

  const int dpiX = logicalDpiX();
  const int dpiY = logicalDpiY();
  const QFontMetrics metrics = grid_->horizontalHeader()->fontMetrics();
  int tableWidth = 0;
  for (int c = 0; c < columns; ++c) {
    const int designed = twipsToPixels(c == 0 ? pointColumnTwips : dataColumnTwips, dpiX);
    // A header wider than its designed column widens the column instead of being cut.
    const int width = std::max(designed, metrics.horizontalAdvance(headers[c]) + 16);
    grid_->setColumnWidth(c, width);
    tableWidth += width;
  }
  grid_->horizontalHeader()->setFixedHeight(
      std::max(twipsToPixels(headerRowTwips, dpiY), metrics.height() + 8));
  grid_->verticalHeader()->setDefaultSectionSize(
      std::max(twipsToPixels(dataRowTwips, dpiY), grid_->fontMetrics().height() + 6));

  const QBrush fixedColumn = palette().button();
  for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
    const GridRow& row = cells[static_cast<size_t>(r)];
    const std::string* texts[] = {&row.point, &row.group, &row.reference, &row.samePosition};
    for (int c = 0; c < columns; ++c) {
      auto* item = new QTableWidgetItem(fromUtf8(*texts[c]));
      item->setTextAlignment(Qt::AlignCenter);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (c == 0) item->setBackground(fixedColumn);
      grid_->setItem(r, c, item);
    }
  }
  const int frame = 2 * grid_->frameWidth();
  grid_->setMinimumWidth(tableWidth + frame + grid_->verticalScrollBar()->sizeHint().width());
  // The dialog is as wide as its table (or its buttons), and the last column takes any
  // width the user adds.
  const QMargins margins = layout()->contentsMargins();
  const int fitted = grid_->minimumWidth() + margins.left() + margins.right();
  resize(std::max(fitted, layout()->minimumSize().width()), std::max(height(), 420));
}

void CSETPARA::fillGroupEditor() {
  groupEditor_->clear();
  groupEditor_->addItem(text("Not used", "不参与计算"));
  for (int g = 1; g <= rows_.groupTotal; ++g) groupEditor_->addItem(QString::number(g));
}

void CSETPARA::fillSamePositionEditor() {
  samePositionEditor_->clear();
  samePositionEditor_->addItem(QString());
  for (int p = 1; p <= rows_.testPointCount; ++p) samePositionEditor_->addItem(QString::number(p));
}

void CSETPARA::cellClicked(int row, int column) {
  currentRow_ = row;
  currentColumn_ = column;
  QComboBox* editor = editorOfColumn(column);
  QTableWidgetItem* item = grid_->item(row, column);
  if (editor == nullptr || item == nullptr) return;
  const QRect cell = grid_->visualItemRect(item);
  if (!cell.intersects(grid_->viewport()->rect())) return;
  editor->setGeometry(cell);
  editor->raise();
  editor->show();
  editor->setCurrentIndex(entryForText(editor, item->text()));
  editor->setFocus(Qt::MouseFocusReason);
}

void CSETPARA::commitEditor(QComboBox* editor) {
  if (editor != editorOfColumn(currentColumn_)) return;
  if (QTableWidgetItem* item = grid_->item(currentRow_, currentColumn_))
    item->setText(editor->currentText());
}

void CSETPARA::hideEditors() {
  for (QComboBox* editor : {groupEditor_, referenceEditor_, samePositionEditor_}) {
    if (!editor->isVisible()) continue;
    commitEditor(editor);
    editor->hide();
  }
}

bool CSETPARA::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    auto* editor = qobject_cast<QComboBox*>(watched);
    // Opening the editor's own list takes the focus for a moment; that is no leaving.
    if (editor != nullptr && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
        editor->isVisible()) {
      commitEditor(editor);
      editor->hide();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CSETPARA::groupCountEdited() {
  int count = 0;
  if (!parseWholeInteger(groupCountEdit_->text().toStdString(), count)) {
    groupCountEdit_->setText(QString::number(rows_.groupTotal));
    showMessage(text("Please enter an integer.", "请输入一个整数。"));
    return;
  }
  if (count < 1 || count > maxGroupNumber) {
    groupCountEdit_->setText(QString::number(rows_.groupTotal));
    showMessage(
        rows_.englishUi != 0
            ? QStringLiteral("Please enter a number of groups from 1 to %1.").arg(maxGroupNumber)
            : QStringLiteral("请输入 1 到 %1 之间的组数。").arg(maxGroupNumber));
    return;
  }
  if (count == rows_.groupTotal) return;
  rows_.groupTotal = count;
  fillGroupEditor();
}

void CSETPARA::validate() {
  hideEditors();
  std::vector<GridRow> cells;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    GridRow row;
    std::string* texts[] = {&row.point, &row.group, &row.reference, &row.samePosition};
    for (int c = 0; c < grid_->columnCount() && c < 4; ++c)
      if (QTableWidgetItem* item = grid_->item(r, c)) *texts[c] = item->text().toStdString();
    cells.push_back(row);
  }
  std::vector<std::string> messages;
  const bool accepted = validateGrouping(rows_, cells, messages);
  for (const std::string& message : messages) showMessage(fromUtf8(message));
  if (!accepted) return;
  groupCountEdit_->setText(QString::number(rows_.groupTotal));
  QDialog::accept();
}

void CSETPARA::openHelp() {
  showHelpTopic(this, helpFilePath(), QStringLiteral("Group.htm"), rows_.englishUi);
}

void CSETPARA::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    openHelp();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CSETPARA::run(GroupingRows& rows) {
  if (QThread::currentThread() != thread()) {
    bool accepted = false;
    QMetaObject::invokeMethod(
        this, [&] { accepted = run(rows); }, Qt::BlockingQueuedConnection);
    return accepted;
  }
  if (!start(rows)) return false;
  if (exec() != QDialog::Accepted) return false;
  rows = rows_;
  return true;
}

}  // namespace zor
