/*
 * Reduces one parsed server event to what a turn's guard needs to know. Both public functions
 * first go through session_event, which unwraps the event and drops it unless it belongs to the
 * wanted session; after that the event's type decides. Types without a rule of their own count as
 * progress, so that any other sign of life from the session is noticed. The functions keep no
 * state between events.
 */
#include "agent/guard_events.h"
#include "agent/json_members.h"

namespace quorvil::agent {
namespace {

using EventJson = core::Json;

std::optional<std::string> guard_string(const EventJson* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string string_or_empty(const EventJson* value) { return guard_string(value).value_or(""); }

// Tries three spellings of the member; one that is present but not a string is passed over in
// favour of the next.
std::optional<std::string> session_of(const EventJson* object) {
  if (!object) return std::nullopt;
  for (const char* key : {"sessionID", "sessionId", "session_id"}) {
    if (auto id = guard_string(json_member(*object, key))) return id;
  }
  return std::nullopt;
}

// Only tool parts are told apart by status: "pending" and "running" both report a start, so one
// call can report it repeatedly under the same call id. Text parts, and tool parts with another
// status, are plain progress.
GuardEvent classify_part(const EventJson& properties) {
  const EventJson* part = json_member(properties, "part");
  if (!part || string_or_empty(json_member(*part, "type")) != "tool") return GuardProgress{};
  std::string call_id = string_or_empty(json_member(*part, "callID"));
  const EventJson* state = json_member(*part, "state");
  const std::string status = state ? string_or_empty(json_member(*state, "status")) : std::string();
  if (status == "completed" || status == "error") return GuardToolFinished{std::move(call_id)};
  if (status == "running" || status == "pending") {
    return GuardToolStarted{std::move(call_id), string_or_empty(json_member(*part, "tool"))};
  }
  return GuardProgress{};
}

GuardEvent classify_ask(const EventJson& properties) {
  auto id = guard_string(json_member(properties, "id"));
  // An ask without a string id is ignored, while its other fields may be missing and are then left
  // empty or unset.
  if (!id) return GuardIgnored{};
  PermissionAsk ask;
  ask.id = std::move(*id);
  ask.permission = string_or_empty(json_member(properties, "permission"));
  if (const EventJson* tool = json_member(properties, "tool")) ask.call_id = guard_string(json_member(*tool, "callID"));
  std::optional<std::string> first_pattern;
  const EventJson* patterns = json_member(properties, "patterns");
  // The emptiness test must come before front(), which is undefined on an empty array.
  if (patterns && patterns->is_array() && !patterns->empty()) first_pattern = guard_string(&patterns->front());
  ask.path = permission_ask_path(first_pattern, properties);
  return GuardPermissionAsked{std::move(ask)};
}

// The type and properties of an event of `session_id`; none for another session's.
struct SessionEvent {
  std::string type;
  // Points into the parsed event, so it is valid only as long as that JSON lives.
  const EventJson* properties = nullptr;
};

// The event may be wrapped in "payload", and its fields may sit in "properties" or directly beside
// the type. The session id is sought in the properties, then in "part", then in "info". The first
// one found decides: a foreign id in the properties rejects the event even if "part" names this
// session.
std::optional<SessionEvent> session_event(const EventJson& parsed, std::string_view session_id) {
  const EventJson* payload = json_member(parsed, "payload");
  const EventJson& value = payload ? *payload : parsed;
  const EventJson* properties_member = json_member(value, "properties");
  const EventJson& properties = properties_member ? *properties_member : value;
  auto session = session_of(&properties);
  if (!session) session = session_of(json_member(properties, "part"));
  if (!session) session = session_of(json_member(properties, "info"));
  if (!session || *session != session_id) return std::nullopt;
  return SessionEvent{string_or_empty(json_member(value, "type")), &properties};
}

// A "retry" status, or the "busy" status with which each of the server's retries starts: the
// server trying the model again, which is no progress of the turn. Counted as progress, the
// retries would keep a failing model's turn open for as long as the server's doubling pauses
// stay below the no-progress limit (eight retries over 254 s before a pause of 256 s).
bool server_retry_status(const EventJson& properties) {
  const EventJson* status = json_member(properties, "status");
  if (!status) return false;
  // The status comes either as a bare string or as an object with a "type"; both forms are
  // accepted.
  const std::string kind = status->is_string() ? status->get<std::string>() : string_or_empty(json_member(*status, "type"));
  return kind == "retry" || kind == "busy";
}

}  // namespace

std::optional<TurnRetry> turn_retry_of(const EventJson& parsed, std::string_view session_id) {
  if (parsed.is_discarded()) return std::nullopt;
  auto event = session_event(parsed, session_id);
  if (!event || event->type != "session.status") return std::nullopt;
  const EventJson* status = json_member(*event->properties, "status");
  // Stricter than server_retry_status: "busy" is no retry to report, and the kind is read from the
  // object's "type".
  if (!status || string_or_empty(json_member(*status, "type")) != "retry") return std::nullopt;
  TurnRetry retry;
  const EventJson* attempt = json_member(*status, "attempt");
  if (attempt && attempt->is_number_integer()) retry.attempt = attempt->get<int>();
  retry.message = string_or_empty(json_member(*status, "message"));
  return retry;
}

GuardEvent classify_guard_event(const EventJson& parsed, std::string_view session_id) {
  if (parsed.is_discarded()) return GuardIgnored{};
  auto event = session_event(parsed, session_id);
  if (!event) return GuardIgnored{};
  const std::string& type = event->type;
  const EventJson& properties = *event->properties;

  if (type == "message.part.updated" || type == "message.part.removed") return classify_part(properties);
  if (type == "permission.replied") {
    auto id = guard_string(json_member(properties, "requestID"));
    // The reply's request is named by "requestID" or, failing that, by "id"; with neither, there
    // is no ask to match it to.
    if (!id) id = guard_string(json_member(properties, "id"));
    if (!id) return GuardIgnored{};
    return GuardPermissionReplied{std::move(*id)};
  }
  if (type == "permission.asked") return classify_ask(properties);
  // Must come before the final return, which would count it as progress. Other statuses, such as
  // "idle", do fall through to there.
  if (type == "session.status" && server_retry_status(properties)) return GuardIgnored{};
  return GuardProgress{};
}

}  // namespace quorvil::agent
