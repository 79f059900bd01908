// What every agent run of a meeting shares: its state as "run:status" tells the front end,
// and the registry through which a running run is asked to stop. The registry keeps each
// run's cancel signal from its start until the run removes it as its last step; a cancel
// request only raises the signal.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_history.h"
#include "core/async_lock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/watch.h"
#include "host/app_handle.h"
#include "todos/todo_item.h"

namespace quorvil::sessions {

enum class RunState { Queued, Running, Streaming, Done, Error, Cancelled };

std::string_view run_state_text(RunState state);

struct RunStatusPayload {
  std::string run_id;
  std::string session_id;
  RunState state = RunState::Queued;
  // Only a run's final status counts the meeting's completed and failed to-dos.
  std::optional<std::uint64_t> succeeded;
  std::optional<std::uint64_t> failed;
};

// {runId, sessionId, state[, succeeded, failed]}.
core::Json run_status_json(const RunStatusPayload& payload);

// "run:status" to every web view; the callers go on when it fails.
core::Status emit_run_status(const host::AppHandle& app, const RunStatusPayload& payload);

// The chat messages that tell how a run ended: finished, or cut short by the program's end.
inline constexpr std::string_view kRunFinishedMarker = "[[run_finished]]";
inline constexpr std::string_view kRunInterruptedMarker = "[[run_interrupted]]";

// The meeting's completed and failed to-dos, whichever run they came from.
struct RunOutcomeCounts {
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;
};
RunOutcomeCounts count_run_outcome(const std::vector<todos::IpcTodoItem>& todos);

// The assistant's message `marker` followed by {"failed":N,"succeeded":M}, dated now.
chat::ChatMessage run_outcome_chat_marker(std::string_view marker, RunOutcomeCounts counts);

// A run's cancel signal: false when made, true from the first cancel on; closed once the run
// left the registry.
using RunCancelSignal = std::shared_ptr<core::Watch<bool>>;

bool is_run_cancelled(const RunCancelSignal& signal);

class RunCancellationState {
 public:
  // The run's new signal, replacing an entry of the same id.
  core::Task<RunCancelSignal> register_run(std::string run_id, std::string session_id);
  // Raises the run's signal; false (logged) when no run of the id is registered.
  core::Task<bool> cancel(std::string run_id);
  // Removes the run's entry and closes its signal, which wakes whoever waits on it.
  core::Task<void> remove(std::string run_id);
  core::Task<bool> contains(std::string run_id);

 private:
  struct Entry {
    std::string session_id;
    RunCancelSignal signal;
  };
  core::AsyncMutex m_lock;
  std::map<std::string, Entry, std::less<>> m_runs;
};

}  // namespace quorvil::sessions
