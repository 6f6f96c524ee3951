// The control panel: controls found by their template ids, commands as signals, the
// controller's view of it while a stage runs.

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "support/gui_support.h"
#include "shell/cautpara.h"
#include "views/czorview.h"

namespace zor {
namespace {

// Builds a panel linked to a view, started in English and shown at its full form size, so that
// simulated clicks land on laid-out controls.
class ControlPanelTest : public testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    view = std::make_unique<CZORView>();
    panel = std::make_unique<CAUTPARA>();
    panel->analysisView = view.get();
    panel->initialUpdate(1);
    panel->resize(panel->formSize());
    panel->show();
  }
  // Push buttons, radios and the check box share this base class. For an id whose control is of
  // another kind the cast gives null.
  QAbstractButton* button(int id) { return qobject_cast<QAbstractButton*>(panel->control(id)); }

  // Members are destroyed in reverse order, so the panel goes before the view its raw pointer
  // refers to.
  std::unique_ptr<CZORView> view;
  std::unique_ptr<CAUTPARA> panel;
};

TEST_F(ControlPanelTest, EveryCommandIsASignalThatFirstSetsTheCurrentView) {
  // Pairs a control id with the signal its click must emit. The check box is tested apart, since
  // its signal carries a value and does not fit this pointer type.
  const struct {
    int id;
    void (CAUTPARA::*signal)();
  } commands[] = {
      {control::autoAnalysisButton, &CAUTPARA::autoAnalysisClicked},
      {control::optimizationButton, &CAUTPARA::optimizationClicked},
      {control::parametersButton, &CAUTPARA::setParametersClicked},
      {control::stopButton, &CAUTPARA::stopClicked},
      {control::omaRadio, &CAUTPARA::omaClicked},
      {control::classicalRadio, &CAUTPARA::classicalClicked},
  };
  for (const auto& command : commands) {
    // A new spy for each command starts at zero, so a count of 1 means that one click emitted the
    // signal exactly once.
    QSignalSpy spy(panel.get(), command.signal);
    ASSERT_NE(button(command.id), nullptr) << command.id;
    EXPECT_EQ(button(command.id)->objectName(), QString::number(command.id));
    QTest::mouseClick(button(command.id), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1) << command.id;
  }
  QSignalSpy permit(panel.get(), &CAUTPARA::permitInteractionClicked);
  QAbstractButton* permitBox = button(control::permitInteraction);
  // Clicks 8 pixels from the left edge, on the box itself. The default is the centre of the
  // widget, which may lie beyond the caption, where a check box does not react.
  QTest::mouseClick(permitBox, Qt::LeftButton, {}, QPoint(8, permitBox->height() / 2));
  ASSERT_EQ(permit.count(), 1);
  EXPECT_EQ(permit.front().front().toInt(), 1);
  EXPECT_EQ(panel->permitValue(), 1);
}

TEST_F(ControlPanelTest, RadiosAndCheckBoxCarryTheValuesTheControllerSets) {
  EXPECT_EQ(panel->wayValue(), 0);
  // The id of the first radio stands for the pair, and the value is the index of the one to check:
  // 0 is classical, 1 is OMA. Setting 1 through the classical id therefore checks the OMA radio.
  panel->setControlValue(control::classicalRadio, 1);
  EXPECT_EQ(panel->wayValue(), 1);
  EXPECT_TRUE(button(control::omaRadio)->isChecked());
  QTest::mouseClick(button(control::classicalRadio), Qt::LeftButton);
  EXPECT_EQ(panel->wayValue(), 0);
  panel->setControlValue(control::permitInteraction, 1);
  EXPECT_EQ(panel->permitValue(), 1);
  panel->setControlValue(control::permitInteraction, 0);
  EXPECT_EQ(panel->permitValue(), 0);
}

TEST_F(ControlPanelTest, ARunningStageHoldsTheStartingControlsAndLeavesStopLive) {
  // View start found no summary: optimization stays off after the stage too.
  panel->enableControl(control::optimizationButton, false);
  panel->setStageRunning(true);
  for (int held : {control::autoAnalysisButton, control::optimizationButton,
                   control::parametersButton, control::classicalRadio, control::omaRadio})
    EXPECT_FALSE(panel->control(held)->isEnabled()) << held;
  for (int live : {control::stopButton, control::permitInteraction})
    EXPECT_TRUE(panel->control(live)->isEnabled()) << live;

  QSignalSpy stop(panel.get(), &CAUTPARA::stopClicked);
  QSignalSpy automatic(panel.get(), &CAUTPARA::autoAnalysisClicked);
  QTest::mouseClick(button(control::stopButton), Qt::LeftButton);
  // A disabled button swallows the click, so this spy must stay at zero while the one for STOP
  // counts 1.
  QTest::mouseClick(button(control::autoAnalysisButton), Qt::LeftButton);
  EXPECT_EQ(stop.count(), 1);
  EXPECT_EQ(automatic.count(), 0);

  // The stage enables a control meanwhile: it comes back when the stage ends.
  panel->enableControl(control::optimizationButton, true);
  // While the stage runs, a request to enable is remembered and not applied. Ending the stage
  // applies the latest request per control: optimization, off before, comes on, and the classical
  // radio, on before, goes off.
  EXPECT_FALSE(panel->control(control::optimizationButton)->isEnabled());
  panel->enableControl(control::classicalRadio, false);
  panel->setStageRunning(false);
  EXPECT_TRUE(panel->control(control::optimizationButton)->isEnabled());
  EXPECT_TRUE(panel->control(control::autoAnalysisButton)->isEnabled());
  EXPECT_FALSE(panel->control(control::classicalRadio)->isEnabled());
}

TEST_F(ControlPanelTest, TextsAreShownAsWrittenAndTheModeListScrollsThroughTwentyFiveModes) {
  // Tags in the text must appear as typed, which holds as long as the label is set to plain text.
  panel->setControlText(control::progressText, QStringLiteral("<b>Point 3</b>\nComplete 50.00%"));
  auto* progress = qobject_cast<QLabel*>(panel->control(control::progressText));
  EXPECT_EQ(progress->text(), QStringLiteral("<b>Point 3</b>\nComplete 50.00%"));
  EXPECT_EQ(progress->textFormat(), Qt::PlainText);

  // A full first column: its header and 25 lines of "% 3d % 8.3f % 8.3f". The list keeps at
  // least six lines in view and scrolls to the others; its lines are never cut at the side.
  QString list = QStringLiteral("Order f(Hz)    damping(%)");
  // Four-digit frequencies test the width: with the space flag, 1235.567 takes 9 characters and
  // outgrows its field of 8.
  for (int k = 1; k <= 25; ++k)
    list += QString::asprintf("\n% 3d % 8.3f % 8.3f", k, 1234.567 + k, 12.345);
  panel->setControlText(control::modeListFirst, list);
  auto* first = qobject_cast<QLabel*>(panel->control(control::modeListFirst));
  auto* modes = panel->findChild<QScrollArea*>(QStringLiteral("modeList"));
  ASSERT_NE(modes, nullptr);
  EXPECT_GE(modes->minimumSizeHint().height(), 6 * first->fontMetrics().lineSpacing());
  panel->resize(panel->formSize());
  // Lets the pending layout events run, so that the sizes measured next are the final ones.
  QTest::qWait(0);
  EXPECT_GE(first->height(), first->sizeHint().height());
  EXPECT_GE(first->width(), first->sizeHint().width());
  // A maximum above zero means that the list is taller than its viewport. The panel itself must
  // have nothing to scroll sideways.
  EXPECT_GT(modes->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(panel->controlText(control::modeListFirst), list);

  panel->showControl(control::mimoLabel, true);
  EXPECT_TRUE(panel->control(control::mimoLabel)->isVisible());
}

TEST_F(ControlPanelTest, TheTemplateCaptionsAreChineseUntilTheEnglishStart) {
  CAUTPARA chinese;
  chinese.initialUpdate(0);
  EXPECT_EQ(chinese.controlText(control::stopButton), QStringLiteral("停止"));
  EXPECT_EQ(panel->controlText(control::stopButton), QStringLiteral("STOP"));
  EXPECT_EQ(panel->controlText(control::omaRadio), QStringLiteral("OMA"));
  // This panel is never shown, so isVisible would be false for any of its controls. isVisibleTo
  // asks whether the label would appear once the panel did.
  EXPECT_FALSE(chinese.control(control::mimoLabel)->isVisibleTo(&chinese));
}

}  // namespace
}  // namespace zor
