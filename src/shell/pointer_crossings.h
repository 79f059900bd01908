// The pointer over the windows' web views, reported whether or not the window has the focus:
// each entry, motion and exit goes to one handler per process, like the close requests.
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

}  // namespace quorvil::shell
