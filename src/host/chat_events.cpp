/*
 * Offers the payload to the check seam before looking for a shell, so an event is observed even
 * when sending fails.
 */
#include "host/chat_events.h"

#include <nlohmann/json.hpp>

#include "host/check_seam.h"

namespace quorvil::host {

core::Status emit_chat_event(const AppHandle& app, const ChatEventPayload& payload) {
  check_seam().observe_chat_event(payload);
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all(kChatEvent, chat_event_payload_json(payload));
}

}  // namespace quorvil::host
