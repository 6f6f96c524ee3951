#include "host/menu_builder.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>

namespace zor {
namespace {

// The actions' and menus' handlers keep copies of trigger and aboutToShow: they outlive the
// builder.
struct Builder {
  QHash<int, QAction*>& actions;
  std::function<void(int)> trigger;
  std::function<void()> aboutToShow;

  QAction* commandAction(QAction* action, const MenuEntry& entry) {
    const QString text = QString::fromStdString(entry.text);
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) action->setShortcut(QKeySequence(text.mid(tab + 1)));
    action->setData(entry.command);
    const int command = entry.command;
    QObject::connect(action, &QAction::triggered, action,
                     [run = trigger, command] { run(command); });
    actions.insert(command, action);
    return action;
  }

  // Menu is QMenuBar or QMenu: both add menus, actions and separators alike.
  template <typename Menu>
  void fill(Menu& menu, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      if (entry.isSeparator()) {
        menu.addSeparator();
      } else if (entry.isPopup()) {
        QMenu* popup = menu.addMenu(QString::fromStdString(entry.text));
        QObject::connect(popup, &QMenu::aboutToShow, popup, aboutToShow);
        fill(*popup, entry.items);
      } else {
        commandAction(menu.addAction(QString::fromStdString(entry.text)), entry);
      }
    }
  }
};

// The menu bar's entries with less room around their texts: the host's fourteen menus fit
// a screen 1024 pixels wide.
class CompactMenuBarStyle : public QProxyStyle {
 public:
  static constexpr int itemPadding = 4;  // on either side of an entry's text

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_MenuBarItem) return {size.width() + 2 * itemPadding, size.height() + 6};
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_MenuBarItemSpacing) return 0;
    if (metric == PM_MenuBarHMargin) return 2;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

void buildMenuBar(QMenuBar& bar, const std::vector<MenuEntry>& entries,
                  QHash<int, QAction*>& actions, const std::function<void(int)>& trigger,
                  const std::function<void()>& aboutToShow) {
  // The style goes with the bar; the bar's popups keep the application's.
  auto* compact = new CompactMenuBarStyle;
  compact->setParent(&bar);
  bar.setStyle(compact);
  Builder builder{actions, trigger, aboutToShow};
  builder.fill(bar, entries);
}

}  // namespace zor
