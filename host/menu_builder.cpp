#include "host/menu_builder.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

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

}  // namespace

void buildMenuBar(QMenuBar& bar, const std::vector<MenuEntry>& entries,
                  QHash<int, QAction*>& actions, const std::function<void(int)>& trigger,
                  const std::function<void()>& aboutToShow) {
  Builder builder{actions, trigger, aboutToShow};
  builder.fill(bar, entries);
}

}  // namespace zor
