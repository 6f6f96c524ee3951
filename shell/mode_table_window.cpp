#include "shell/mode_table_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/mode_list.h"
#include "session/mode_table.h"
#include "views/czorview.h"

namespace zor {
namespace {

constexpr int frequencyColumn = 1;
constexpr int dampingColumn = 3;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

QPushButton* namedButton(const QString& name, const QString& caption) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QDoubleSpinBox* frequencyField(const QString& name) {
  auto* field = new QDoubleSpinBox;
  field->setObjectName(name);
  field->setDecimals(3);
  field->setRange(0, 1e7);
  field->setSuffix(QStringLiteral(" Hz"));
  field->setKeyboardTracking(false);
  return field;
}

}  // namespace

ModeTableWindow::ModeTableWindow(CZORView& view, int englishUi, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(view), englishUi_(englishUi) {
  setObjectName(QStringLiteral("ModeTable"));
  setWindowTitle(text("Mode table", "模态表"));
  auto* layout = new QVBoxLayout(this);

  auto* band = new QHBoxLayout;
  bandLow_ = frequencyField(QStringLiteral("bandLow"));
  bandHigh_ = frequencyField(QStringLiteral("bandHigh"));
  applyBand_ = namedButton(QStringLiteral("applyBand"), text("Set band", "设定频段"));
  band->addWidget(new QLabel(text("Band from", "分析频段 从")));
  band->addWidget(bandLow_);
  band->addWidget(new QLabel(text("to", "到")));
  band->addWidget(bandHigh_);
  band->addWidget(applyBand_);
  band->addStretch();
  layout->addLayout(band);

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("modeTable"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  layout->addWidget(table_, 1);

  errors_ = new QLabel;
  errors_->setObjectName(QStringLiteral("listErrors"));
  layout->addWidget(errors_);

  auto* buttons = new QHBoxLayout;
  remove_ = namedButton(QStringLiteral("removeMode"), text("Delete mode", "删除模态"));
  restore_ = namedButton(QStringLiteral("restoreMode"), text("Restore mode", "恢复模态"));
  undo_ = namedButton(QStringLiteral("undo"), text("Undo", "撤销"));
  redo_ = namedButton(QStringLiteral("redo"), text("Redo", "重做"));
  copy_ = namedButton(QStringLiteral("copyTable"), text("Copy table", "复制表格"));
  optimize_ = namedButton(QStringLiteral("optimize"), text("Optimization", "优化分析"));
  for (QPushButton* button : {remove_, restore_, undo_, redo_, copy_, optimize_})
    buttons->addWidget(button);
  layout->addLayout(buttons);

  connect(applyBand_, &QPushButton::clicked, this, &ModeTableWindow::applyBand);
  connect(remove_, &QPushButton::clicked, this, &ModeTableWindow::removeChosen);
  connect(restore_, &QPushButton::clicked, this, &ModeTableWindow::restoreChosen);
  connect(undo_, &QPushButton::clicked, this, &ModeTableWindow::undo);
  connect(redo_, &QPushButton::clicked, this, &ModeTableWindow::redo);
  connect(copy_, &QPushButton::clicked, this, &ModeTableWindow::copyTable);
  connect(optimize_, &QPushButton::clicked, this, &ModeTableWindow::optimizationRequested);
  connect(table_, &QTableWidget::cellChanged, this, &ModeTableWindow::cellEdited);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    const int row = table_->currentRow();
    remove_->setEnabled(row >= 0 && row < listedRows_ && !view_.stageRunning());
    restore_->setEnabled(row >= listedRows_ && !view_.stageRunning());
  });
  const struct {
    QKeySequence keys;
    void (ModeTableWindow::*run)();
  } shortcuts[] = {{QKeySequence::Undo, &ModeTableWindow::undo},
                   {QKeySequence::Redo, &ModeTableWindow::redo},
                   {QKeySequence::Copy, &ModeTableWindow::copyTable},
                   {QKeySequence::Delete, &ModeTableWindow::removeChosen}};
  for (const auto& shortcut : shortcuts) {
    auto* keys = new QShortcut(shortcut.keys, this);
    keys->setContext(Qt::WindowShortcut);
    connect(keys, &QShortcut::activated, this, shortcut.run);
  }
  // A closed table is filled again when it is shown (CZORFRM::showModeTable).
  connect(&view_, &CZORView::stateRefreshed, this, [this] {
    if (isVisible()) refresh();
  });
}

QSize ModeTableWindow::sizeHint() const {
  const int columns = table_->horizontalHeader()->length() + 2 * table_->frameWidth() +
                      table_->verticalScrollBar()->sizeHint().width();
  const QMargins margins = layout()->contentsMargins();
  return {std::max(QWidget::sizeHint().width(), columns + margins.left() + margins.right()),
          std::max(QWidget::sizeHint().height(), 420)};
}

QString ModeTableWindow::text(const char* english, const char* chinese) const {
  return QString::fromUtf8(englishUi_ != 0 ? english : chinese);
}

void ModeTableWindow::refresh() {
  const StateLock::Hold hold = view_.tryHoldState();
  if (!hold) return;
  const AnalysisState& state = view_.state();
  const std::vector<ModeTableRow> rows = modeTableRows(state);
  const std::vector<SetAsideMode>& aside = view_.history().setAside();
  const std::vector<std::string> headings = modeTableHeadings(state.test);
  tableText_ = fromUtf8(modeTableText(state.test, rows));

  filling_ = true;
  const int chosen = table_->currentRow();
  table_->clearContents();
  table_->setColumnCount(static_cast<int>(headings.size()));
  QStringList labels;
  // Headings over two lines, their units below, so that the columns stay narrow.
  for (const std::string& heading : headings) {
    QString label = fromUtf8(heading);
    const qsizetype unit = label.lastIndexOf(QStringLiteral(" ("));
    if (unit > 0) label[unit] = QLatin1Char('\n');
    labels << label;
  }
  table_->setHorizontalHeaderLabels(labels);
  listedRows_ = static_cast<int>(rows.size());
  table_->setRowCount(listedRows_ + static_cast<int>(aside.size()));
  for (int r = 0; r < listedRows_; ++r) {
    const std::vector<std::string> cells = modeTableCells(r + 1, rows[static_cast<size_t>(r)]);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(fromUtf8(cells[static_cast<size_t>(c)]));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (c != frequencyColumn && c != dampingColumn)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      table_->setItem(r, c, item);
    }
  }
  // The set-aside modes, greyed, to be restored.
  for (int a = 0; a < static_cast<int>(aside.size()); ++a) {
    ModeTableRow row;
    row.frequency = aside[static_cast<size_t>(a)].frequency;
    row.damping = aside[static_cast<size_t>(a)].damping;
    row.sigmaFrequency = row.sigmaDamping = row.errorF = row.errorT = row.mpc = row.mpd =
        row.energy = row.peakShare = row.overlap = NAN;
    std::vector<std::string> cells = modeTableCells(0, row);
    cells[0] = englishUi_ != 0 ? "deleted" : "已删除";
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(fromUtf8(cells[static_cast<size_t>(c)]));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      QFont font = item->font();
      font.setItalic(true);
      item->setFont(font);
      table_->setItem(listedRows_ + a, c, item);
    }
  }
  table_->resizeColumnsToContents();
  table_->resizeRowsToContents();
  if (chosen >= 0 && chosen < table_->rowCount()) table_->selectRow(chosen);
  filling_ = false;

  const ErrorTexts errors = errorTexts(state.test, state.fit);
  const std::string shownF = !errors.currentF.empty() ? errors.currentF : errors.initialF;
  const std::string shownT = !errors.currentT.empty() ? errors.currentT : errors.initialT;
  errors_->setText(
      shownF.empty()
          ? QString()
          : QStringLiteral("%1  %2      %3  %4")
                .arg(text("Fitting coefficient(f)", "频域吻合误差"), fromUtf8(shownF).trimmed(),
                     text("Fitting coefficient(t)", "时域吻合误差"), fromUtf8(shownT).trimmed()));

  const auto lines = state.band.selectedLines();
  const double step = state.spectra.frequencyStep;
  if (!lines.empty() && step > 0 && !bandLow_->hasFocus() && !bandHigh_->hasFocus()) {
    const double top = (state.spectra.lineCount - 1) * step;
    for (QDoubleSpinBox* field : {bandLow_, bandHigh_}) field->setRange(0, top);
    bandLow_->setValue(lines.front() * step);
    bandHigh_->setValue(lines.back() * step);
  }
  setEditsEnabled(!view_.stageRunning());
}

void ModeTableWindow::setEditsEnabled(bool enabled) {
  const StateLock::Hold hold = view_.tryHoldState();
  const bool known = static_cast<bool>(hold);
  const int row = table_->currentRow();
  applyBand_->setEnabled(enabled);
  optimize_->setEnabled(enabled);
  remove_->setEnabled(enabled && row >= 0 && row < listedRows_);
  restore_->setEnabled(enabled && row >= listedRows_);
  undo_->setEnabled(enabled && known && view_.history().canUndo());
  redo_->setEnabled(enabled && known && view_.history().canRedo());
  table_->setEditTriggers(enabled
                              ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              : QAbstractItemView::NoEditTriggers);
}

void ModeTableWindow::removeChosen() {
  const int row = table_->currentRow();
  if (row < 0 || row >= listedRows_) return;
  view_.requestEdit({.kind = ModeEdit::Kind::removeMode, .index = row});
  setEditsEnabled(!view_.stageRunning());
}

void ModeTableWindow::restoreChosen() {
  const int row = table_->currentRow();
  if (row < listedRows_) return;
  view_.requestEdit({.kind = ModeEdit::Kind::restoreMode, .index = row - listedRows_});
  setEditsEnabled(!view_.stageRunning());
}

void ModeTableWindow::undo() {
  view_.requestEdit({.kind = ModeEdit::Kind::undo});
  setEditsEnabled(!view_.stageRunning());
}

void ModeTableWindow::redo() {
  view_.requestEdit({.kind = ModeEdit::Kind::redo});
  setEditsEnabled(!view_.stageRunning());
}

void ModeTableWindow::copyTable() {
  refresh();
  QApplication::clipboard()->setText(tableText_);
}

void ModeTableWindow::applyBand() {
  view_.requestEdit(
      {.kind = ModeEdit::Kind::setBand, .low = bandLow_->value(), .high = bandHigh_->value()});
  setEditsEnabled(!view_.stageRunning());
}

void ModeTableWindow::cellEdited(int row, int column) {
  if (filling_ || row < 0 || row >= listedRows_ ||
      (column != frequencyColumn && column != dampingColumn))
    return;
  bool frequencyRead = false, dampingRead = false;
  const double frequency = table_->item(row, frequencyColumn)->text().toDouble(&frequencyRead);
  const double percent = table_->item(row, dampingColumn)->text().toDouble(&dampingRead);
  if (!frequencyRead || !dampingRead) {
    refresh();
    return;
  }
  view_.requestEdit({.kind = ModeEdit::Kind::changeMode,
                     .index = row,
                     .frequency = frequency,
                     .damping = percent / 100});
  setEditsEnabled(!view_.stageRunning());
}

}  // namespace zor
