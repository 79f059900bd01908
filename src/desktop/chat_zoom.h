// The chat window's zoom: `toggle_chatbot_maximize` makes the chat fill the work area of its
// monitor and the next call puts back the exact frame it had; the widget steps aside while
// the chat is zoomed. The chat learns each change from "chatbot-maximized-changed".
#pragma once

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "shell/shell.h"

namespace quorvil::desktop {

inline constexpr const char* kChatMaximizedEvent = "chatbot-maximized-changed";

// Whether a frame and the work area it would fill can be used: every coordinate finite and
// below 10,000,000 in size, both with a positive width and height.
bool zoom_geometry_usable(const shell::Rect& frame, const shell::Rect& work_area);

core::Result<bool> get_chatbot_maximized(host::CallingWindow window, host::AppHandle app);
core::Task<core::Status> toggle_chatbot_maximize(host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::desktop
