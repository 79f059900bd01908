/*
 * Keeps three independent handler slots for the process, one each for pointer, button and release
 * reports. A setter stores into its slot; the matching notify function takes the handler out first
 * and calls it only when there is one.
 */
#include "shell/pointer_crossings.h"

#include "shell/handler_slot.h"

namespace quorvil::shell {
namespace {

// The slot is built on first use, so a handler can be set even while other static objects are
// being initialised.
HandlerSlot<PointerHandler>& pointer_handler() {
  static HandlerSlot<PointerHandler> slot;
  return slot;
}

HandlerSlot<ButtonHandler>& button_handler() {
  static HandlerSlot<ButtonHandler> slot;
  return slot;
}

HandlerSlot<ReleaseHandler>& release_handler() {
  static HandlerSlot<ReleaseHandler> slot;
  return slot;
}

}  // namespace

void set_pointer_handler(PointerHandler handler) { pointer_handler().set(std::move(handler)); }

void notify_pointer(std::string_view label, const ViewPointer& pointer) {
  const auto handler = pointer_handler().get();
  if (handler) handler(label, pointer);
}

void set_button_handler(ButtonHandler handler) { button_handler().set(std::move(handler)); }

void notify_button(std::string_view label, const ButtonReport& report) {
  const auto handler = button_handler().get();
  if (handler) handler(label, report);
}

void set_release_handler(ReleaseHandler handler) { release_handler().set(std::move(handler)); }

void notify_button_release() {
  const auto handler = release_handler().get();
  if (handler) handler();
}

}  // namespace quorvil::shell
