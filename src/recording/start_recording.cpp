/*
 * Brings a meeting into recording before capture exists, and takes that back when capture fails to
 * start. The start passes its refusals first, then creates or reuses the session, saves what the
 * meeting keeps for its summary, and only then takes the power assertion and starts the autosave.
 * The rollback releases these and returns the meeting to its prepared state. The autosave gets
 * callables instead of values, so it looks up the running lines and the current session whenever
 * it asks for them.
 */
#include "recording/start_recording.h"

#include "capture/audio_pipeline_state.h"
#include "core/log.h"
#include "host/check_seam.h"
#include "host/error_event.h"
#include "live_transcription/transcript_autosave_state.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/meeting_lines.h"
#include "recording/credit_preflight.h"
#include "recording/power.h"
#include "recording/ui_sync.h"
#include "sessions/session_manager.h"
#include "settings/meeting_locale.h"
#include "templates/account_template_store.h"

namespace quorvil::recording {
namespace {

// Dumping the name as JSON quotes and escapes it, so a name with a line break stays on one trace
// line: Demo becomes Some("Demo"), and no name becomes None.
std::string debug_form(const std::optional<std::string>& name) {
  if (!name) return "None";
  return "Some(" + core::Json(*name).dump() + ")";
}

// The pipeline's lines, else those of a recording through the screen recorder.
core::Task<std::shared_ptr<live_transcription::LiveTranscriptLines>> running_lines(
    std::shared_ptr<capture::AudioPipelineState> pipelines) {
  // Both a missing pipeline state and a state that holds no pipeline fall back to the screen
  // recorder's lines.
  if (!pipelines) co_return recorder_sidecar::current_meeting_lines();
  auto held = co_await pipelines->lock();
  if (!held) co_return recorder_sidecar::current_meeting_lines();
  co_return held.get()->live_lines;
}

// Takes the shared pointer by value, so the coroutine's frame keeps the manager alive while it is
// suspended.
core::Task<std::optional<std::string>> current_id(std::shared_ptr<sessions::SessionManager> manager) {
  co_return co_await manager->current_session_id();
}

// The meeting keeps the template selected now; later changes to the account's templates
// only reach new meetings. A failure leaves the meeting to the account's selection.
void freeze_meeting_summary_template(const storage::StorageRoot& root, const std::string& session_id) {
  // A failed preparation is turned into a status, so that both it and a failed save end in the
  // single warning below.
  auto record = templates::prepare_meeting_summary_template();
  core::Status saved = record ? templates::save_meeting_summary_template(root, session_id, *record)
                              : core::Status(std::unexpected(record.error()));
  if (!saved)
    core::log::warn("quorvil::recording", "Could not save the default meeting summary template",
                    {{"error", saved.error().message}});
}

}  // namespace

void restart_transcript_autosave(const host::AppHandle& app) {
  auto autosave = app.states->try_state<live_transcription::TranscriptAutosaveState>();
  auto manager_state = app.states->try_state<sessions::SessionManagerState>();
  if (!autosave || !manager_state) return;
  live_transcription::AutosaveSources sources;
  auto pipelines = app.states->try_state<capture::AudioPipelineState>();
  // Looked up at each call: an autosave started while no pipeline is held finds the lines of one
  // registered later. The captured pointer may be null, which running_lines handles.
  sources.running_lines = [pipelines] { return running_lines(pipelines); };
  auto manager = manager_state->manager;
  sources.current_session_id = [manager] { return current_id(manager); };
  sources.root = manager->store();
  autosave->start_transcript_autosave(std::move(sources));
}

// The manager and the autosave are taken by reference, so the caller has to keep both alive until
// the task ends.
core::Task<bool> roll_back_recording_start(host::AppHandle app, sessions::SessionManager& manager, std::string session_id,
                                           live_transcription::TranscriptAutosaveState& autosave) {
  // Awaited first, so that the autosave has been stopped before the meeting goes back to its
  // prepared state.
  co_await autosave.stop_transcript_autosave();
  set_recording_power_assertion(app, false);
  auto reset = co_await manager.return_to_prepared_meeting(session_id);
  // A failed reset does not end the rollback: the windows must still stop showing a recording. The
  // caller learns of it through the returned false.
  if (!reset) {
    core::log::warn("quorvil::recording", "could not return the meeting to idle after a failed start",
                    {{"error", reset.error().message()}});
  }
  set_ui_recording(app, false);
  sync_recording_ui(app);
  co_return reset.has_value();
}

core::Task<StartRecordingOutcome> start_recording(host::AppHandle app, std::optional<std::string> name, bool provisional) {
  diagnostics::trace_line("[DEBUG] commands::start_recording called, session_name=" + debug_form(name));
  // A check that drives the front end may refuse business actions.
  if (auto refusal = host::check_seam().refuse_business_action()) {
    co_return StartRecordingOutcome{std::nullopt, std::move(*refusal), false};
  }

  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto refusal = co_await preflight_recording_credit(app); refusal) {
    // No session has been created at this point, so only the UI has to be put back.
    set_ui_recording(app, false);
    sync_recording_ui(app);
    (void)emit_error_event(app, host::new_error_payload(refusal->code, refusal->message));
    co_return StartRecordingOutcome{std::nullopt, refusal->message, false};
  }

  auto manager_state = app.states->try_state<sessions::SessionManagerState>();
  if (!manager_state) co_return StartRecordingOutcome{std::nullopt, std::string("No active session"), false};
  // A provisional flag without a name counts for nothing. This is worked out before the name is
  // moved away in the next call.
  const bool name_is_provisional = name.has_value() && provisional;
  auto session = co_await manager_state->manager->begin_session_recording(std::move(name), name_is_provisional);
  if (!session) {
    const std::string text = session.error().message();
    diagnostics::trace_line("[DEBUG] manager.start_recording FAILED: " + text, core::log::Level::Warn);
    emit_generic_error(app, "Failed to start recording: " + text);
    co_return StartRecordingOutcome{std::nullopt, text, false};
  }

  // The summary later needs the meeting's language; a start without it still records.
  if (auto saved = settings::save_session_meeting_locale(app, session->id); !saved) {
    core::log::warn("quorvil::recording", "Could not save meeting language: " + saved.error().message);
  }
  // Like the language above, a failure here is only logged and does not stop the recording.
  freeze_meeting_summary_template(manager_state->manager->store(), session->id);

  diagnostics::trace_line("[DEBUG] session created: id=" + session->id + ", state=" +
             std::string(storage::session_state_name(session->state)));
  // Taken after the last early return, so a refused or failed start leaves neither a power
  // assertion nor an autosave to undo.
  set_recording_power_assertion(app, true);
  restart_transcript_autosave(app);
  // The session is set exactly when started is true. The UI is not turned to recording here, since
  // capture is not on yet.
  co_return StartRecordingOutcome{std::move(*session), std::nullopt, true};
}

}  // namespace quorvil::recording
