// The pointer over the windows' web views, reported whether or not the window has the focus:
// each entry, motion and exit goes to one handler per process, like the close requests; each
// press and release of the first button to another.
#pragma once

#include <functional>
#include <string_view>

#include "shell/shell.h"

namespace quorvil::shell {

using PointerHandler = std::function<void(std::string_view label, const ViewPointer& pointer)>;

// Replaces the handler; with an empty one the pointer goes unreported.
void set_pointer_handler(PointerHandler handler);

// Called by the shell, on the main thread, when the pointer enters, moves over or leaves the
// web view of the window `label`.
void notify_pointer(std::string_view label, const ViewPointer& pointer);

using ButtonHandler = std::function<void(std::string_view label, const ButtonReport& report)>;

// Replaces the handler; with an empty one the presses go unreported.
void set_button_handler(ButtonHandler handler);

// Called by the shell, on the main thread, when the first button is pressed or released on the
// web view of the window `label`, before the page has the event.
void notify_button(std::string_view label, const ButtonReport& report);

using ReleaseHandler = std::function<void()>;

// Replaces the handler; with an empty one the releases go unreported.
void set_release_handler(ReleaseHandler handler);

// Called by the shell, on the main thread, when a button of the pointer is released anywhere on
// the screen, whoever holds the pointer's grab (the window manager's, while it moves a window).
void notify_button_release();

}  // namespace quorvil::shell
