#include "visual_commands/obsolete_decisions.h"

#include <utility>

namespace quorvil::visual_commands {

void park_aborted(ScreenContextRuntime& runtime, core::JoinHandle<void>& task) {
  if (!task) return;
  task.abort();
  runtime.worker_tasks.push_back(std::exchange(task, core::JoinHandle<void>()));
}

void clear_raw_capture_history(CaptureHistory& history) {
  history.raw.clear();
  history.compact.clear();
  history.raw_bytes = 0;
  history.compact_bytes = 0;
  ++history.generation;
  history.spare->clear(history.generation);
}

void clear_speech_dispatch_queue(ScreenContextRuntime& runtime) {
  runtime.speech_queue.items.clear();
  runtime.speech_queue.next_dispatch_at.reset();
}

void cancel_obsolete_decisions(ScreenContextRuntime& runtime) {
  runtime.paused = true;
  runtime.stop_token.reset();
  std::erase_if(runtime.worker_tasks, [](const core::JoinHandle<void>& task) { return task.is_finished(); });
  park_aborted(runtime, runtime.capture_task);
  park_aborted(runtime, runtime.preview_task);
  {
    core::PoisonableMutex::Guard guard(runtime.history->lock);
    if (!guard.poisoned()) clear_raw_capture_history(*runtime.history);
  }
  runtime.last_previewed_capture = 0;
  clear_speech_dispatch_queue(runtime);
  {
    core::PoisonableMutex::Guard guard(runtime.session->lock);
    if (!guard.poisoned()) visual::pause_visual_frame_buffer(runtime.session->session);
  }
  const std::size_t count = abort_pending_decision_tasks(*runtime.decision_tasks);
  core::PoisonableMutex::Guard guard(runtime.session->lock);
  if (!guard.poisoned() && visual::writes_details(runtime.session->session)) {
    visual::log_visual_session_event(runtime.session->session, "obsolete_decisions_cancelled", {{"count", count}});
  }
}

void cancel_visual_context_decisions(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime) return;
  cancel_obsolete_decisions(*state->runtime);
}

core::Task<void> cancel_screen_context(host::AppHandle app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) co_return;
  std::unique_ptr<ScreenContextRuntime> runtime;
  {
    core::PoisonableMutex::Guard slot(state->lock);
    if (slot.poisoned()) co_return;
    runtime = std::move(state->runtime);
  }
  if (!runtime) co_return;
  co_await close_blocking_writers(*runtime->blocking_tasks);
  runtime.reset();
}

}  // namespace quorvil::visual_commands
