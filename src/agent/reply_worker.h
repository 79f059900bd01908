// The task that carries one message request to its end: it sends the prepared POST, keeps the
// turn's holds until the request has ended (also when the sender has given up), aborts the
// turn on the server every so often once it is cancelled, and checks that the answer is this
// turn's reply (not a stale one from an earlier turn, not one replying to another message; a
// reply continuing the turn after the server compacted the conversation is accepted).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/agent_sessions.h"
#include "agent/event_log.h"
#include "agent/opencode_agent_service.h"
#include "agent/provider_routing.h"
#include "agent/task_run.h"
#include "agent/turn_limits.h"
#include "agent/turn_lock.h"
#include "core/cancel.h"
#include "core/net/http_client.h"
#include "diagnostics/model_job_timing.h"
#include "storage/account_switch_lock.h"

namespace quorvil::agent {

// What a turn holds from its start to the end of its request, in the order taken. A turn sent
// inside a to-do run holds that run's gate (shared) last.
struct TurnHolds {
  storage::AccountSwitchReadGuard account;
  TurnLock turn;
  RoutingHold routing;
  // Inside a to-do run: the shared side of the run's gate.
  std::optional<TaskRunHold> run;
};

struct ReplyWork {
  core::net::HttpRequest request;
  OpencodeAgentService service;
  std::string session_id;
  std::string message_id;
  std::string directory;
  std::uint64_t request_started_ms = 0;  // wall clock, milliseconds since the Unix epoch
  std::chrono::steady_clock::time_point started;
  diagnostics::ModelJobTiming timing;
  // Raised (or dropped by the sender) when the turn is given up.
  core::CancelToken cancel;
  TurnHolds holds;
  TurnLimits limits;
  const AgentEventLog* log = &AgentEventLog::process_log();
};

// The reply body, unchanged, or why there is none for this turn.
core::Task<AgentResult<std::string>> run_reply_worker(ReplyWork work);

}  // namespace quorvil::agent
