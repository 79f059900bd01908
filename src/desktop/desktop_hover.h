// Hover over the widget and the chat without the focus: the shell's pointer reports become
// the event "desktop-hover" ({"entered": bool}) to the window under the pointer, one for each
// crossing of the widget's strip or of the chat. `desktop_hover_ready` sends the state at once.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "shell/shell.h"

namespace quorvil::desktop {

inline constexpr const char* kDesktopHoverEvent = "desktop-hover";

// The columns of a window's view, in logical pixels, where the pointer counts as hovering:
// the whole chat; on the widget a strip from 8 pixels off its left edge, at most 64 wide.
struct HoverStrip {
  double left = 0;
  double right = 0;
};
core::Result<HoverStrip> hover_strip(std::string_view label, shell::Size view);
bool pointer_in_strip(const HoverStrip& strip, const shell::ViewPointer& pointer);

// Main thread only: tracks the pointer over the window from now on; a second call changes nothing.
core::Status install_hover_view(const host::AppHandle& app, std::string_view label);
// The shell's report of the pointer over a window's view (main thread): a crossing of the
// strip of a tracked window is sent to it; a window without tracking is left alone.
void track_pointer(const host::AppHandle& app, std::string_view label, const shell::ViewPointer& pointer);
// Main thread only: wires the shell's pointer reports to `track_pointer`, then tracks "main"
// and "chatbot", stopping at the first failure.
core::Status install_desktop_hover(const host::AppHandle& app);

// Main thread only: the pointer reports go unheard and no window is tracked any more.
void remove_desktop_hover();

core::Task<core::Status> desktop_hover_ready(host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::desktop
