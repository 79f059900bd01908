/*
 * Ends a screen context in one of two ways. For a finish, the capture tasks are parked while the
 * runtime stays in its slot; the runtime is then moved into a coroutine that owns it, empties the
 * speech queue, finishes the session and waits for the work still running. For a stop, the runtime
 * is destroyed in the slot. The entry points lock the slot first and do nothing when it is
 * poisoned or empty.
 */
#include "visual_commands/finish_drain.h"

#include <utility>

#include "diagnostics/diagnostics_log.h"
#include "host/app_spawn.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/speech_dispatch.h"

namespace quorvil::visual_commands {

core::Task<void> run_finish_drain(host::AppHandle app, std::unique_ptr<ScreenContextRuntime> runtime) {
  auto& queue = runtime->speech_queue;
  while (!queue.items.empty()) {
    // Keeps the pace between lines: with the next dispatch due at 5.0 s and the clock at 4.2 s the
    // drain sleeps 0.8 s; with no due time set it dispatches at once.
    if (queue.next_dispatch_at && *queue.next_dispatch_at > runtime->clock->now()) {
      co_await runtime->clock->sleep_until(*queue.next_dispatch_at);
    }
    dispatch_speech_to_visual_context(app, *runtime);
  }
  {
    core::PoisonableMutex::Guard guard(runtime->session->lock);
    if (!guard.poisoned()) visual::finish_visual_session(runtime->session->session);
  }
  std::vector<core::JoinHandle<void>> tasks;
  {
    core::PoisonableMutex::Guard guard(runtime->decision_tasks->lock);
    // Swapped out under the lock and awaited after it is released, so the lock is not held across
    // the waits below.
    if (!guard.poisoned()) tasks = std::exchange(runtime->decision_tasks->handles, {});
  }
  for (auto& task : std::exchange(runtime->worker_tasks, {})) tasks.push_back(std::move(task));
  co_await await_task_handles(std::move(tasks));
  // Comes after the decisions: a decision task stores through a step on a blocking worker, so the
  // writers close only once those tasks have been awaited.
  co_await close_blocking_writers(*runtime->blocking_tasks);
  diagnostics::append_diagnostics_event(runtime->visual_dir, "finish_drain_completed",
                                        {{"sessionId", runtime->session_id}});
  runtime.reset();
}

void end_screen_capture_for_finish(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime) return;
  auto& runtime = *state->runtime;
  runtime.stop_token.reset();
  park_aborted(runtime, runtime.capture_task);
  park_aborted(runtime, runtime.preview_task);
}

std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return {};
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime) return {};
  // From here the slot is empty, so the preview task's next cycle finds no runtime and ends, and a
  // second call returns no handle.
  auto runtime = std::move(state->runtime);
  if (runtime->capture_task) runtime->capture_task.abort();
  if (runtime->preview_task) runtime->preview_task.abort();
  runtime->drained = true;
  {
    core::PoisonableMutex::Guard guard(runtime->session->lock);
    const auto& session = runtime->session->session;
    if (!guard.poisoned() && visual::writes_details(session)) {
      visual::log_visual_session_event(session, "finish_drain_started",
                                       visual::describe_speech_queue(runtime->speech_queue, runtime->clock->now()));
    }
  }
  std::vector<core::JoinHandle<void>> handles;
  handles.push_back(host::join_for_app(app, run_finish_drain(app, std::move(runtime)), host::TaskLength::UntilStopped));
  return handles;
}

void stop_active_screen_context(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned()) return;
  state->runtime.reset();
}

}  // namespace quorvil::visual_commands
