#pragma once
// The module's document template: the menu resource chosen when the module registered
// (the language is fixed then), and the creation of a document with its frame and panes.

#include "window/module_host.h"

namespace zor {

class DocumentTemplate : public ModuleTemplate {
 public:
  DocumentTemplate(ModuleHost& host, int resource);

  int menuResourceId() const override { return menuResource_; }
  QMdiSubWindow* openDocumentFile() override;

  const std::vector<MenuEntry>& menu() const { return *menu_; }

 private:
  ModuleHost& host_;
  int menuResource_;
  const std::vector<MenuEntry>* menu_;
};

// The module's start: registers a template with the menu of the host's current language,
// stores it in the host context and adds it to the host's templates.
void registerModuleTemplate(ModuleHost& host);

}  // namespace zor
