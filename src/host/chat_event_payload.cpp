/*
 * Converts a chat event payload to a JSON object and back. Writing omits empty optionals; reading
 * requires three strings, then checks the five optional ones, and rejects the whole object if one
 * has the wrong type, so a caller never gets a half-filled payload.
 */
#include "host/chat_event_payload.h"

#include <nlohmann/json.hpp>

namespace quorvil::host {
namespace {

// The result says whether the key is acceptable, not whether it is present: a missing or null key
// leaves `out` untouched and gives true, while a number under "state" gives false.
bool read_optional(const core::Json& value, const char* key, std::optional<std::string>& out) {
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Null is refused here, unlike in read_optional, but an empty string passes.
std::optional<std::string> required_string(const core::Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

core::Json chat_event_payload_json(const ChatEventPayload& payload) {
  core::Json value = core::Json::object();
  value["type"] = payload.type;
  value["runId"] = payload.run_id;
  value["sessionId"] = payload.session_id;
  if (payload.state) value["state"] = *payload.state;
  if (payload.token) value["token"] = *payload.token;
  if (payload.full_content) value["fullContent"] = *payload.full_content;
  if (payload.error) value["error"] = *payload.error;
  if (payload.advice) value["advice"] = *payload.advice;
  return value;
}

std::optional<ChatEventPayload> read_chat_event_payload(const core::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto type = required_string(value, "type");
  auto run_id = required_string(value, "runId");
  auto session_id = required_string(value, "sessionId");
  if (!type || !run_id || !session_id) return std::nullopt;
  // Filled by position: the five empty braces follow the struct's declaration order, so moving a
  // field there changes what this line sets.
  ChatEventPayload payload{*type, *run_id, *session_id, {}, {}, {}, {}, {}};
  if (!read_optional(value, "state", payload.state) || !read_optional(value, "token", payload.token) ||
      !read_optional(value, "fullContent", payload.full_content) || !read_optional(value, "error", payload.error) ||
      !read_optional(value, "advice", payload.advice)) {
    return std::nullopt;
  }
  return payload;
}

}  // namespace quorvil::host
