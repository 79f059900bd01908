/*
 * Flips the runtime's window mark for the task holding the current stop token and pauses or
 * resumes the session to match. The state's lock is held throughout, while the history's and the
 * session's are taken under it one after the other.
 */
#include "visual_commands/window_availability.h"

#include "visual_commands/obsolete_decisions.h"

namespace quorvil::visual_commands {

void log_visual_resume(visual::VisualContextSession& session) {
  if (visual::writes_details(session)) {
    visual::log_visual_session_event(
        session, "lifecycle",
        {{"action", "resume"}, {"stopped", session.stopped}, {"generation", session.generation}});
  }
  if (!session.stopped) session.accepting = true;
}

bool set_window_unavailable(const host::AppHandle& app, const StopToken& token, bool unavailable) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return false;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime) return false;
  auto& runtime = *state->runtime;
  // An unchanged mark ends here, so the clearing and the lifecycle entry happen once per change,
  // not once per capture.
  if (!token || runtime.stop_token != token || runtime.window_unavailable == unavailable) return false;
  runtime.window_unavailable = unavailable;
  if (unavailable) {
    {
      core::PoisonableMutex::Guard guard(runtime.history->lock);
      if (!guard.poisoned()) clear_raw_capture_history(*runtime.history);
    }
    runtime.last_previewed_capture = 0;
    clear_speech_dispatch_queue(runtime);
    (void)abort_pending_decision_tasks(*runtime.decision_tasks);
  }
  core::PoisonableMutex::Guard guard(runtime.session->lock);
  // The mark has already changed, so the answer is true even though the session was not touched.
  if (guard.poisoned()) return true;
  if (unavailable) {
    visual::pause_visual_frame_buffer(runtime.session->session);
  } else {
    log_visual_resume(runtime.session->session);
  }
  return true;
}

}  // namespace quorvil::visual_commands
