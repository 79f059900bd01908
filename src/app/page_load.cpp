#include "app/page_load.h"
#include "app/malloc_arenas.h"

#include "core/log.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/ui_driver_dispatch.h"
#include "shell/bridge/bridge.h"

namespace quorvil::app {
namespace {

// The application's own page: served under its scheme, or through http(s) on a local host.
bool is_local_application_page(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https" && scheme != shell::kPageScheme) return false;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::string_view host = authority.substr(0, authority.find(':'));
  return host == "localhost" || host == std::string(shell::kPageScheme) + ".localhost";
}

}  // namespace

void on_window_page_load(host::AppHandle app, std::string_view webview_label, std::string_view url,
                         shell::PageLoadEvent event) {
  core::log::debug("quorvil_diagnostics", "desktop-window page_load",
                   {{"window", webview_label}, {"event", event == shell::PageLoadEvent::Started ? "Started" : "Finished"}});
  if (event != shell::PageLoadEvent::Finished) return;
  return_free_heap();
  // The session-workflows check also drives the calendar window.
  const bool calendar = webview_label == "session-calendar" && sealed_case::is_workflow_check_active();
  // The settings-recovery check drives the settings and profile windows.
  const bool utility = (webview_label == "settings" || webview_label == "profile") && sealed_case::is_settings_check_active();
  if (webview_label != "chatbot" && !calendar && !utility) return;
  const bool checking = sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (webview_label == "chatbot") state.chat_page_url = url;
  });
  if (!checking) return;
  if (!is_local_application_page(url)) return;
  selfcheck::probe_and_dispatch_ui_driver(app, std::string(webview_label));
}

}  // namespace quorvil::app
