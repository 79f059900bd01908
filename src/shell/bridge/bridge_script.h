// The script the shell places into each of the application's own pages before the page's
// scripts run: `window.__QUORVIL_IPC__` with invoke(name, args), listen(event, handler)
// and emit(event, payload), the per-run invoke key, and the link-click opener.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvil::shell {

// The name of the script message handler the page posts requests to.
inline constexpr std::string_view kBridgeHandlerName = "quorvilIpc";

std::string bridge_script(std::string_view invoke_key, std::string_view window_label, std::string_view webview_label);

// The script that answers one pending call (`id` is its callback or error id).
std::string bridge_reply_script(std::uint32_t id, std::string_view json);
// The script that hands an event to the page's listeners.
std::string bridge_event_script(std::string_view event, std::string_view payload_json);

}  // namespace quorvil::shell
