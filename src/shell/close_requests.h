// The user's requests to close a window (the window manager's close button), for the
// application to act on; the window closes afterwards as usual. One handler per process,
// like the shell itself.
#pragma once

#include <functional>
#include <string_view>

namespace quorvil::shell {

using CloseRequestHandler = std::function<void(std::string_view label)>;

// Replaces the handler; an empty one ignores the requests.
void set_close_request_handler(CloseRequestHandler handler);

// Called by the shell, on the main thread, when closing the window `label` was requested.
void notify_close_requested(std::string_view label);

}  // namespace quorvil::shell
