#pragma once
// What the host and the module know of each other. The host loads the module with QLibrary
// and calls its C entry InitZORDLL(), which takes no arguments: the module finds the host
// through the application object, on which the host has published its ModuleHost. The
// module registers a ModuleTemplate; the host opens the module's window through it and
// routes menu commands to the window through ModuleFrame. Everything here is an interface
// (or inline), so neither side links the other.

#include <QCoreApplication>
#include <QIcon>
#include <QObject>
#include <QVariant>
#include <cstdint>
#include <vector>

#include "core/host_context.h"
#include "platform/profile.h"
#include "window/menu_resources.h"

class QMdiArea;
class QMdiSubWindow;

namespace zor {

// The two messages the module's frame sends to the host's main frame (WM_USER + 10, + 11).
inline constexpr unsigned frameActivatedMessage = 1034;  // after it filled the client area
inline constexpr unsigned frameClosingMessage = 1035;    // before it closes

// The host's icons that the module's views draw: the host's own beside the plots, and the
// one of the compare view's printed pages and pictures.
inline constexpr int hostIconResource = 996;
inline constexpr int compareIconResource = 135;

// The host's multiple-document main frame as the module's frame sees it.
class MainFrame {
 public:
  virtual ~MainFrame() = default;
  // The client window in which the module's frames live.
  virtual QMdiArea* clientArea() = 0;
  // Lays out the frame's bars and client window again (a frame was created).
  virtual void recalcLayout() = 0;
  // Delivers a message synchronously; the result is not used.
  virtual void sendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

// A window of the module inside the host: the menu the host shows while it is active, and
// the commands of that menu that the window handles itself.
class ModuleFrame {
 public:
  virtual ~ModuleFrame() = default;
  virtual int frameMenuResource() const = 0;  // 137 or 974
  virtual const std::vector<MenuEntry>& frameMenu() const = 0;
  virtual bool handlesCommand(int commandId) const = 0;
  virtual void runCommand(int commandId) = 0;
};

// What the host publishes on its application object for the module.
class ModuleHost {
 public:
  virtual ~ModuleHost() = default;
  virtual HostContext& hostContext() = 0;
  virtual Profile& profile() = 0;
  virtual MainFrame& mainFrame() = 0;
  // Adds a template to the host's list; the host owns it from then on.
  virtual void addDocumentTemplate(ModuleTemplate* moduleTemplate) = 0;
  // The host's icon resource of that number; a null icon when the host has none.
  virtual QIcon iconResource(int resource) const {
    static_cast<void>(resource);
    return {};
  }
};

}  // namespace zor

Q_DECLARE_INTERFACE(zor::ModuleFrame, "zor.ModuleFrame/1")
Q_DECLARE_INTERFACE(zor::ModuleHost, "zor.ModuleHost/1")

namespace zor {

// The module's document template: a menu resource and the means to open a
// document with its frame. Declared opaque in core/host_context.h.
class ModuleTemplate {
 public:
  virtual ~ModuleTemplate() = default;
  virtual int menuResourceId() const = 0;
  // Creates a document, its frame and panes inside the host's client area, shows and
  // activates the frame. nullptr when the window could not be created.
  virtual QMdiSubWindow* openDocumentFile() = 0;
};

inline constexpr const char* moduleHostProperty = "zorModuleHost";

// The host calls this once on its application object, before it loads the module.
inline void publishModuleHost(QObject* host) {
  QCoreApplication::instance()->setProperty(moduleHostProperty, QVariant::fromValue(host));
}

// The host of the running application, or nullptr outside a host.
inline ModuleHost* currentModuleHost() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return nullptr;
  return qobject_cast<ModuleHost*>(application->property(moduleHostProperty).value<QObject*>());
}

}  // namespace zor
