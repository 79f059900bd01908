// The "chat:event" payload every writer of chat events shares.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace quorvil::host {

struct ChatEventPayload {
  std::string type;  // "status", "token", "notice", "final", "awaiting_input", "error"
  std::string run_id;
  std::string session_id;
  std::optional<std::string> state;
  std::optional<std::string> token;
  std::optional<std::string> full_content;
  std::optional<std::string> error;
  // An error's plain sentence of what keeps the turn from a model and what to do.
  std::optional<std::string> advice;

  bool operator==(const ChatEventPayload&) const = default;
};

// Keys type, runId, sessionId, state, token, fullContent, error, advice; absent ones left out.
core::Json chat_event_payload_json(const ChatEventPayload& payload);
// None without a string type, runId or sessionId, or with an optional key that is neither a
// string nor null; unknown keys are ignored.
std::optional<ChatEventPayload> read_chat_event_payload(const core::Json& value);

}  // namespace quorvil::host
