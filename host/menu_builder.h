#pragma once
// Turns a menu resource into a menu bar: popups become menus, commands become actions that
// carry their command number (QAction::data) and the accelerator their text shows.

#include <QHash>
#include <functional>
#include <vector>

#include "window/menu_resources.h"

class QAction;
class QMenu;
class QMenuBar;

namespace zor {

// Fills bar with entries. Every command action is entered in actions under its number and
// runs trigger(command) when chosen; every menu calls aboutToShow before it opens.
void buildMenuBar(QMenuBar& bar, const std::vector<MenuEntry>& entries,
                  QHash<int, QAction*>& actions, const std::function<void(int)>& trigger,
                  const std::function<void()>& aboutToShow);

}  // namespace zor
