/*
 * Restarts screen capture and its preview on the runtime, in one step under the state's lock. The
 * old tasks are parked before their replacements are spawned, and the new preview, stop token and
 * doorbell are in place before the capture loop copies them. From then on the loop works from its
 * own copy of the settings, so a change to the source or options reaches it only through another
 * start.
 */
#include "visual_commands/capture_tasks.h"

#include <memory>
#include <utility>

#include "host/app_spawn.h"
#include "visual/visual_status.h"
#include "visual_commands/capture_loop.h"
#include "visual_commands/compact_copy.h"
#include "visual_commands/local_preview.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/window_availability.h"

namespace quorvil::visual_commands {

void start_visual_capture_tasks(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime) return;
  auto& runtime = *state->runtime;
  // Cleared ahead of the checks below, so the pause ends even when AI screenshots are off or no
  // source is chosen.
  runtime.paused = false;
  if (!runtime.ai_enabled) return;
  if (std::holds_alternative<NoSource>(runtime.source)) {
    visual::publish_visual_context_status(app, runtime.session_id, kChooseWindowStatus);
    return;
  }
  park_aborted(runtime, runtime.capture_task);
  {
    // The session's lock is taken inside the state's lock, the same nesting the capture loop uses
    // when a recording stops; the reverse order could deadlock. A poisoned session only loses the
    // log entry.
    core::PoisonableMutex::Guard guard(runtime.session->lock);
    if (!guard.poisoned()) log_visual_resume(runtime.session->session);
  }
  park_aborted(runtime, runtime.preview_task);
  // A doorbell wakes one waiter: the aborted task may still be waiting on the old one.
  runtime.preview_wakeup = std::make_shared<core::Doorbell>();
  runtime.preview_task =
      host::join_for_app(app, prepare_local_preview(app, runtime.session, runtime.preview_wakeup),
                         host::TaskLength::UntilStopped);
  // The token's identity marks who owns the runtime: an earlier loop still finishing a step finds
  // its own token no longer matches and leaves the new source and session alone.
  runtime.stop_token = std::make_shared<const CaptureStopToken>();
  runtime.window_unavailable = false;
  const bool detection = runtime.options && runtime.options->visual_detection_enabled;
  CaptureLoop loop{.app = app,
                   .session_id = runtime.session_id,
                   .visual_dir = runtime.visual_dir,
                   .source = runtime.source,
                   .blocking_tasks = runtime.blocking_tasks,
                   .stop_token = runtime.stop_token,
                   .session = runtime.session,
                   .history = runtime.history,
                   .compact_pool = std::make_shared<AdmissionGate>(kCompactCopyPermits),
                   .status = std::string(detection ? kVisualDetectionStatus : kTextDecisionsStatus),
                   .compact_history = runtime.options && runtime.options->compact_history_enabled,
                   .period = runtime.capture_period,
                   .preview_wakeup = runtime.preview_wakeup};
  runtime.capture_task =
      host::join_for_app(app, run_visual_capture_loop(std::move(loop)), host::TaskLength::UntilStopped);
}

}  // namespace quorvil::visual_commands
