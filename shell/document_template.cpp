#include "shell/document_template.h"

#include <QMdiArea>

#include "shell/cmodaldoc.h"
#include "shell/czorfrm.h"

namespace zor {

DocumentTemplate::DocumentTemplate(ModuleHost& host, int resource)
    : host_(host), menuResource_(resource), menu_(menuResource(resource)) {}

QMdiSubWindow* DocumentTemplate::openDocumentFile() {
  QMdiArea* area = host_.mainFrame().clientArea();
  if (area == nullptr) return nullptr;
  auto* document = new CModalDoc;
  if (!document->onNewDocument()) {
    delete document;
    return nullptr;
  }
  auto* frame = new CZORFRM(host_, *this, document);
  area->addSubWindow(frame);
  frame->initialUpdateFrame();
  return frame;
}

void registerModuleTemplate(ModuleHost& host) {
  HostContext& context = host.hostContext();
  auto* moduleTemplate = new DocumentTemplate(host, menuResourceFor(context.englishUi));
  context.moduleTemplate = moduleTemplate;
  host.addDocumentTemplate(moduleTemplate);
}

}  // namespace zor
