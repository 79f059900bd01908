// The watch over one agent turn: while the message request waits for the agent's answer, the
// guard reads the agent server's global event stream for the turn's session, answers the
// agent's permission requests by policy and decides when the turn has stalled. It completes
// only when the turn is to be given up; the caller races its message request against it and
// drops the guard (closing its stream) when the request ends first.
//
// The stream is opened before the message is sent (`open_turn_guard`): the agent may ask a
// permission as soon as it has the message, and an ask the guard never saw would go
// unanswered until the tool ceiling gave the turn up.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::agent {

inline constexpr std::chrono::milliseconds kTurnToolCeiling = std::chrono::seconds(900);

struct TurnGuardLimits {
  // Silence that gives the turn up; three times this is the whole turn's ceiling when the
  // event stream cannot be opened.
  std::chrono::milliseconds no_progress_timeout{std::chrono::seconds(180)};
  // Silence allowed while a tool call runs and no permission request is pending.
  std::chrono::milliseconds tool_ceiling{kTurnToolCeiling};
  std::chrono::milliseconds head_wait{std::chrono::seconds(10)};
  std::chrono::milliseconds reply_timeout{std::chrono::seconds(5)};
};

// The guard's event stream once the server has started it: its head and, unless `head_wait`
// passed first, its first read (the server's greeting, sent once it is listening for events).
struct TurnGuardStream {
  std::optional<core::net::HttpStream> stream;  // nothing: it could not be opened (logged)
  std::optional<core::Result<std::optional<std::string>>> first_read;
};

core::Task<TurnGuardStream> open_turn_guard(OpencodeAgentService service, TurnGuardLimits limits);

// Watches the turn over the opened stream; without one, waits three times the silence limit.
core::Task<void> run_turn_guard(OpencodeAgentService service, std::string session_id, TurnGuardLimits limits,
                                TurnGuardStream opened);

}  // namespace quorvil::agent
