// What happens to the windows that the application follows: the window manager moved or
// resized one, one gained or lost the focus, or a drop of files on one completed. One handler
// per process, like the close requests; whether the person or the program caused it is the
// handler's to tell.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quorvil::shell {

// StackingChanged: the window manager restacked the screen's top-level windows (any program's,
// reported with an empty label), as after each click into a window it raises.
enum class WindowEvent { Moved, Resized, FocusGained, FocusLost, FilesDropped, StackingChanged };

// `dropped` holds the local paths of a completed drop (FilesDropped); it is empty otherwise.
using WindowEventHandler =
    std::function<void(std::string_view label, WindowEvent event, std::span<const std::string> dropped)>;

// Replaces the handler; with an empty one the events go unreported.
void set_window_event_handler(WindowEventHandler handler);

// Called by the shell, on the main thread.
void notify_window_event(std::string_view label, WindowEvent event, std::span<const std::string> dropped = {});

}  // namespace quorvil::shell
