// Whether the chosen window can be captured just now, as the capture task that owns the
// runtime finds it: a window gone from the screen discards what waits for a decision and
// pauses the session; the first capture after its return resumes the session.
#pragma once

#include "host/app_handle.h"
#include "visual/visual_session.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

// Writes "lifecycle" {action "resume", stopped, generation} and, unless the session is
// stopped, lets it accept frames again. The caller holds the session's lock.
void log_visual_resume(visual::VisualContextSession& session);

// Marks the runtime's window unavailable (or available again) for the task holding `token`;
// true when the mark changed. Nothing changes without a runtime, for a stale token, or when
// the state's lock is poisoned.
bool set_window_unavailable(const host::AppHandle& app, const StopToken& token, bool unavailable);

}  // namespace quorvil::visual_commands
