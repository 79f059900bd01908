/*
 * Holds the process's one close handler and asks it about each request; without a handler the
 * answer is Close.
 */
#include "shell/close_requests.h"

#include "shell/handler_slot.h"

namespace quorvil::shell {
namespace {

// The slot is built on first use, whichever caller comes first.
HandlerSlot<CloseRequestHandler>& close_request_handler() {
  static HandlerSlot<CloseRequestHandler> slot;
  return slot;
}

}  // namespace

void set_close_request_handler(CloseRequestHandler handler) { close_request_handler().set(std::move(handler)); }

CloseAnswer notify_close_requested(std::string_view label) {
  const auto handler = close_request_handler().get();
  return handler ? handler(label) : CloseAnswer::Close;
}

}  // namespace quorvil::shell
