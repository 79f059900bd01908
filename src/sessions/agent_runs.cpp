/*
 * Puts a run's state and outcome into the forms the front end and the chat read, and keeps the
 * registry of cancel signals. A run registers, keeps the returned signal and tests it with
 * `is_run_cancelled`; `cancel` raises that same shared signal, and stopping is left to the run.
 * Registry access goes through `m_lock`, so a cancel finds an entry either whole or gone.
 */
#include "sessions/agent_runs.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"

namespace quorvil::sessions {

namespace {

constexpr std::string_view kRunsLog = "quorvil::sessions::agent_runs";

}  // namespace

std::string_view run_state_text(RunState state) {
  switch (state) {
    case RunState::Queued: return "queued";
    case RunState::Running: return "running";
    case RunState::Streaming: return "streaming";
    case RunState::Done: return "done";
    case RunState::Error: return "error";
    case RunState::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumerators; with no `default` in the switch, compilers
  // can warn when a new state is left out.
  return "error";
}

core::Json run_status_json(const RunStatusPayload& payload) {
  core::Json out = core::Json::object();
  out["runId"] = payload.run_id;
  out["sessionId"] = payload.session_id;
  out["state"] = std::string(run_state_text(payload.state));
  // The optional is tested, not its number: a count of 0 is written as 0, while an unset count
  // leaves the key out.
  if (payload.succeeded) out["succeeded"] = *payload.succeeded;
  if (payload.failed) out["failed"] = *payload.failed;
  return out;
}

core::Status emit_run_status(const host::AppHandle& app, const RunStatusPayload& payload) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all("run:status", run_status_json(payload));
}

RunOutcomeCounts count_run_outcome(const std::vector<todos::IpcTodoItem>& todos) {
  RunOutcomeCounts counts;
  // To-dos of any other status count in neither total: five items with two Completed and one
  // Failed give 2 and 1.
  for (const auto& todo : todos) {
    if (todo.status == todos::TodoStatus::Completed) ++counts.succeeded;
    if (todo.status == todos::TodoStatus::Failed) ++counts.failed;
  }
  return counts;
}

chat::ChatMessage run_outcome_chat_marker(std::string_view marker, RunOutcomeCounts counts) {
  core::Json written = core::Json::object();
  written["failed"] = counts.failed;
  written["succeeded"] = counts.succeeded;
  // With `kRunFinishedMarker`, 3 succeeded and 1 failed, the text is
  // [[run_finished]]{"failed":1,"succeeded":3}.
  return chat::ChatMessage{"assistant", std::string(marker) + core::to_compact_json(written),
                           core::format_utc_stamp(core::now_utc()), {}};
}

// A null signal reads as not cancelled.
bool is_run_cancelled(const RunCancelSignal& signal) { return signal && signal->get(); }

core::Task<RunCancelSignal> RunCancellationState::register_run(std::string run_id, std::string session_id) {
  auto signal = std::make_shared<core::Watch<bool>>(false);
  auto guard = co_await m_lock.lock();
  // A new id gets an empty entry here, so a signal already present means the id was registered
  // before; it is closed before being replaced.
  auto& entry = m_runs[std::move(run_id)];
  if (entry.signal) entry.signal->close();
  entry = Entry{std::move(session_id), signal};
  co_return signal;
}

core::Task<bool> RunCancellationState::cancel(std::string run_id) {
  core::log::info(kRunsLog, fmt::format("[dev-499] cancel_run invoked run_id={}", run_id));
  auto guard = co_await m_lock.lock();
  auto found = m_runs.find(run_id);
  if (found == m_runs.end()) {
    core::log::info(kRunsLog, fmt::format("[dev-499] cancel_run found no active handle for run_id={}", run_id));
    co_return false;
  }
  // The entry stays after a cancel, so a repeated request also returns true until `remove` erases
  // it.
  found->second.signal->set(true);
  co_return true;
}

core::Task<void> RunCancellationState::remove(std::string run_id) {
  auto guard = co_await m_lock.lock();
  auto found = m_runs.find(run_id);
  // An unknown id is no error, so removing a run twice does nothing the second time.
  if (found == m_runs.end()) co_return;
  found->second.signal->close();
  m_runs.erase(found);
}

core::Task<bool> RunCancellationState::contains(std::string run_id) {
  auto guard = co_await m_lock.lock();
  co_return m_runs.contains(run_id);
}

}  // namespace quorvil::sessions
