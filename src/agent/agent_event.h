// The agent server's JSON events made into the application's own agent events for one agent
// session, their JSON form for the front end, and a short read of the event stream.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_error.h"
#include "agent/opencode_agent_service.h"
#include "agent/task_result.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::agent {

namespace agent_events {
struct SessionCreated {
  std::string session_id;
  bool operator==(const SessionCreated&) const = default;
};
struct MessageSent {
  std::string content;
  bool operator==(const MessageSent&) const = default;
};
struct Thinking {
  std::string message;
  bool operator==(const Thinking&) const = default;
};
struct Action {
  std::string action;
  std::optional<std::string> target;
  bool operator==(const Action&) const = default;
};
struct FileModified {
  std::string path;
  bool operator==(const FileModified&) const = default;
};
struct Completed {
  AgentTaskResult result;
  bool operator==(const Completed&) const = default;
};
struct Error {
  std::string error;
  bool operator==(const Error&) const = default;
};
}  // namespace agent_events

using AgentEvent = std::variant<agent_events::SessionCreated, agent_events::MessageSent, agent_events::Thinking,
                                agent_events::Action, agent_events::FileModified, agent_events::Completed,
                                agent_events::Error>;

// One server-sent event (its name, empty when it has none, and its data) as at most one agent
// event of `session_id`; events of other sessions and those without meaning give none.
std::optional<AgentEvent> convert_agent_event(std::string_view session_id, std::string_view event_name,
                                              std::string_view data);

// Whether an event belongs to the session: no session id that it names differs, and a
// "session." event must name it.
bool event_matches_session(const nlohmann::json* value, const nlohmann::json* event_value,
                           const nlohmann::json* properties, std::string_view type, std::string_view session_id);

// The text of a "message.part.delta" event of the session (field "text", non-empty delta).
std::optional<std::string> message_part_delta_text(std::string_view session_id, std::string_view data);

// {"Variant": {fields}}, as the front end receives it; fails for a path that is not UTF-8 and
// a completion time before 1970.
core::Result<core::Json> agent_event_json(const AgentEvent& event);

// The session's events that arrive within `window` (from "/global/event", or "/event" when
// that answers 404), in stream order.
core::Task<std::expected<std::vector<AgentEvent>, AgentError>> stream_events(
    OpencodeAgentService service, std::string session_id, std::chrono::milliseconds window = std::chrono::seconds(5));

}  // namespace quorvil::agent
