// `relay_console_log`: the widget and chat pages send every console line here; it goes on
// to every window as "console:log" (the developer window shows them), and the progress
// markers of the sign-in page and the widget become debug records of their own log target.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"
#include "host/app_handle.h"

namespace quorvil::commands {

inline constexpr std::string_view kDiagnosticsTarget = "quorvil_diagnostics";

struct ProgressMarker {
  std::string_view message;  // "desktop-login-ui progress" or "desktop-widget-ui progress"
  std::string_view phase;
};

// The marker an entry carries, if any: `source` "chatbot" with exactly one argument
// "[desktop-login-ui] <phase>", or `source` "main" with "[desktop-widget-ui] <phase>".
std::optional<ProgressMarker> progress_marker(const core::Json& entry);

// `get_diagnostics_enabled`: whether a debug record of the diagnostics target is kept.
bool get_diagnostics_enabled();

// The command's body; answers nothing (null).
void relay_console_log(const host::AppHandle& app, const core::Json& entry);

}  // namespace quorvil::commands
