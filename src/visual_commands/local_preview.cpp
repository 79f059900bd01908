#include "visual_commands/local_preview.h"

#include <memory>
#include <optional>
#include <utility>

#include "diagnostics/diagnostics_log.h"
#include "visual/frame_preview.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/speech_dispatch.h"
#include "visual_commands/visual_gate.h"

namespace quorvil::visual_commands {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<visual::RingFrame> newest_capture(CaptureHistory& history) {
  core::PoisonableMutex::Guard guard(history.lock);
  if (guard.poisoned() || history.raw.empty()) return std::nullopt;
  return history.raw.back();
}

bool same_frame(const std::weak_ptr<const visual::RawImage>& made_of, const std::shared_ptr<const visual::RawImage>& frame) {
  return !made_of.owner_before(frame) && !frame.owner_before(made_of);
}

// The frame's preview: the last one again when it was made of this frame.
visual::Preview preview_of(FramePreview& last, const std::shared_ptr<const visual::RawImage>& frame) {
  if (!same_frame(last.frame, frame)) {
    last.preview = visual::downsample_frame_rgb(*frame, visual::kPreviewWidth, visual::kPreviewHeight);
    last.frame = frame;
  }
  return last.preview;
}

// The preview of a capture not previewed yet, judged by the gate with the session locked.
std::optional<visual::PreparedDecision> preview_capture(ScreenContextRuntime& runtime, visual::RingFrame capture) {
  runtime.last_previewed_capture = capture.observed_until_ms;
  if (!capture.raw_image) return std::nullopt;
  const auto started = Clock::now();
  auto preview = preview_of(runtime.last_preview, capture.raw_image);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  const std::uint64_t seen_at = capture.observed_until_ms;
  diagnostics::append_diagnostics_event(runtime.visual_dir, "local_preview_prepared",
                                        {{"capturedAtMs", seen_at},
                                         {"durationMs", took.count()},
                                         {"width", visual::kPreviewWidth},
                                         {"height", visual::kPreviewHeight},
                                         {"algorithm", "stratified_4x4_bgra"}});
  core::PoisonableMutex::Guard guard(runtime.session->lock);
  if (guard.poisoned()) return std::nullopt;
  auto& session = runtime.session->session;
  visual::replace_frame_ring(session, std::move(capture));
  visual::update_capture_context(session, std::move(preview));
  auto request = evaluate_visual_gate(session, seen_at);
  session.frames.clear();
  session.buffered_bytes = 0;
  return request;
}

// How long the task waits after a cycle: until the next line is due, or idle.
struct CycleWait {
  bool owned = false;  // the runtime is still the session's
  std::optional<visual::MonotonicTime> until;
  bool idle = true;
  std::shared_ptr<ScreenContextClock> clock;
};

CycleWait run_cycle(const host::AppHandle& app, const std::shared_ptr<visual::LockedVisualSession>& session) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return {};
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime || state->runtime->session != session) return {};
  auto& runtime = *state->runtime;
  auto capture = newest_capture(*runtime.history);
  if (capture && capture->observed_until_ms != runtime.last_previewed_capture) {
    auto request = preview_capture(runtime, std::move(*capture));
    if (request) spawn_decision_task(app, runtime, std::move(*request));
  }
  dispatch_speech_to_visual_context(app, runtime);
  CycleWait wait{.owned = true, .until = std::nullopt, .idle = runtime.speech_queue.items.empty(), .clock = runtime.clock};
  if (!wait.idle) wait.until = runtime.speech_queue.next_dispatch_at;
  return wait;
}

}  // namespace

core::Task<void> prepare_local_preview(host::AppHandle app, std::shared_ptr<visual::LockedVisualSession> session,
                                       std::shared_ptr<core::Doorbell> wakeup) {
  // Started by a holder of the state's lock: spawned from a thread of the run time, a task runs
  // at once until it first waits, so it waits before it takes that lock.
  co_await core::sleep_for(Clock::duration::zero());
  for (;;) {
    const CycleWait wait = run_cycle(app, session);
    if (!wait.owned) co_return;
    if (wait.idle) {
      (void)co_await wakeup->wait_for(kPreviewIdleWait);
    } else if (wait.until && *wait.until > wait.clock->now()) {
      co_await wait.clock->sleep_until(*wait.until);
    } else {
      co_await core::sleep_for(Clock::duration::zero());  // a line is due: go on, but stay abortable
    }
  }
}

}  // namespace quorvil::visual_commands
