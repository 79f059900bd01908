// The watch over one agent turn: while the message request waits for the agent's answer, the
// guard reads the agent server's global event stream for the turn's session, answers the
// agent's permission requests by policy and decides when the turn has stalled. It completes
// only when the turn is to be given up; the caller races its message request against it and
// drops the guard (closing its stream) when the request ends first.
#pragma once

#include <chrono>
#include <string>

#include "agent/opencode_agent_service.h"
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

core::Task<void> run_turn_guard(OpencodeAgentService service, std::string session_id,
                                std::chrono::milliseconds no_progress_timeout, std::chrono::milliseconds tool_ceiling);

core::Task<void> run_turn_guard(OpencodeAgentService service, std::string session_id, TurnGuardLimits limits);

}  // namespace quorvil::agent
