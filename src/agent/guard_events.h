// What one event of the agent server's global stream means to the guard of one turn: progress,
// a tool call starting or finishing, a permission request asked or replied, or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/opencode_agent_service.h"
#include "agent/permission_policy.h"
#include "core/json.h"

namespace quorvil::agent {

struct GuardProgress {
  bool operator==(const GuardProgress&) const = default;
};
struct GuardToolStarted {
  std::string call_id;
  std::string tool;
  bool operator==(const GuardToolStarted&) const = default;
};
struct GuardToolFinished {
  std::string call_id;
  bool operator==(const GuardToolFinished&) const = default;
};
struct GuardPermissionAsked {
  PermissionAsk ask;
  bool operator==(const GuardPermissionAsked&) const = default;
};
struct GuardPermissionReplied {
  std::string request_id;
  bool operator==(const GuardPermissionReplied&) const = default;
};
// Not the session's, not JSON, or nothing the guard can use: no progress either.
struct GuardIgnored {
  bool operator==(const GuardIgnored&) const = default;
};

using GuardEvent = std::variant<GuardProgress, GuardToolStarted, GuardToolFinished, GuardPermissionAsked,
                                GuardPermissionReplied, GuardIgnored>;

// Both read the data of one server-sent event, parsed (discarded when it is not JSON): the
// event of a read or written file carries the file's whole text, so it is parsed once for both.

// Classifies the event for the turn of `session_id`.
GuardEvent classify_guard_event(const core::Json& event, std::string_view session_id);

// The retry that one event of `session_id` reports ("session.status" whose status has the
// type "retry"); none for any other event.
std::optional<TurnRetry> turn_retry_of(const core::Json& event, std::string_view session_id);

}  // namespace quorvil::agent
