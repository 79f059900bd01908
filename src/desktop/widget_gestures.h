// Dragging the widget from the very point that was pressed: the mouse monitor keeps the press
// that landed on the widget, `start_widget_drag` moves the widget so that this point lies under
// the pointer again and hands the press to the window manager's move, and answers once the
// button is released; `widget_pointer_pressed` tells whether the button is still held.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "shell/shell.h"

namespace quorvil::desktop {

// Incremented on every press and release of the first button and at exit.
std::atomic<std::uint64_t>& widget_gesture_generation();

// Main thread only: the window the latest press landed on; none after a release and at exit.
std::optional<std::string> widget_mouse_down_window();

// The widget's new origin f + (m − s): the window's origin f, the pressed point s and the
// pointer m on the screen, so that the pressed point lies under the pointer again.
core::Result<shell::Point> widget_drag_origin(shell::Point frame, shell::Point pressed, shell::Point pointer);

// Main thread only: from now on the shell's button reports go to the monitor; a second call
// installs nothing new.
core::Status install_widget_mouse_monitor(const host::AppHandle& app);
// The monitor's handler (main thread).
void observe_widget_button(const host::AppHandle& app, std::string_view label, const shell::ButtonReport& report);
// The exit step: the hover views go, any gesture ends and the monitor is removed.
void end_widget_gestures(const host::AppHandle& app);

core::Task<core::Result<bool>> widget_pointer_pressed(host::CallingWindow window, host::AppHandle app);
core::Task<core::Status> start_widget_drag(host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::desktop
