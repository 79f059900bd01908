#include "app/page_load.h"
#include "app/malloc_arenas.h"

#include "core/log.h"
#include "host/check_seam.h"

namespace quorvil::app {

void on_window_page_load(host::AppHandle app, std::string_view webview_label, std::string_view url,
                         shell::PageLoadEvent event) {
  core::log::debug("quorvil_diagnostics", "desktop-window page_load",
                   {{"window", webview_label}, {"event", event == shell::PageLoadEvent::Started ? "Started" : "Finished"}});
  if (event != shell::PageLoadEvent::Finished) return;
  return_free_heap();
  // A loaded page may be watched, and what it shows driven.
  host::check_seam().observe_page_loaded(app, webview_label, url);
}

}  // namespace quorvil::app
