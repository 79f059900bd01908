// What happens to the windows that the application follows: the window manager moved or
// resized one, or one gained or lost the focus. One handler per process, like the close
// requests; whether the person or the program caused it is the handler's to tell.
#pragma once

#include <functional>
#include <string_view>

namespace quorvil::shell {

enum class WindowEvent { Moved, Resized, FocusGained, FocusLost };

using WindowEventHandler = std::function<void(std::string_view label, WindowEvent event)>;

// Replaces the handler; with an empty one the events go unreported.
void set_window_event_handler(WindowEventHandler handler);

// Called by the shell, on the main thread.
void notify_window_event(std::string_view label, WindowEvent event);

}  // namespace quorvil::shell
