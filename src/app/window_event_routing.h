// The one handler of the shell's window events: a completed file drop goes to the native import
// check's observation only (the page has had the drop from the shell); every other event to the
// desktop's handling of moves, resizes and focus.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/app_handle.h"
#include "shell/window_events.h"

namespace quorvil::app {

// Main thread.
void route_window_event(const host::AppHandle& app, std::string_view label, shell::WindowEvent event,
                        std::span<const std::string> dropped);

}  // namespace quorvil::app
