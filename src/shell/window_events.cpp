/*
 * Keeps the process's one window event handler in a slot and passes each reported event to it.
 */
#include "shell/window_events.h"

#include "shell/handler_slot.h"

namespace quorvil::shell {
namespace {

HandlerSlot<WindowEventHandler>& window_event_handler() {
  // Built on first use, so it is ready whenever a caller first needs it.
  static HandlerSlot<WindowEventHandler> slot;
  return slot;
}

}  // namespace

void set_window_event_handler(WindowEventHandler handler) { window_event_handler().set(std::move(handler)); }

void notify_window_event(std::string_view label, WindowEvent event, std::span<const std::string> dropped) {
  const auto handler = window_event_handler().get();
  if (handler) handler(label, event, dropped);
}

}  // namespace quorvil::shell
