#include "shell/cautpara.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <initializer_list>

#include "views/czorview.h"

namespace zor {
namespace {

// The mode-list columns hold a header and 25 modes of "% 3d % 8.3f % 8.3f" each; they scroll
// together, and the list shows at least a few modes and asks for room for a dozen.
constexpr int modeListColumns = 26;
constexpr int modeListLeastLines = 6;
constexpr int modeListWantedLines = 13;
constexpr int progressLines = 3;
constexpr int formMargin = 6;
constexpr int formSpacing = 5;

// The controls whose command starts a stage.
const int stageControls[] = {control::autoAnalysisButton, control::optimizationButton,
                             control::parametersButton, control::classicalRadio, control::omaRadio};

bool startsStage(int controlId) {
  for (int id : stageControls)
    if (id == controlId) return true;
  return false;
}

struct Caption {
  int controlId;
  const char* english;
};

// The captions that change with the language; the others read the same in both.
const Caption englishCaptions[] = {
    {control::autoAnalysisButton, "Auto analysis"},
    {control::optimizationButton, "Optimization"},
    {control::classicalRadio, "Classical"},
    {control::parametersButton, "Set parameters"},
    {control::stopButton, "STOP"},
    {control::permitInteraction, "Permit interaction"},
    {control::fittingErrorFBox, "Fitting coefficient(f)"},
    {control::fittingErrorTBox, "Fitting coefficient(t)"},
};

// The label keeps room for the largest of samples from the start: the pane is sized to the
// form when the window opens, and the Chinese texts need taller lines than the captions.
void reserveRoom(QLabel* label, std::initializer_list<const char*> samples, bool width) {
  const QString caption = label->text();
  QSize room = label->minimumSize();
  for (const char* sample : samples) {
    label->setText(QString::fromUtf8(sample));
    room = room.expandedTo(label->sizeHint());
  }
  label->setText(caption);
  if (width) label->setMinimumWidth(room.width());
  label->setMinimumHeight(room.height());
}

void makeSunken(QLabel* label) {
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setTextFormat(Qt::PlainText);
}

// The progress text wraps its lines within a height of its own: it does not make the form's
// height depend on its width, which would keep the form at its full height in the pane.
class WrappedText : public QLabel {
 public:
  WrappedText() { setWordWrap(true); }
  bool hasHeightForWidth() const override { return false; }
};

// The scroll area of the mode list: as wide as its two columns and its scroll bar, at least
// modeListLeastLines high, asking for modeListWantedLines.
class ModeListArea : public QScrollArea {
 public:
  ModeListArea(QWidget* columns, int lineSpacing) : lineSpacing_(lineSpacing) {
    setObjectName(QStringLiteral("modeList"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setWidget(columns);
  }
  QSize minimumSizeHint() const override { return {columnsWidth(), height(modeListLeastLines)}; }
  QSize sizeHint() const override { return {columnsWidth(), height(modeListWantedLines)}; }

 private:
  int columnsWidth() const {
    return widget()->minimumSizeHint().width() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  }
  int height(int lines) const { return lineSpacing_ * lines + 8; }
  int lineSpacing_;
};

}  // namespace

CAUTPARA::CAUTPARA(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("CAUTPARA"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  form_ = buildForm();
  setWidget(form_);
}

QAbstractButton* CAUTPARA::addButton(QAbstractButton* button, int controlId, const char* caption) {
  button->setObjectName(QString::number(controlId));
  button->setText(QString::fromUtf8(caption));
  controls_.insert(controlId, button);
  return button;
}

QLabel* CAUTPARA::addStatic(int controlId, const char* caption, bool sunken, QLabel* label) {
  if (label == nullptr) label = new QLabel;
  label->setText(QString::fromUtf8(caption));
  label->setObjectName(QString::number(controlId));
  if (sunken) makeSunken(label);
  controls_.insert(controlId, label);
  return label;
}

QWidget* CAUTPARA::buildModeList() {
  auto* columns = new QWidget;
  auto* layout = new QHBoxLayout(columns);
  layout->setContentsMargins(0, 0, 0, 0);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFontMetrics metrics(fixed);
  for (int id : {control::modeListFirst, control::modeListSecond}) {
    QLabel* list = addStatic(id, " ", true);
    list->setFont(fixed);
    list->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * modeListColumns + 10);
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(list);
  }
  return new ModeListArea(columns, metrics.lineSpacing());
}

QWidget* CAUTPARA::buildForm() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("7013"));
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(formMargin, formMargin, formMargin, formMargin);
  layout->setSpacing(formSpacing);

  auto* commands = new QGridLayout;
  commands->addWidget(addButton(new QPushButton, control::autoAnalysisButton, "自动分析"), 0, 0);
  commands->addWidget(addButton(new QPushButton, control::optimizationButton, "优化分析"), 0, 1);
  commands->addWidget(addButton(new QPushButton, control::parametersButton, "分析参数"), 1, 0);
  commands->addWidget(addButton(new QPushButton, control::stopButton, "停止"), 1, 1);
  layout->addLayout(commands);

  auto* way = new QHBoxLayout;
  wayGroup_ = new QButtonGroup(this);
  auto* classical = addButton(new QRadioButton, control::classicalRadio, "经典");
  auto* oma = addButton(new QRadioButton, control::omaRadio, "OMA");
  wayGroup_->addButton(classical, 0);
  wayGroup_->addButton(oma, 1);
  classical->setChecked(true);
  way->addWidget(classical);
  way->addWidget(oma);
  QLabel* mimo = addStatic(control::mimoLabel, "MIMO", false);
  mimo->hide();
  way->addWidget(mimo);
  way->addStretch();
  way->addWidget(addButton(new QCheckBox, control::permitInteraction, "允许交互"));
  layout->addLayout(way);

  QLabel* progress = addStatic(control::progressText, "", true, new WrappedText);
  progress->setWordWrap(true);
  progress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  progress->setMinimumHeight(progress->fontMetrics().lineSpacing() * progressLines + 6);
  reserveRoom(progress, {"第　1 次优化\n完成50.00%\n优化结束!"}, false);
  layout->addWidget(progress);

  auto* errors = new QHBoxLayout;
  const struct {
    int box, initial, current;
    const char* caption;
  } errorGroups[] = {
      {control::fittingErrorFBox, control::initialErrorF, control::currentErrorF, "频域吻合误差"},
      {control::fittingErrorTBox, control::initialErrorT, control::currentErrorT, "时域吻合误差"},
  };
  for (const auto& group : errorGroups) {
    auto* box = new QGroupBox(QString::fromUtf8(group.caption));
    box->setObjectName(QString::number(group.box));
    controls_.insert(group.box, box);
    auto* values = new QVBoxLayout(box);
    values->setContentsMargins(formMargin, formSpacing, formMargin, formMargin);
    values->setSpacing(formSpacing);
    QLabel* initial = addStatic(group.initial, "0", true);
    QLabel* current = addStatic(group.current, "1", true);
    for (QLabel* value : {initial, current}) {
      value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      reserveRoom(value,
                  {"Initial error:1000.0000% ", "Current error:1000.0000% ", "初始误差:1000.0000% ",
                   "当前误差:1000.0000% "},
                  true);
      values->addWidget(value);
    }
    errors->addWidget(box);
  }
  layout->addLayout(errors);

  layout->addWidget(buildModeList(), 1);

  connectCommand(control::autoAnalysisButton, &CAUTPARA::autoAnalysisClicked);
  connectCommand(control::optimizationButton, &CAUTPARA::optimizationClicked);
  connectCommand(control::parametersButton, &CAUTPARA::setParametersClicked);
  connectCommand(control::stopButton, &CAUTPARA::stopClicked);
  connectCommand(control::classicalRadio, &CAUTPARA::classicalClicked);
  connectCommand(control::omaRadio, &CAUTPARA::omaClicked);
  connect(static_cast<QAbstractButton*>(controls_.value(control::permitInteraction)),
          &QAbstractButton::clicked, this,
          [this] { emit permitInteractionClicked(permitValue()); });
  return form;
}

void CAUTPARA::connectCommand(int controlId, void (CAUTPARA::*signal)()) {
  auto* button = static_cast<QAbstractButton*>(controls_.value(controlId));
  connect(button, &QAbstractButton::clicked, this, [this, signal] { emit(this->*signal)(); });
}

void CAUTPARA::initialUpdate(int englishUi) {
  if (englishUi == 0) return;
  for (const Caption& caption : englishCaptions)
    setControlText(caption.controlId, QString::fromUtf8(caption.english));
}

QWidget* CAUTPARA::control(int controlId) const { return controls_.value(controlId); }

QSize CAUTPARA::formSize() const { return form_->sizeHint(); }

int CAUTPARA::verticalScrollBarWidth() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

void CAUTPARA::setControlText(int controlId, const QString& text) {
  QWidget* widget = control(controlId);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(text);
  }
}

QString CAUTPARA::controlText(int controlId) const {
  QWidget* widget = control(controlId);
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
  return {};
}

void CAUTPARA::enableControl(int controlId, bool enabled) {
  if (enabled) {
    disabledControls_.remove(controlId);
  } else {
    disabledControls_.insert(controlId);
  }
  applyEnabled(controlId);
}

void CAUTPARA::applyEnabled(int controlId) {
  QWidget* widget = control(controlId);
  if (widget == nullptr) return;
  const bool heldByStage = stageRunning_ && startsStage(controlId);
  widget->setEnabled(!disabledControls_.contains(controlId) && !heldByStage);
}

void CAUTPARA::showControl(int controlId, bool visible) {
  if (QWidget* widget = control(controlId)) widget->setVisible(visible);
}

void CAUTPARA::setControlValue(int controlId, int value) {
  if (controlId == control::classicalRadio || controlId == control::omaRadio) {
    if (QAbstractButton* button = wayGroup_->button(value != 0 ? 1 : 0)) button->setChecked(true);
  } else if (auto* box = qobject_cast<QAbstractButton*>(control(controlId))) {
    box->setChecked(value != 0);
  }
}

void CAUTPARA::setControlFocus(int controlId) {
  if (QWidget* widget = control(controlId)) widget->setFocus();
}

int CAUTPARA::wayValue() const { return wayGroup_->checkedId() == 1 ? 1 : 0; }

int CAUTPARA::permitValue() const {
  auto* box = static_cast<QAbstractButton*>(controls_.value(control::permitInteraction));
  return box->isChecked() ? 1 : 0;
}

void CAUTPARA::setStageRunning(bool running) {
  stageRunning_ = running;
  for (int id : stageControls) applyEnabled(id);
}

}  // namespace zor
