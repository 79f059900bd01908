#include "visual_commands/recording_visual_commands.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "host/check_seam.h"
#include "host/control_lock.h"
#include "host/transition_lock.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "visual/visual_status.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/recording_visual_controls.h"
#include "visual_commands/visual_context_start.h"

namespace quorvil::visual_commands {
namespace {

using Answer = core::Result<core::Json>;

Answer controls_answer(const host::AppHandle& app, std::string_view session_id) {
  auto controls = read_recording_visual_controls(app, session_id);
  if (!controls) return std::unexpected(std::move(controls.error()));
  return recording_visual_controls_json(*controls);
}

// What switching on starts from: the runtime's options and source, or the recording's options
// and the automatic source when the meeting has no runtime.
struct SwitchOnStart {
  commands::DecisionOptions options;
  ScreenshotSource source = AutomaticSource{};
};

core::Result<SwitchOnStart> switch_on_start(VisualContextState& state, std::string_view session_id) {
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  SwitchOnStart start;
  const auto* runtime = state.runtime && state.runtime->session_id == session_id ? state.runtime.get() : nullptr;
  start.options = runtime && runtime->options ? *runtime->options : recording_options_for_session(state, session_id);
  if (runtime && !std::holds_alternative<NoSource>(runtime->source)) start.source = runtime->source;
  return start;
}

// The checks of switching on, every one of them for every source, and the new client.
core::Result<std::shared_ptr<DecisionClient>> prepare_ai_screenshots(const host::AppHandle& app,
                                                                     const commands::DecisionOptions& options) {
  auto token = screen_context_token(app, capture_context(app), settings::live_transcription_on_own_capture(app), true);
  if (!token) return std::unexpected(std::move(token.error()));
  return make_decision_client(*token, options);
}

// The meeting's runtime switched on with the new client: false when the meeting has none.
core::Result<bool> renew_runtime(VisualContextState& state, std::string_view session_id, const ScreenshotSource& source,
                                 const std::shared_ptr<DecisionClient>& client, bool paused) {
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  if (!state.runtime || state.runtime->session_id != session_id) return false;
  auto& runtime = *state.runtime;
  cancel_obsolete_decisions(runtime);
  runtime.source = source;
  runtime.decision_client = client;
  runtime.ai_enabled = true;
  runtime.paused = paused;
  return true;
}

// The runtime's new source: whether its capture must start again, none when the meeting has
// no runtime.
core::Result<std::optional<bool>> replace_source(VisualContextState& state, std::string_view session_id,
                                                 ScreenshotSource source) {
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  if (!state.runtime || state.runtime->session_id != session_id) return std::optional<bool>();
  return std::optional<bool>(set_runtime_source(*state.runtime, std::move(source)));
}

core::Task<core::Status> switch_on(host::AppHandle app, VisualContextState& state, std::string session_id, bool paused) {
  auto start = switch_on_start(state, session_id);
  if (!start) co_return std::unexpected(std::move(start.error()));
  auto job = [app, options = start->options]() -> std::optional<core::Result<std::shared_ptr<DecisionClient>>> {
    try {
      return prepare_ai_screenshots(app, options);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto prepared = co_await core::Runtime::global().run_blocking(std::move(job));
  if (!prepared) co_return core::fail(std::string(kCouldNotPrepareCapture));
  if (!*prepared) co_return core::fail(screen_context_failure_text(app, session_id, prepared->error()));
  auto client = std::move(**prepared);
  auto present = renew_runtime(state, session_id, start->source, client, paused);
  if (!present) co_return std::unexpected(std::move(present.error()));
  if (!*present) {
    auto started = start_visual_context_session(app, session_id, start->source, client, true, paused, start->options);
    if (!started) co_return std::unexpected(std::move(started.error()));
  }
  // Said before the capture starts, so that what the capture then says is the last word.
  visual::publish_visual_context_status(app, session_id, kAiScreenshotsOnStatus);
  if (!paused) start_visual_capture_tasks(app);
  co_return core::ok();
}

core::Status switch_off(const host::AppHandle& app, VisualContextState& state, std::string_view session_id, bool paused) {
  cancel_visual_context_decisions(app);
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  if (state.runtime && state.runtime->session_id == session_id) {
    state.runtime->ai_enabled = false;
    state.runtime->paused = paused;
  }
  return core::ok();
}

// The source a chosen id stands for, after the checks a source other than the automatic one
// needs; a refused permission is also reported on screen.
core::Result<ScreenshotSource> resolve_screenshot_source_job(const host::AppHandle& app, const std::string& session_id,
                                                             const std::string& source_id) {
  const auto context = capture_context(app);
  if (source_id != kAutomaticSourceId) {
    for (auto check : {visual::ensure_screenshot_os_supported(), visual::ensure_screen_capture_permission(context)}) {
      if (!check) return core::fail(screen_context_failure_text(app, session_id, check.error()));
    }
  }
  return resolve_screenshot_source(context, source_id);
}

VisualContextState* visual_state(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  return state.get();
}

}  // namespace

core::Task<core::Result<sessions::Session>> require_current_recording(host::AppHandle app, std::string session_id) {
  auto manager = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!manager || !manager->manager) co_return core::fail(std::string(kOnlyDuringRecording));
  auto current = co_await manager->manager->fetch_session();
  if (!current) co_return core::fail(current.error().message());
  const bool live = current->state == storage::SessionState::Recording || current->state == storage::SessionState::Paused;
  if (current->id != session_id || !live) co_return core::fail(std::string(kOnlyDuringRecording));
  co_return std::move(*current);
}

core::Task<Answer> get_recording_visual_controls(std::string session_id, host::AppHandle app) {
  auto control = co_await host::lock_recording_control();
  co_return controls_answer(app, session_id);
}

namespace {

core::Task<Answer> set_ai_screenshots_unguarded(std::string session_id, bool enabled, host::AppHandle app) {
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(host::kTransitionInProgress));
  auto current = co_await require_current_recording(app, session_id);
  if (!current) co_return std::unexpected(std::move(current.error()));
  const bool paused = current->state == storage::SessionState::Paused;
  auto* state = visual_state(app);
  if (!state) co_return core::fail(std::string(kStateUnavailable));
  core::Status switched = core::ok();
  if (enabled) {
    switched = co_await switch_on(app, *state, session_id, paused);
  } else {
    switched = switch_off(app, *state, session_id, paused);
  }
  if (!switched) co_return std::unexpected(std::move(switched.error()));
  if (!enabled) visual::publish_visual_context_status(app, session_id, kAiScreenshotsOffStatus);
  co_return controls_answer(app, session_id);
}

}  // namespace

core::Task<Answer> set_recording_ai_screenshots(std::string session_id, bool enabled, host::AppHandle app) {
  // A check may refuse the switch before anything else, and is told how it ended.
  const auto action = enabled ? host::MeetingAction::EnableAiScreenshots : host::MeetingAction::DisableAiScreenshots;
  auto ticket = host::check_seam().guard_meeting_action(action, session_id);
  if (!ticket) co_return std::unexpected(std::move(ticket.error()));
  auto answer = co_await set_ai_screenshots_unguarded(session_id, enabled, std::move(app));
  host::check_seam().record_meeting_action(*ticket, session_id, answer.has_value());
  co_return answer;
}

core::Task<Answer> set_recording_screenshot_source(std::string session_id, std::string source_id, host::AppHandle app) {
  // A check that drives the front end may refuse business actions.
  if (auto refusal = host::check_seam().refuse_business_action()) co_return core::fail(std::move(*refusal));
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(host::kTransitionInProgress));
  auto current = co_await require_current_recording(app, session_id);
  if (!current) co_return std::unexpected(std::move(current.error()));
  const bool paused = current->state == storage::SessionState::Paused;
  auto job = [app, session_id, source_id]() -> std::optional<core::Result<ScreenshotSource>> {
    try {
      return resolve_screenshot_source_job(app, session_id, source_id);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto resolved = co_await core::Runtime::global().run_blocking(std::move(job));
  if (!resolved) co_return core::fail(std::string(kCouldNotSelectSource));
  if (!*resolved) co_return std::unexpected(std::move(resolved->error()));
  auto* state = visual_state(app);
  if (!state) co_return core::fail(std::string(kStateUnavailable));
  auto replaced = replace_source(*state, session_id, **resolved);
  if (!replaced) co_return std::unexpected(std::move(replaced.error()));
  const std::optional<bool> restart = *replaced;
  if (restart && *restart) start_visual_capture_tasks(app);
  if (!restart) {
    auto started = start_visual_context_session(app, session_id, std::move(**resolved), nullptr, false, paused,
                                                recording_options_for_session(*state, session_id));
    if (!started) co_return std::unexpected(std::move(started.error()));
  }
  visual::emit_visual_context_updated(app, session_id);
  co_return controls_answer(app, session_id);
}

}  // namespace quorvil::visual_commands
