// The web contexts of the GTK shell: one that keeps its data in the application's folders
// and, made when first needed, one that keeps nothing (incognito windows). Both serve the
// application's pages from the asset table under the "app" scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace quorvil::shell {

class WebContexts {
 public:
  explicit WebContexts(const ShellSetup& setup);
  ~WebContexts();
  WebContexts(const WebContexts&) = delete;
  WebContexts& operator=(const WebContexts&) = delete;

  WebKitWebContext* context(bool incognito);

 private:
  WebKitWebContext* make(bool incognito);

  const ShellSetup& m_setup;
  WebKitWebContext* m_persistent = nullptr;
  WebKitWebContext* m_ephemeral = nullptr;
};

}  // namespace quorvil::shell
