// The compare parameter panel: its lists, spins and style radios.

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "core/host_context.h"
#include "support/gui_support.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"
#include "views/compare_plot.h"

namespace zor {
namespace {

class ComparePanelTest : public testing::GuiTest {
 protected:
  void start(int inputs, const char* points = "4", int englishUi = 1) {
    HostContext host;
    host.inputCount = inputs;
    host.pointCountText = points;
    host.englishUi = englishUi;
    view.displayStyle = style::nyquist;
    panel.compareView = &view;
    view.parameterPanel = &panel;
    panel.initialUpdate(host);
  }
  QRadioButton* radio(int id) const { return qobject_cast<QRadioButton*>(panel.control(id)); }
  UpDownButtons* spin(int id) const { return qobject_cast<UpDownButtons*>(panel.control(id)); }

  QApplication& application = testing::application();  // before the widgets
  CCMPView view;
  CCMPPara panel;
};

TEST_F(ComparePanelTest, InputControlsShowOnlyWithSeveralInputs) {
  start(1);
  for (int id : {control::inputLabel, control::inputList, control::inputSpin})
    EXPECT_TRUE(panel.control(id)->isHidden()) << id;
  start(3);
  for (int id : {control::inputLabel, control::inputList, control::inputSpin})
    EXPECT_FALSE(panel.control(id)->isHidden()) << id;
  ASSERT_EQ(panel.inputList()->count(), 3);
  EXPECT_EQ(panel.inputList()->itemText(2), QStringLiteral("3"));
  EXPECT_EQ(panel.inputSelection(), 0);
  EXPECT_EQ(currentCompareView, &view);
}

TEST_F(ComparePanelTest, ListsHoldThePointsAndSelectOnly) {
  start(1, "4");
  ASSERT_EQ(panel.pointList()->count(), 4);
  EXPECT_EQ(panel.pointList()->itemText(0), QStringLiteral("1"));
  EXPECT_EQ(panel.pointSelection(), 0);
  EXPECT_FALSE(panel.pointList()->isEditable());
  start(1, "none");
  EXPECT_EQ(panel.pointList()->count(), 0);
  EXPECT_EQ(panel.pointSelection(), -1);
}

TEST_F(ComparePanelTest, SpinsStepThroughTheListAndStopAtItsEnds) {
  start(1, "3");
  spin(control::pointSpin)->downButton()->click();  // the lower arrow on the first point
  EXPECT_EQ(panel.pointSelection(), 0);
  spin(control::pointSpin)->upButton()->click();
  spin(control::pointSpin)->upButton()->click();
  EXPECT_EQ(panel.pointSelection(), 2);
  spin(control::pointSpin)->upButton()->click();  // the upper arrow on the last point
  EXPECT_EQ(panel.pointSelection(), 2);
  spin(control::pointSpin)->downButton()->click();
  EXPECT_EQ(panel.pointSelection(), 1);
  start(2, "3");
  spin(control::inputSpin)->upButton()->click();
  spin(control::inputSpin)->upButton()->click();
  EXPECT_EQ(panel.inputSelection(), 1);
}

TEST_F(ComparePanelTest, StartsInTheLogStyleAndTheRadiosChooseTheStyle) {
  start(1);
  EXPECT_EQ(panel.displayStyle, style::log);
  EXPECT_EQ(view.displayStyle, style::log);
  EXPECT_TRUE(radio(control::logRadio)->isChecked());
  const struct {
    int id, style;
  } radios[] = {{control::linearRadio, style::linear},
                {control::realImaginaryRadio, style::realImaginary},
                {control::nyquistRadio, style::nyquist},
                {control::stabilizationRadio, style::stabilization},
                {control::logRadio, style::log}};
  for (const auto& r : radios) {
    radio(r.id)->click();
    EXPECT_EQ(panel.displayStyle, r.style) << r.id;
  }
  EXPECT_EQ(view.selection().displayStyle, style::log);
}

TEST_F(ComparePanelTest, CaptionsFollowTheLanguage) {
  start(2, "4", 1);
  EXPECT_EQ(qobject_cast<QLabel*>(panel.control(control::pointLabel))->text(),
            QStringLiteral("Meas. Point"));
  EXPECT_EQ(radio(control::realImaginaryRadio)->text(), QStringLiteral("Real and imaginary"));
  EXPECT_EQ(radio(control::nyquistRadio)->text(), QStringLiteral("Nyquist"));
  CCMPPara chinese;
  HostContext host;
  host.englishUi = 0;
  chinese.initialUpdate(host);
  EXPECT_EQ(qobject_cast<QLabel*>(chinese.control(control::pointLabel))->text(),
            QStringLiteral("测点号"));
  EXPECT_EQ(qobject_cast<QRadioButton*>(chinese.control(control::stabilizationRadio))->text(),
            QStringLiteral("稳定图"));
}

}  // namespace
}  // namespace zor
