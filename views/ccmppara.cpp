/*
 * Builds the form once, files its controls in a hash by id, and turns the user's input into
 * redraws of the compare view. A style click stores the style and asks for a redraw; a list change
 * only asks for one, because the view fetches the selections itself when it paints. A spin button
 * takes the longer way: stepList moves the list, and the list's own signal then causes the redraw.
 * The frame has to set compareView before initialUpdate runs, since that call publishes the
 * pointer for others.
 */
#include "views/ccmppara.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/host_context.h"
#include "views/ccmpview.h"
#include "views/compare_plot.h"

namespace zor {
namespace {

struct Caption {
  int controlId;
  const char* english;
};

// The captions of the template that change with the language.
const Caption englishCaptions[] = {
    {control::pointLabel, "Meas. Point"},
    {control::inputLabel, "MIMO group"},
    {control::styleGroup, "Display style"},
    {control::linearRadio, "Linear"},
    {control::logRadio, "Log"},
    {control::realImaginaryRadio, "Real and imaginary"},
    {control::stabilizationRadio, "Stabilization"},
};

// Entry i holds the number i + 1, so an index is a zero-based point or input number. A count of 0
// or less leaves the list empty with index −1.
void fillNumbers(QComboBox* list, int count) {
  list->clear();
  for (int i = 1; i <= count; ++i) list->addItem(QString::number(i));
  if (count > 0) list->setCurrentIndex(0);
}

}  // namespace

UpDownButtons::UpDownButtons(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    // A held button emits clicked repeatedly, so holding it walks through the list.
    button->setAutoRepeat(true);
    button->setFixedSize(18, 11);
    layout->addWidget(button);
  }
  connect(up_, &QToolButton::clicked, this, [this] { emit changeRequested(-1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit changeRequested(1); });
}

CCMPPara::CCMPPara(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("CCMPPara"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The form is built without a parent; setWidget hands its ownership to the scroll area.
  form_ = buildForm();
  setWidget(form_);
}

QWidget* CCMPPara::buildForm() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("101"));
  auto* layout = new QVBoxLayout(form);
  // Gives a control its object name and its entry in controls_; control() and the loops that show,
  // hide or retitle controls find it through that entry.
  auto named = [this](QWidget* widget, int controlId) {
    widget->setObjectName(QString::number(controlId));
    controls_.insert(controlId, widget);
    return widget;
  };

  auto* lists = new QGridLayout;
  pointList_ = new QComboBox;
  inputList_ = new QComboBox;
  auto* pointSpin = new UpDownButtons;
  auto* inputSpin = new UpDownButtons;
  lists->addWidget(named(new QLabel(QStringLiteral("测点号")), control::pointLabel), 0, 0);
  lists->addWidget(named(pointList_, control::pointList), 0, 1);
  lists->addWidget(named(pointSpin, control::pointSpin), 0, 2);
  lists->addWidget(named(new QLabel(QStringLiteral("MIMO组号")), control::inputLabel), 1, 0);
  lists->addWidget(named(inputList_, control::inputList), 1, 1);
  lists->addWidget(named(inputSpin, control::inputSpin), 1, 2);
  lists->setColumnStretch(1, 1);
  layout->addLayout(lists);
  // The row starts hidden, as for a single input; initialUpdate decides anew from the host's input
  // count.
  for (int id : {control::inputLabel, control::inputList, control::inputSpin})
    controls_.value(id)->hide();

  auto* group = new QGroupBox(QStringLiteral("显示方式"));
  named(group, control::styleGroup);
  auto* radios = new QGridLayout(group);
  styles_ = new QButtonGroup(this);
  // The style value becomes the button's id in the group, so idClicked delivers the style itself
  // to chooseStyle.
  const struct {
    int controlId, style, row, column;
    const char* caption;
  } styleRadios[] = {{control::linearRadio, style::linear, 0, 0, "线性"},
                     {control::logRadio, style::log, 1, 0, "对数"},
                     {control::realImaginaryRadio, style::realImaginary, 0, 1, "实部和虚部"},
                     {control::nyquistRadio, style::nyquist, 1, 1, "Nyquist"},
                     {control::stabilizationRadio, style::stabilization, 2, 0, "稳定图"}};
  for (const auto& radio : styleRadios) {
    auto* button = new QRadioButton(QString::fromUtf8(radio.caption));
    named(button, radio.controlId);
    styles_->addButton(button, radio.style);
    radios->addWidget(button, radio.row, radio.column);
  }
  layout->addWidget(group);
  layout->addStretch();

  // idClicked answers to clicks, not to setChecked, so code that checks a button must store the
  // style as well.
  connect(styles_, &QButtonGroup::idClicked, this, &CCMPPara::chooseStyle);
  connect(pointList_, &QComboBox::currentIndexChanged, this, [this] { redrawCompareView(); });
  connect(inputList_, &QComboBox::currentIndexChanged, this, [this] { redrawCompareView(); });
  connect(pointSpin, &UpDownButtons::changeRequested, this,
          [this](int change) { stepList(pointList_, change); });
  connect(inputSpin, &UpDownButtons::changeRequested, this,
          [this](int change) { stepList(inputList_, change); });
  return form;
}

// The signals are already connected, so refilling the lists requests redraws. With one input the
// input list is not filled, and shownCurveOf takes input 1 whatever its selection.
void CCMPPara::initialUpdate(const HostContext& host) {
  currentCompareView = compareView;
  const bool severalInputs = host.inputCount > 1;
  for (int id : {control::inputLabel, control::inputList, control::inputSpin})
    controls_.value(id)->setVisible(severalInputs);
  if (severalInputs) fillNumbers(inputList_, host.inputCount);
  // Text without a leading number gives 0, hence an empty list and a point selection of −1.
  fillNumbers(pointList_, std::atoi(host.pointCountText.c_str()));
  displayStyle = style::log;
  // The view otherwise copies the style while drawing, and its mouse handling reads that copy.
  if (compareView != nullptr) compareView->displayStyle = style::log;
  styles_->button(style::log)->setChecked(true);
  if (host.englishUi == 0) return;
  // The form is built with Chinese captions; "Nyquist" reads the same in both languages and needs
  // no entry.
  for (const Caption& caption : englishCaptions) {
    QWidget* widget = controls_.value(caption.controlId);
    if (auto* label = qobject_cast<QLabel*>(widget))
      label->setText(QString::fromUtf8(caption.english));
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      button->setText(QString::fromUtf8(caption.english));
    if (auto* box = qobject_cast<QGroupBox*>(widget))
      box->setTitle(QString::fromUtf8(caption.english));
  }
}

// Null for an id that the form does not have.
QWidget* CCMPPara::control(int controlId) const { return controls_.value(controlId); }

QSize CCMPPara::formSize() const { return form_->sizeHint(); }

int CCMPPara::pointSelection() const { return pointList_->currentIndex(); }

int CCMPPara::inputSelection() const { return inputList_->currentIndex(); }

// Only the sign of the change counts. With five entries and index 2, −1 selects index 3 and +1
// selects index 1; at index 4, −1 does nothing. An empty list has selected = last = −1, so neither
// branch runs.
void CCMPPara::stepList(QComboBox* list, int change) {
  const int selected = list->currentIndex();
  const int last = list->count() - 1;
  if (change < 0 && selected < last) {
    list->setCurrentIndex(selected + 1);
  } else if (change >= 0 && selected > 0) {
    list->setCurrentIndex(selected - 1);
  }
}

void CCMPPara::chooseStyle(int style) {
  displayStyle = style;
  redrawCompareView();
}

// The panel's own view goes before the published one. update() merely schedules a paint, so
// several changes in a row can end in a single draw.
void CCMPPara::redrawCompareView() const {
  if (CCMPView* view = compareView != nullptr ? compareView : currentCompareView) view->update();
}

}  // namespace zor
