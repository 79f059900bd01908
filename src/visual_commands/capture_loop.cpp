#include "visual_commands/capture_loop.h"

#include <optional>
#include <utility>

#include "core/log.h"
#include "desktop/ui_state.h"
#include "diagnostics/diagnostics_log.h"
#include "host/check_seam.h"
#include "visual/capture_texts.h"
#include "visual/screenshot_capture.h"
#include "visual/source_resolution.h"
#include "visual/visual_status.h"
#include "visual/visual_store.h"
#include "visual_commands/compact_copy.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/raw_capture_history.h"
#include "visual_commands/registered_job.h"
#include "visual_commands/window_availability.h"

namespace quorvil::visual_commands {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kLog = "quorvil_lib::commands::visual_context";

using Resolution = core::Result<std::optional<visual::CaptureTarget>>;

// Under the state's lock (never held across a wait here): the runtime takes the resolved
// window, or loses its source, when this task still owns it.
std::optional<visual::CaptureTarget> take_resolution(const CaptureLoop& loop, VisualContextState& state,
                                                     std::optional<Resolution> resolved) {
  std::optional<visual::CaptureTarget> target;
  std::string status(kChooseWindowStatus);
  {
    core::PoisonableMutex::Guard slot(state.lock);
    if (slot.poisoned() || !state.runtime || state.runtime->stop_token != loop.stop_token) return std::nullopt;
    if (resolved && *resolved && **resolved) {
      target = **resolved;
      state.runtime->source = std::visit([](const auto& t) -> ScreenshotSource { return t; }, *target);
    } else {
      state.runtime->source = NoSource{};
      if (resolved && !*resolved) status = resolved->error().message;
    }
  }
  if (!target) visual::publish_visual_context_status(loop.app, loop.session_id, status);
  return target;
}

// The meeting window found for an automatic source (or the display the seam sets in its place);
// the runtime takes it when this task still owns it. None: the task ends (its reason published
// when it still owned the runtime).
core::Task<std::optional<visual::CaptureTarget>> resolve_automatic(const CaptureLoop& loop) {
  auto resolve = [context = capture_context(loop.app), session_id = loop.session_id]() -> Resolution {
    if (auto display = host::check_seam().automatic_screenshot_display(session_id))
      return std::optional<visual::CaptureTarget>(visual::CaptureTarget(std::move(*display)));
    return visual::resolve_capture_source(context, kAutomaticSourceId);
  };
  std::optional<Resolution> resolved = co_await run_registered_job(*loop.blocking_tasks, std::move(resolve));
  auto state = loop.app.states ? loop.app.states->try_state<VisualContextState>() : nullptr;
  if (!state) co_return std::nullopt;
  co_return take_resolution(loop, *state, std::move(resolved));
}

bool recording_in_progress(const host::AppHandle& app) {
  auto ui = app.states ? app.states->try_state<desktop::UiStateWrapper>() : nullptr;
  return ui && ui->is_recording();
}

// The folder moved: the session is paused and silenced for good.
void halt_moved_session(const CaptureLoop& loop) {
  core::PoisonableMutex::Guard guard(loop.session->lock);
  if (guard.poisoned()) return;
  auto& session = loop.session->session;
  session.halted = true;
  visual::pause_visual_frame_buffer(session);
  session.stopped = true;
}

// The recording stopped under a task the runtime still names: the session is paused. A
// finish names none before the recording reads as stopped, and a pause has already paused
// the session itself; either way what the session holds is left to them.
void pause_for_stopped_recording(const CaptureLoop& loop) {
  auto state = loop.app.states ? loop.app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime || state->runtime->stop_token != loop.stop_token) return;
  core::PoisonableMutex::Guard guard(loop.session->lock);
  if (guard.poisoned()) return;
  auto& session = loop.session->session;
  if (visual::writes_details(session)) {
    visual::log_visual_session_event(session, "capture_stopped", {{"reason", "recording_stopped"}});
  }
  visual::pause_visual_frame_buffer(session);
}

// Whether the tick may capture: the recording still runs into the same folder. When it does
// not, the task ends, the session paused (and silenced when the folder moved).
bool still_recording(const CaptureLoop& loop) {
  const bool recording = recording_in_progress(loop.app);
  const bool same_folder = folder_still_matches(loop.session_id, loop.visual_dir);
  if (recording && same_folder) return true;
  if (same_folder) {
    pause_for_stopped_recording(loop);
  } else {
    halt_moved_session(loop);
  }
  return false;
}

std::uint64_t history_generation(CaptureHistory& history) {
  core::PoisonableMutex::Guard guard(history.lock);
  return guard.poisoned() ? 0 : history.generation;
}

// What a failed capture means for the loop: true to go on with the next tick.
bool survive_failure(const CaptureLoop& loop, const visual::CaptureTarget& target, const std::string& error) {
  if (std::holds_alternative<visual::CaptureWindow>(target)) {
    if (set_window_unavailable(loop.app, loop.stop_token, true)) {
      visual::publish_visual_context_status(loop.app, loop.session_id, visual::kWindowUnavailable);
    }
    if (error == visual::kWindowUnavailable) return true;
    core::log::warn(kLog, "Window capture failed", {{"session_id", loop.session_id}, {"error", error}});
    return false;
  }
  if (error == visual::kCloseDialog) {
    diagnostics::append_diagnostics_event(loop.visual_dir, "capture_deferred_native_dialog", {{"error", error}});
    return true;
  }
  core::log::warn(kLog, "Screen capture failed", {{"session_id", loop.session_id}, {"error", error}});
  visual::publish_visual_context_status(loop.app, loop.session_id, kScreenCaptureFailedStatus);
  core::PoisonableMutex::Guard guard(loop.session->lock);
  if (guard.poisoned()) return false;
  visual::log_visual_session_event(loop.session->session, "capture_error", {{"error", error}});
  visual::pause_visual_frame_buffer(loop.session->session);
  return false;
}

struct TickStart {
  std::uint64_t generation = 0;
  Clock::time_point at;
};

// Keeps a captured frame: in the history, its line written and a compact copy started.
void keep_frame(const CaptureLoop& loop, const TickStart& tick, visual::CapturedScreenFrame frame,
                std::optional<std::uint64_t>& previous_ms) {
  if (set_window_unavailable(loop.app, loop.stop_token, false)) {
    visual::publish_visual_context_status(loop.app, loop.session_id, loop.status);
  }
  const auto captured_at = static_cast<std::uint64_t>(frame.captured_at_ms);
  // Each sample kept, with its capture time, may be watched.
  host::check_seam().observe_screen_sample(loop.app, loop.session_id, captured_at);
  // A frame not taken (an unchanged screen), or one pushed out, leaves its buffer to the next capture.
  auto raw = loop.history->spare->keep(
      visual::RawImage{.width = frame.width, .height = frame.height, .pixels = std::move(frame.pixels)}, tick.generation);
  std::optional<core::Json> history;
  {
    core::PoisonableMutex::Guard guard(loop.history->lock);
    if (guard.poisoned()) return;
    history = add_raw_capture(*loop.history, tick.generation, captured_at, raw);
  }
  if (!history) return;
  loop.preview_wakeup->ring();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tick.at);
  core::Json interval = nullptr;
  if (previous_ms) interval = captured_at > *previous_ms ? captured_at - *previous_ms : 0;
  diagnostics::append_diagnostics_event(loop.visual_dir, "raw_capture_completed",
                                        {{"capturedAtMs", captured_at},
                                         {"readyAtMs", static_cast<std::uint64_t>(visual::wall_clock_ms())},
                                         {"durationMs", took.count()},
                                         {"intervalMs", std::move(interval)},
                                         {"fullEncodingDeferred", true},
                                         {"history", std::move(*history)}});
  if (loop.compact_history) {
    start_compact_copy(*loop.blocking_tasks, *loop.compact_pool,
                       {.frame = raw, .history = loop.history, .generation = tick.generation,
                        .captured_at_ms = captured_at, .visual_dir = loop.visual_dir, .permit = {}});
  }
  previous_ms = captured_at;
}

// The next tick after `now`, on the grid of `period` from `last`: missed ticks are skipped.
Clock::time_point next_tick(Clock::time_point last, Clock::duration period, Clock::time_point now) {
  auto next = last + period;
  if (next <= now && period > Clock::duration::zero()) next += ((now - next) / period + 1) * period;
  return next;
}

}  // namespace

core::Task<void> run_visual_capture_loop(CaptureLoop loop) {
  // Started by a holder of the state's lock, as the preview task is: it waits first.
  co_await core::sleep_for(Clock::duration::zero());
  if (std::holds_alternative<NoSource>(loop.source)) co_return;
  std::optional<visual::CaptureTarget> target;
  if (std::holds_alternative<AutomaticSource>(loop.source)) {
    target = co_await resolve_automatic(loop);
    if (!target) co_return;
  } else if (const auto* monitor = std::get_if<visual::CaptureMonitor>(&loop.source)) {
    target = *monitor;
  } else {
    target = std::get<visual::CaptureWindow>(loop.source);
  }
  visual::publish_visual_context_status(loop.app, loop.session_id, loop.status);

  std::optional<std::uint64_t> previous_ms;
  auto tick_at = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (tick_at > now) co_await core::sleep_for(tick_at - now);
    if (!still_recording(loop)) co_return;
    const TickStart tick{.generation = history_generation(*loop.history), .at = Clock::now()};
    auto capture = [context = capture_context(loop.app), source = *target, id = loop.session_id,
                    spare = loop.history->spare->take()]() mutable {
      return visual::capture_source_frame(context, source, id, std::move(spare));
    };
    std::optional<core::Result<visual::CapturedScreenFrame>> shot =
        co_await run_registered_job(*loop.blocking_tasks, std::move(capture));
    if (!shot) shot.emplace(core::fail(std::string(kChannelClosed)));
    if (*shot) {
      keep_frame(loop, tick, std::move(**shot), previous_ms);
    } else if (!survive_failure(loop, *target, shot->error().message)) {
      co_return;
    }
    tick_at = next_tick(tick_at, loop.period, Clock::now());
  }
}

}  // namespace quorvil::visual_commands
