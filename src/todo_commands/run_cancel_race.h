// An agent turn of a run raced against the run's cancel signal: whichever ends first wins,
// and a cancel drops the turn (the wait for it ends). A signal that closes counts as a cancel
// too: its run has gone.
#pragma once

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <optional>
#include <utility>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"
#include "sessions/agent_runs.h"

namespace quorvil::todo_commands {

// Ends once a cancel is stored in the signal (at once when one was stored before) or it closed.
core::Task<void> wait_for_run_cancel(sessions::RunCancelSignal signal);

// Asks the agent server to stop the dropped turn of `agent_session_id` (none: the turn ran in
// a task session of its own, which ends with the dropped request). Failures are logged.
core::Task<void> stop_cancelled_turn(agent::OpencodeAgentService service, std::optional<std::string> agent_session_id);

// The turn's result, or none when the run was cancelled first. Without a signal the turn runs
// alone.
template <class T>
core::Task<std::optional<T>> race_run_cancel(core::Task<T> turn, sessions::RunCancelSignal signal) {
  if (!signal) co_return co_await std::move(turn);
  using namespace boost::asio::experimental::awaitable_operators;
  auto raced = co_await (std::move(turn) || wait_for_run_cancel(std::move(signal)));
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(raced));
}

}  // namespace quorvil::todo_commands
