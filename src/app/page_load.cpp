#include "app/page_load.h"

#include "core/log.h"

namespace quorvil::app {

void on_window_page_load(std::string_view webview_label, std::string_view, shell::PageLoadEvent event) {
  core::log::debug("quorvil_diagnostics", "desktop-window page_load",
                   {{"window", webview_label}, {"event", event == shell::PageLoadEvent::Started ? "Started" : "Finished"}});
}

}  // namespace quorvil::app
