#include "shell/clmtdlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/format.h"
#include "platform/number_text.h"

namespace zor {
namespace {

using namespace parametersControl;

struct SettingRow {
  int caption, edit, note;
  const char* chineseCaption;
  const char* englishCaption;
  const char* chineseNote;
  const char* englishNote;
};

const SettingRow settingRows[] = {
    {mifThresholdCaption, mifThresholdEdit, mifThresholdNote, "MIF(模态指示函数)阈值",
     "MIF Threshold", "用于得到最初模态频率阻尼,小于阈值的MIF极小值对应一阶模态",
     "To get initial modal frequency and damping,the minimum of MIF which is less than "
     "threshold value responding to a mode"},
    {energyCaption, energyEdit, energyNote, "能量系数值", "Energy coefficient",
     "本阶模态能量有效值乘以能量系数值仍小于最大一阶模态能量有效值,删除本阶模态",
     "The Energy RMS of a mode multiply coefficient if less than the maximum Energy RMS, "
     "delete this mode"},
    {pwmacCaption, pwmacEdit, pwmacNote, "pwMAC阈值", "pwMAC threshold",
     "相邻两阶模态的pwMAC值大于阈值合成为一阶模态",
     "if pwMAC value of two adjoint modes greater than the threshold, two modes combine to one"},
    {maxDampingCaption, maxDampingEdit, maxDampingNote, "最大阻尼值(％)", "Maximum damping(%)",
     "大于此阻尼值的模态删除",
     "If damping value of a mode greater than this value, delete this mode"},
};

QString text(int englishUi, const char* english, const char* chinese) {
  return QString::fromUtf8(englishUi != 0 ? english : chinese);
}

double editValue(const QLineEdit* edit) { return decimalPrefixValue(edit->text().toStdString()); }

}  // namespace

CLmtDlg::CLmtDlg(AnalyticalParameters& parameters, int englishUi, QWidget* parent)
    : QDialog(parent), parameters_(parameters) {
  setObjectName(QStringLiteral("3033"));
  setWindowTitle(text(englishUi, "Set Analytical Parameters", "设分析参数"));

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  int row = 0;
  for (const SettingRow& setting : settingRows) {
    auto* caption = new QLabel(text(englishUi, setting.englishCaption, setting.chineseCaption));
    auto* edit = new QLineEdit;
    auto* note = new QLabel(text(englishUi, setting.englishNote, setting.chineseNote));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    caption->setBuddy(edit);
    const int ids[] = {setting.caption, setting.edit, setting.note};
    QWidget* widgets[] = {caption, edit, note};
    for (int k = 0; k < 3; ++k) {
      widgets[k]->setObjectName(QString::number(ids[k]));
      controls_.insert(ids[k], widgets[k]);
    }
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(note, row + 1, 0, 1, 2);
    grid->setRowMinimumHeight(row + 2, 8);
    row += 3;
  }
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  const struct {
    int id;
    const char* english;
    const char* chinese;
    void (CLmtDlg::*handler)();
  } buttonRows[] = {
      {defaultSetButton, "Default Set", "恢复缺省值", &CLmtDlg::defaultSet},
      {okButton, "OK", "完成", &CLmtDlg::storeValues},
      {cancelButton, "Cancel", "取消", &CLmtDlg::reject},
  };
  for (const auto& entry : buttonRows) {
    auto* button = new QPushButton(text(englishUi, entry.english, entry.chinese));
    button->setObjectName(QString::number(entry.id));
    // No button is the default: Enter must not close the dialog.
    button->setAutoDefault(false);
    controls_.insert(entry.id, button);
    connect(button, &QPushButton::clicked, this, entry.handler);
    if (entry.id == defaultSetButton) {
      buttons->addWidget(button);
      buttons->addStretch();
    } else {
      buttons->addWidget(button);
    }
  }
  layout->addLayout(buttons);
  setMinimumWidth(520);

  showValues();
}

QLineEdit* CLmtDlg::edit(int controlId) const {
  return qobject_cast<QLineEdit*>(controls_.value(controlId));
}

void CLmtDlg::showValues() {
  edit(mifThresholdEdit)
      ->setText(QString::fromStdString(formatText("%f", parameters_.mifThreshold)));
  edit(energyEdit)->setText(QString::fromStdString(formatText("%e", parameters_.energyThreshold)));
  edit(pwmacEdit)->setText(QString::fromStdString(formatText("%f", parameters_.pwmacThreshold)));
  if (parameters_.maxDamping == 0) parameters_.maxDamping = 0.1;
  edit(maxDampingEdit)
      ->setText(QString::fromStdString(formatText("%f", 100 * parameters_.maxDamping)));
}

void CLmtDlg::defaultSet() {
  edit(mifThresholdEdit)->setText(QStringLiteral("0.5"));
  edit(energyEdit)->setText(QStringLiteral("1000.0"));
  edit(pwmacEdit)->setText(QStringLiteral("0.5"));
  edit(maxDampingEdit)->setText(QStringLiteral("10.0"));
}

void CLmtDlg::storeValues() {
  parameters_.mifThreshold = clampSetting(editValue(edit(mifThresholdEdit)), mifThresholdLimits);
  parameters_.energyThreshold = clampSetting(editValue(edit(energyEdit)), energyThresholdLimits);
  parameters_.pwmacThreshold = clampSetting(editValue(edit(pwmacEdit)), pwmacThresholdLimits);
  parameters_.maxDamping = clampSetting(editValue(edit(maxDampingEdit)) / 100, maxDampingLimits);
  accept();
}

void CLmtDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool editAnalyticalParameters(AnalyticalParameters& parameters, int englishUi, QWidget* parent) {
  CLmtDlg dialog(parameters, englishUi, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace zor
