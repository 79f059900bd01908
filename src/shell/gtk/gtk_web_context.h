// The web contexts of the GTK shell: one that keeps its data in the application's folders
// and, made when first needed, one that keeps nothing (incognito windows). Both serve the
// application's pages from the asset table under the "app" scheme, and the private schemes of
// the set-up from their answers, told the label of the window that asks.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/shell.h"

namespace quorvil::shell {

class WebContexts {
 public:
  // `label_of` names the window of a web view (empty for none).
  using LabelOf = std::function<std::string(WebKitWebView*)>;
  WebContexts(const ShellSetup& setup, LabelOf label_of);
  ~WebContexts();
  WebContexts(const WebContexts&) = delete;
  WebContexts& operator=(const WebContexts&) = delete;

  WebKitWebContext* context(bool incognito);

 private:
  WebKitWebContext* make(bool incognito);

  const ShellSetup& m_setup;
  LabelOf m_label_of;
  WebKitWebContext* m_persistent = nullptr;
  WebKitWebContext* m_ephemeral = nullptr;
};

}  // namespace quorvil::shell
