// What the desktop does when the window manager moves, resizes or focuses its windows: the
// widget follows the chat the person drags, the chat is placed again once the drag has settled
// and the widget resized, the always-on-top widget is put back on top when either window
// takes the focus, a focused utility window stays above the others, and the offers on screen
// (the meeting and calendar reminders) are put back above whichever window took the focus.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "core/runtime.h"
#include "desktop/chat_window_state.h"
#include "host/app_handle.h"
#include "shell/window_events.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

// The chat stands `offset` away from where it belongs beside the widget: the widget's new place
// when the chat moved 3 physical pixels or more on either axis, else none.
std::optional<shell::PixelPoint> followed_widget_position(shell::PixelPoint widget, shell::PixelPoint chat,
                                                          shell::PixelPoint expected_chat);

// Waits until no move of the chat came during one 200 ms period, then ends the drag and runs
// `synchronise` once. `sleep` is the clock (the run time's own outside tests).
using SettleSleep = std::function<core::Task<void>(std::chrono::milliseconds)>;
core::Task<void> settle_chat_drag(ChatbotDragState& drag, SettleSleep sleep, std::function<void()> synchronise);

// The shell's window events (main thread).
void handle_window_event(const host::AppHandle& app, std::string_view label, shell::WindowEvent event);

}  // namespace quorvil::desktop
