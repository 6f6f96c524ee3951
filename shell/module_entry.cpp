// The module's one export. The host loads the library and calls InitZORDLL() once; the
// module registers its document template with the host found on the application object.

#include <QtGlobal>

#include "shell/document_template.h"

extern "C" Q_DECL_EXPORT void InitZORDLL() {
  // Loaded by something that is no host: there is nothing to register with.
  zor::ModuleHost* host = zor::currentModuleHost();
  if (host == nullptr) return;
  zor::registerModuleTemplate(*host);
}
