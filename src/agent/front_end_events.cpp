/*
 * Routes an event by its target: a capture target receives just the string token of a "chat:event"
 * of type "token" and ignores everything else, while a shell target gets every event unfiltered.
 */
#include "agent/front_end_events.h"

#include <nlohmann/json.hpp>

#include "host/chat_event_payload.h"
#include "host/check_seam.h"

namespace quorvil::agent {

void emit_front_end_event(const EventTarget& target, std::string_view name, const core::Json& payload) {
  if (const auto* capture = std::get_if<CaptureTarget>(&target)) {
    if (name != "chat:event" || !capture->on_token || !payload.is_object()) return;
    auto type = payload.find("type");
    auto token = payload.find("token");
    if (type == payload.end() || *type != "token" || token == payload.end() || !token->is_string()) return;
    (*capture->on_token)(token->get<std::string>());
    return;
  }
  const auto& shell_target = std::get<ShellTarget>(target);
  if (name == "chat:event") {
    // A payload that cannot be read as a chat event skips the observers but is still emitted
    // below.
    if (auto chat = host::read_chat_event_payload(payload)) host::check_seam().observe_chat_event(*chat);
  }
  if (shell_target.shell) (void)shell_target.shell->emit_all(name, payload);
}

}  // namespace quorvil::agent
