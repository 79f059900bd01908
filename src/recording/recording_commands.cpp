#include "recording/recording_commands.h"

#include "core/log.h"
#include "host/check_seam.h"
#include "host/error_event.h"
#include "host/transition_lock.h"
#include "diagnostics/console_trace.h"
#include "recording/screen_context.h"
#include "recording/set_recording.h"
#include "recording/start_recording.h"

namespace quorvil::recording {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

}  // namespace

core::Task<Envelope> start_recording_with_screen_context(host::AppHandle app, ScreenContextStart start,
                                                         const host::TransitionLock::Guard& held,
                                                         sessions::SessionManagerState& state,
                                                         live_transcription::TranscriptAutosaveState& autosave_state) {
  (void)held;
  // A check that drives the front end may refuse business actions.
  if (auto refusal = host::check_seam().refuse_business_action()) co_return Envelope::failure(std::move(*refusal));
  auto outcome = co_await start_recording(app, std::move(start.name), start.name_is_provisional);
  if (!outcome.started || !outcome.session) co_return Envelope::failure(outcome.error.value_or("Failed to start recording"));
  const std::string session_id = outcome.session->id;

  auto capture = co_await set_recording(app, true);
  if (!capture) {
    (void)co_await roll_back_recording_start(app, *state.manager, session_id, autosave_state);
    co_return Envelope::failure(capture.error().message);
  }
  if (start.visual_monitor_id) {
    (void)co_await start_screen_context(app, session_id, *start.visual_monitor_id, start.visual_decision_options);
  }

  // The answer carries the recording's start as it was just stored.
  auto current = co_await state.manager->fetch_session();
  sessions::Session session = current ? std::move(*current) : std::move(*outcome.session);
  co_return Envelope::ok(sessions::session_to_json(session));
}

namespace {

// The start command's body, under its own hold of the transition lock.
core::Task<Envelope> start_unguarded(host::AppHandle app, std::optional<std::string> session_name,
                                     std::optional<std::string> visual_monitor_id,
                                     std::optional<commands::DecisionOptions> visual_decision_options,
                                     sessions::SessionManagerState& state,
                                     live_transcription::TranscriptAutosaveState& autosave_state) {
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  ScreenContextStart start{std::move(session_name), false, std::move(visual_monitor_id),
                           std::move(visual_decision_options), {}};
  co_return co_await start_recording_with_screen_context(std::move(app), std::move(start), *transition, state,
                                                         autosave_state);
}

}  // namespace

core::Task<Envelope> start_recording_command(std::optional<std::string> session_name,
                                             std::optional<std::string> visual_monitor_id,
                                             std::optional<commands::DecisionOptions> visual_decision_options,
                                             sessions::SessionManagerState& state,
                                             live_transcription::TranscriptAutosaveState& autosave_state,
                                             capture::AudioPipelineState& pipeline_state, host::AppHandle app) {
  (void)pipeline_state;
  // A check may refuse the start before anything else, and is told how it ended.
  auto ticket = host::check_seam().guard_meeting_action(host::MeetingAction::StartRecording, std::nullopt);
  if (!ticket) co_return Envelope::failure(std::move(ticket.error().message));
  auto answer = co_await start_unguarded(std::move(app), std::move(session_name), std::move(visual_monitor_id),
                                         std::move(visual_decision_options), state, autosave_state);
  std::optional<std::string> started;
  if (answer.data && answer.data->contains("id") && (*answer.data)["id"].is_string()) {
    started = (*answer.data)["id"].get<std::string>();
  }
  host::check_seam().record_meeting_action(*ticket, started, answer.success);
  co_return answer;
}

core::Task<core::Status> set_recording_command(bool is_recording, desktop::UiStateWrapper& state, settings::ConfigWrapper& config,
                                              capture::AudioPipelineState& pipeline_state, host::AppHandle app) {
  (void)state;
  (void)config;
  (void)pipeline_state;
  // A check that drives the front end may refuse business actions.
  if (auto refusal = host::check_seam().refuse_business_action()) co_return core::fail(std::move(*refusal));
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(host::kTransitionInProgress));
  auto result = co_await set_recording(app, is_recording);
  QV_CO_TRY(std::move(result));
  co_return core::ok();
}

core::Task<Envelope> stop_recording(sessions::SessionManagerState& state, host::AppHandle app) {
  auto session = co_await state.manager->fetch_session();
  if (!session) {
    const std::string text = session.error().message();
    emit_generic_error(app, "Failed to stop recording: " + text);
    co_return Envelope::failure(text);
  }
  co_return Envelope::ok(sessions::session_to_json(*session));
}

core::Task<core::Status> capture_from_device(std::string device_name, capture::AudioPipelineState& pipeline_state) {
  auto held = co_await pipeline_state.lock();
  if (!held) co_return core::fail(std::string(kNoActiveRecording));
  core::log::info("quorvil::recording", "[capture_from_device] switching loopback to '" + device_name + "'");
  held.get()->requested_system_device->set(std::move(device_name));
  co_return core::ok();
}

}  // namespace quorvil::recording
