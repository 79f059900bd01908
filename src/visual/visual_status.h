// What the screen context tells the front end: a status text for a meeting (also logged and
// kept in the meeting's diagnostics), and that a meeting's saved screenshots changed.
#pragma once

#include <string_view>

#include "host/app_handle.h"

namespace quorvil::visual {

inline constexpr std::string_view kVisualContextStatusEvent = "visual-context:status";
inline constexpr std::string_view kVisualContextUpdatedEvent = "visual-context:updated";

// Logs "Screen-context status", appends "status" to the meeting's diagnostics when its folder
// resolves, and sends {"sessionId", "message"} to every window.
void publish_visual_context_status(const host::AppHandle& app, std::string_view session_id, std::string_view message);

// Sends the session id to every window after a decision saved at least one reference.
void emit_visual_context_updated(const host::AppHandle& app, std::string_view session_id);

}  // namespace quorvil::visual
