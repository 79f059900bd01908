#include "shell/pointer_crossings.h"

#include "shell/handler_slot.h"

namespace quorvil::shell {
namespace {

HandlerSlot<PointerHandler>& pointer_handler() {
  static HandlerSlot<PointerHandler> slot;
  return slot;
}

}  // namespace

void set_pointer_handler(PointerHandler handler) { pointer_handler().set(std::move(handler)); }

void notify_pointer(std::string_view label, const ViewPointer& pointer) {
  const auto handler = pointer_handler().get();
  if (handler) handler(label, pointer);
}

}  // namespace quorvil::shell
