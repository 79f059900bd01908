// The user's requests to close a window (the window manager's close button), for the
// application to act on: it answers whether the window closes as usual or stays. One
// handler per process, like the shell itself.
#pragma once

#include <functional>
#include <string_view>

namespace quorvil::shell {

enum class CloseAnswer { Close, Keep };

using CloseRequestHandler = std::function<CloseAnswer(std::string_view label)>;

// Replaces the handler; with an empty one every window closes.
void set_close_request_handler(CloseRequestHandler handler);

// Called by the shell, on the main thread, when closing the window `label` was requested.
CloseAnswer notify_close_requested(std::string_view label);

}  // namespace quorvil::shell
