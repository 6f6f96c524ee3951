// The analytical-parameters dialog: what it shows, how it clamps, "Default Set", and the keys
// that must not close it.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/gui_support.h"
#include "shell/clmtdlg.h"

namespace zor {
namespace {

using namespace parametersControl;

// Operates CLmtDlg through its edits and buttons, then compares the texts and the
// AnalyticalParameters object it was built on. The dialog works on the caller's object, so that
// object must outlive it and shows when a value is really stored. Damping is a percentage in the
// edit and a fraction in the object: 25 is stored as 0.25.
class ParametersDialogTest : public testing::GuiTest {
 protected:
  // The id must belong to a QPushButton; for another kind of widget the cast gives null and there
  // is nothing to click.
  void click(CLmtDlg& dialog, int id) {
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.control(id)), Qt::LeftButton);
  }
  AnalyticalParameters parameters;
};

TEST_F(ParametersDialogTest, ShowsTheSettingsWithTheDampingInPercent) {
  // This has to be set before the dialog is built, because the constructor reads it to fill the
  // edits.
  parameters.maxDamping = 0;
  CLmtDlg dialog(parameters, 1, nullptr);
  EXPECT_EQ(dialog.edit(mifThresholdEdit)->text(), QStringLiteral("0.850000"));
  EXPECT_EQ(dialog.edit(energyEdit)->text(), QStringLiteral("1.000000e+04"));
  EXPECT_EQ(dialog.edit(pwmacEdit)->text(), QStringLiteral("0.900000"));
  // A damping limit of 0 would delete every mode: the dialog starts it at 10 %.
  EXPECT_EQ(dialog.edit(maxDampingEdit)->text(), QStringLiteral("10.000000"));
  // The replacement is already in the caller's object although OK was never pressed.
  EXPECT_EQ(parameters.maxDamping, 0.1);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Analytical Parameters"));
}

TEST_F(ParametersDialogTest, OkStoresTheEnteredValuesWithinTheirLimits) {
  // The rows cover values above the upper limits, below the lower ones, unreadable or negative
  // texts, which end at the lower limits, and values in range. Damping of 90 % is cut to 0.8 and
  // 0.5 % raised to 0.01; "0.7 " and ".95" are read as numbers.
  const struct {
    const char* mif;
    const char* energy;
    const char* pwmac;
    const char* damping;  // percent
    AnalyticalParameters expected;
  } cases[] = {
      {"2", "1e9", "1.5", "90", {1, 1e8, 1, 0.8}},
      {"0.05", "5", "0.01", "0.5", {0.1, 10, 0.1, 0.01}},
      {"abc", "", "-1", "x", {0.1, 10, 0.1, 0.01}},
      {"0.7 ", "2.5e5", ".95", "25", {0.7, 2.5e5, 0.95, 0.25}},
  };
  for (const auto& c : cases) {
    // Each row starts from fresh settings, so a value stored by the row before cannot hide a
    // failure.
    AnalyticalParameters edited;
    CLmtDlg dialog(edited, 1, nullptr);
    dialog.edit(mifThresholdEdit)->setText(QString::fromUtf8(c.mif));
    dialog.edit(energyEdit)->setText(QString::fromUtf8(c.energy));
    dialog.edit(pwmacEdit)->setText(QString::fromUtf8(c.pwmac));
    dialog.edit(maxDampingEdit)->setText(QString::fromUtf8(c.damping));
    click(dialog, okButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(edited.mifThreshold, c.expected.mifThreshold) << c.mif;
    EXPECT_DOUBLE_EQ(edited.energyThreshold, c.expected.energyThreshold) << c.energy;
    EXPECT_DOUBLE_EQ(edited.pwmacThreshold, c.expected.pwmacThreshold) << c.pwmac;
    EXPECT_DOUBLE_EQ(edited.maxDamping, c.expected.maxDamping) << c.damping;
  }
  // NaN compares false with every number, so ordinary range comparisons could let it through; it
  // must come out as the lower limit.
  EXPECT_EQ(clampSetting(std::nan(""), mifThresholdLimits), 0.1);
}

TEST_F(ParametersDialogTest, DefaultSetFillsTheEditsAndStoresNothingUntilOk) {
  CLmtDlg dialog(parameters, 0, nullptr);
  click(dialog, defaultSetButton);
  EXPECT_EQ(dialog.edit(mifThresholdEdit)->text(), QStringLiteral("0.5"));
  EXPECT_EQ(dialog.edit(energyEdit)->text(), QStringLiteral("1000.0"));
  EXPECT_EQ(dialog.edit(pwmacEdit)->text(), QStringLiteral("0.5"));
  EXPECT_EQ(dialog.edit(maxDampingEdit)->text(), QStringLiteral("10.0"));
  // Between the two clicks the object still holds its initial 0.85, while the edit already shows
  // 0.5.
  EXPECT_EQ(parameters.mifThreshold, 0.85);
  click(dialog, okButton);
  EXPECT_EQ(parameters.mifThreshold, 0.5);
  EXPECT_EQ(parameters.energyThreshold, 1000.0);
  EXPECT_EQ(parameters.pwmacThreshold, 0.5);
  EXPECT_EQ(parameters.maxDamping, 0.1);
}

TEST_F(ParametersDialogTest, EnterAndEscapeDoNotCloseItCancelChangesNothing) {
  CLmtDlg dialog(parameters, 1, nullptr);
  dialog.show();
  QLineEdit* mif = dialog.edit(mifThresholdEdit);
  mif->setFocus();
  // This text differs from the stored 0.85, so an unwanted store by one of the keys would show up
  // below as 0.3.
  mif->setText(QStringLiteral("0.3"));
  // The buttons are included because a plain QDialog lets Enter press a button and Escape reject
  // the dialog, and which button Enter presses can depend on the focus.
  QWidget* focusTargets[] = {mif, dialog.control(okButton), dialog.control(cancelButton)};
  for (QWidget* target : focusTargets) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      // Focus is set again before each key, in case the previous one moved it.
      target->setFocus();
      QTest::keyClick(target, key);
      EXPECT_TRUE(dialog.isVisible()) << target->objectName().toStdString() << " " << key;
    }
  }
  EXPECT_EQ(parameters.mifThreshold, 0.85);
  click(dialog, cancelButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(parameters.mifThreshold, 0.85);
}

}  // namespace
}  // namespace zor
