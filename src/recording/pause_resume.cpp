/*
 * Pauses and resumes the current recording, held either by the audio pipeline in its slot or, when
 * the slot is empty, by the screen recorder. Each command passes the check, takes the transition
 * lock without waiting, does its work and reports the result to the check. A pause cuts the
 * capture, brings audio and transcript to disk, and only then changes the session and the windows.
 * A resume changes the session first, then starts the capture, and ends in announce_resumed.
 * During a pause the control lock is released while captured audio drains.
 */
#include "recording/pause_resume.h"

#include "host/check_seam.h"
#include "host/control_lock.h"
#include "host/error_event.h"
#include "host/recording_generation.h"
#include "host/transition_lock.h"
#include "live_transcription/live_transcript_queue.h"
#include "diagnostics/console_trace.h"
#include "recording/inactivity_meter.h"
#include "recording/power.h"
#include "recording/recorder_capture.h"
#include "recording/start_recording.h"
#include "recording/ui_sync.h"
#include "sessions/session.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"
#include "storage/transcript_store.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/obsolete_decisions.h"

namespace quorvil::recording {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

// The same text goes to the front end as an event and back to the caller as the answer, so the two
// cannot differ.
Envelope failed(const host::AppHandle& app, std::string prefix, const std::string& error) {
  auto text = std::move(prefix) + error;
  emit_generic_error(app, text);
  return Envelope::failure(std::move(text));
}

// The meeting as it is now recording, its autosave, power and windows told.
core::Task<Envelope> announce_resumed(host::AppHandle app, sessions::SessionManager& manager) {
  constexpr const char* kPrefix = "Failed to resume recording: ";
  const auto id = co_await manager.current_session_id();
  if (!id) co_return failed(app, kPrefix, "No active session");
  const auto& root = manager.store();
  auto store = [&root, &id] { return sessions::update_session_state(root, *id, storage::SessionState::Recording); };
  auto record = co_await manager.runtime().run_blocking(store);
  if (!record) co_return failed(app, kPrefix, "Storage error: " + record.error().message());
  // The steps from here on follow a stored Recording state; after a storage error autosave, power
  // and windows are left as they were.
  restart_transcript_autosave(app);
  set_recording_power_assertion(app, true);
  set_ui_recording(app, true);
  sync_recording_ui(app);
  visual_commands::start_visual_capture_tasks(app);
  sessions::publish_session_state(app, *id, storage::SessionState::Recording);
  co_return Envelope::ok(sessions::session_to_json(sessions::session_from_metadata(*record)));
}

// A paused recording through the screen recorder resumes with a new recorder recording.
core::Task<Envelope> resume_through_recorder(host::AppHandle app, sessions::SessionManager& manager) {
  constexpr const char* kPrefix = "Failed to resume recording: ";
  const auto id = co_await manager.current_session_id();
  if (!id) co_return failed(app, kPrefix, "No active session");
  // The session is switched before the recorder starts, so a refused change means that no recorder
  // is started at all.
  auto resumed = co_await manager.change_run_state(sessions::RunStateChange::Resume);
  if (!resumed) co_return failed(app, kPrefix, resumed.error().message());
  auto started = co_await start_recorder_capture(app, *id, pause_for_inactivity);
  // The session goes back to paused, or it would stand as recording with no recorder behind it.
  // The result of that step is ignored, and the caller gets the start error.
  if (!started) {
    (void)co_await manager.change_run_state(sessions::RunStateChange::Pause);
    co_return Envelope::failure(kPrefix + started.error().message);
  }
  co_return co_await announce_resumed(app, manager);
}

}  // namespace

core::Task<Envelope> pause_recording(host::AppHandle app, sessions::SessionManager& manager,
                                     capture::AudioPipelineState& pipelines,
                                     live_transcription::TranscriptAutosaveState& autosave) {
  // What was captured up to the request is kept, though the sources hand the last of it over
  // only after their latency and the processing loop takes it later still.
  const auto requested = capture::MonoClock::now();
  std::shared_ptr<live_transcription::LiveTranscriptLines> lines;
  std::shared_ptr<capture::KeptPcm> kept;
  std::shared_ptr<capture::CaptureCuts> cuts;
  std::shared_ptr<std::atomic<bool>> stop;
  {
    // The first of two visits to the slot. It only marks where the capture ends and copies the
    // shared pointers, so both locks are free again before the wait below.
    auto control = co_await host::lock_recording_control();
    auto held = co_await pipelines.lock();
    if (held) {
      capture::end_capture_at(*held.get(), requested);
      cuts = held.get()->cuts;
      stop = held.get()->stop_flag;
    }
  }
  if (cuts) co_await capture::await_capture_end(cuts, std::move(stop));
  // `cuts` is filled again only if the second visit finds a pipeline. Without this reset, one that
  // left the slot during the wait would still be waited for further down.
  cuts.reset();
  {
    // The slot has to be looked at afresh, because it was unlocked during the wait and its content
    // may have changed.
    auto control = co_await host::lock_recording_control();
    auto held = co_await pipelines.lock();
    if (held) {
      capture::pause_capture(*held.get());
      cuts = held.get()->cuts;
      lines = held.get()->live_lines;
      kept = held.get()->kept_pcm;
      diagnostics::trace_line("[pause_recording] custom pipeline paused");
    }
  }
  // Without a pipeline the screen recorder may hold the recording: it stops, and its lines
  // join the meeting's live transcript.
  if (!lines) co_await drain_recorder_lines(app, manager);
  if (cuts) co_await capture::await_capture_kept(std::move(cuts));
  // What was recorded up to the pause is on disk before the pause is answered; a failure
  // reaches the processing loop, which ends the capture.
  if (kept) {
    // The closure holds its own share of the kept audio, which therefore outlives the slot if the
    // pipeline is removed during the flush.
    auto flush = [kept] { return kept->sync(); };
    (void)co_await manager.runtime().run_blocking(std::move(flush));
  }
  // Autosave stops before the snapshot is written, so that no later autosave can replace the final
  // lines with older ones.
  co_await autosave.stop_transcript_autosave();
  const auto id = co_await manager.current_session_id();
  // `lines` is set only when a pipeline was paused; the lines of a screen recorder were already
  // handled by drain_recorder_lines.
  if (lines && id) {
    const auto& root = manager.store();
    auto snapshot = lines->snapshot();
    auto save = [&root, &id, &snapshot] { return storage::save_realtime_transcript(root, *id, snapshot); };
    auto saved = co_await manager.runtime().run_blocking(save);
    // A transcript that could not be saved is traced, and the pause goes on.
    if (!saved) diagnostics::trace_line("[pause_recording] live transcript not saved: " + saved.error().message(), core::log::Level::Warn);
  }
  // The session turns paused only after the audio and transcript steps. If it refuses, the
  // function ends here and neither the windows nor the power assertion are changed.
  auto paused = co_await manager.pause_session();
  if (!paused) co_return failed(app, "Failed to pause recording: ", paused.error().message());
  visual_commands::cancel_visual_context_decisions(app);
  set_ui_recording(app, false);
  sync_recording_ui(app);
  set_recording_power_assertion(app, false);
  stop_inactivity_meter(app);
  sessions::publish_session_state(app, paused->id, storage::SessionState::Paused);
  co_return Envelope::ok(sessions::session_to_json(*paused));
}

// Handed to the inactivity meter and the recorder capture as their way to pause. It calls
// pause_recording directly, without the command's check and transition lock, and answers false
// both when a needed state is missing and when the pause fails.
core::Task<bool> pause_for_inactivity(host::AppHandle app) {
  auto manager = app.states->try_state<sessions::SessionManagerState>();
  auto pipelines = app.states->try_state<capture::AudioPipelineState>();
  auto autosave = app.states->try_state<live_transcription::TranscriptAutosaveState>();
  if (!manager || !pipelines || !autosave) co_return false;
  auto answer = co_await pause_recording(app, *manager->manager, *pipelines, *autosave);
  co_return answer.success;
}

namespace {

// A second request during a transition is refused at once instead of queued. The lock sits in this
// frame, so it is held until the awaited pause has ended.
core::Task<Envelope> pause_unguarded(sessions::SessionManager& manager, capture::AudioPipelineState& pipeline_state,
                                     live_transcription::TranscriptAutosaveState& autosave_state, host::AppHandle app) {
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  co_return co_await pause_recording(app, manager, pipeline_state, autosave_state);
}

core::Task<Envelope> resume_unguarded(sessions::SessionManagerState& state, capture::AudioPipelineState& pipeline_state,
                                      host::AppHandle app) {
  constexpr const char* kPrefix = "Failed to resume recording: ";
  // The resumed audio is kept from the request on.
  const auto requested = capture::MonoClock::now();
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  auto& manager = *state.manager;
  bool through_recorder = false;
  {
    // The control lock comes first and the slot second, as in pause_recording; the opposite order
    // in one place could leave two coroutines waiting for each other.
    auto control = co_await host::lock_recording_control();
    auto held = co_await pipeline_state.lock();
    // Only the paused pipeline of this recording continues; a stopped, failed or older one is
    // left in its slot for the finish.
    const bool alive = held && !held.get()->stop_flag->load() && !held.get()->failure_claimed->load() &&
                       held.get()->recording_generation == host::current_recording_generation();
    // The recorder is considered only for an empty slot. So a live pipeline continues, a stopped,
    // failed or older one gives the "not running" error, and an empty slot leads to the recorder
    // if that path is selected and to the same error if not.
    through_recorder = !held && recorder_path_selected(app);
    if (!through_recorder) {
      if (!alive) co_return failed(app, kPrefix, std::string(kPipelineNotRunning));
      // The session must agree first; if it refuses, the pipeline stays paused.
      auto resumed = co_await manager.change_run_state(sessions::RunStateChange::Resume);
      if (!resumed) co_return failed(app, kPrefix, resumed.error().message());
      capture::resume_capture(*held.get(), requested);
      diagnostics::trace_line("[resume_recording] custom pipeline resumed");
      // The pause stopped the inactivity meter, so it is started again for this session and this
      // pipeline.
      const auto watched = co_await manager.current_session_id();
      if (watched) start_inactivity_meter(app, *watched, *held.get(), pause_for_inactivity);
    }
  }
  // The recorder's start waits for it to answer, outside the control lock.
  if (through_recorder) co_return co_await resume_through_recorder(app, manager);
  // Reached only by the pipeline path, with the slot and the control lock already released.
  co_return co_await announce_resumed(app, manager);
}

}  // namespace

// Both commands act on the current meeting; a check may refuse the action first, and is told how
// it ended.
core::Task<Envelope> pause_recording_command(sessions::SessionManagerState& state, desktop::UiStateWrapper&,
                                             capture::AudioPipelineState& pipeline_state,
                                             live_transcription::TranscriptAutosaveState& autosave_state,
                                             host::AppHandle app) {
  // The meeting is read once, so the check is told the result for the same meeting it was asked
  // about, even if the current one changes in between.
  const auto meeting = co_await state.manager->current_session_id();
  auto ticket = host::check_seam().guard_meeting_action(host::MeetingAction::PauseRecording, meeting);
  if (!ticket) co_return Envelope::failure(std::move(ticket.error().message));
  auto answer = co_await pause_unguarded(*state.manager, pipeline_state, autosave_state, std::move(app));
  // Failed pauses are recorded too, including one refused because another transition was running.
  host::check_seam().record_meeting_action(*ticket, meeting, answer.success);
  co_return answer;
}

// Follows the same steps as the pause command: the check may refuse before any lock is taken, and
// once it has agreed it is told the result.
core::Task<Envelope> resume_recording_command(sessions::SessionManagerState& state, desktop::UiStateWrapper&,
                                              capture::AudioPipelineState& pipeline_state,
                                              live_transcription::TranscriptAutosaveState&, host::AppHandle app) {
  const auto meeting = co_await state.manager->current_session_id();
  auto ticket = host::check_seam().guard_meeting_action(host::MeetingAction::ResumeRecording, meeting);
  if (!ticket) co_return Envelope::failure(std::move(ticket.error().message));
  auto answer = co_await resume_unguarded(state, pipeline_state, std::move(app));
  host::check_seam().record_meeting_action(*ticket, meeting, answer.success);
  co_return answer;
}

}  // namespace quorvil::recording
