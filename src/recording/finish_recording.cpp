#include "recording/finish_recording.h"

#include <limits>

#include "core/clock.h"
#include "memory/account_memory.h"
#include "core/log.h"
#include "core/text.h"
#include "diagnostics/processing_timing.h"
#include "host/check_seam.h"
#include "host/control_lock.h"
#include "host/error_event.h"
#include "host/recording_generation.h"
#include "live_transcription/live_transcript_consumer.h"
#include "model_jobs/model_job_scope.h"
#include "recording/recorder_capture.h"
#include "recording/finish_exit_guards.h"
#include "recording/finish_stages.h"
#include "recording/model_stages.h"
#include "recording/inactivity_meter.h"
#include "recording/meeting_audio_archive.h"
#include "recording/meeting_end_record.h"
#include "recording/power.h"
#include "recording/screen_context.h"
#include "recording/ui_sync.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"
#include "storage/account_scope.h"
#include "storage/capture_recovery.h"
#include "storage/recording_files.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"

namespace quorvil::recording {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
using storage::SessionState;
using storage::TranscriptLine;

constexpr const char* kFinishRecordingLog = "quorvil::recording";

// What the capture left for the finish once it stopped.
struct StoppedCapture {
  std::string session_id;
  std::vector<TranscriptLine> lines;
  FinishedAudio audio;
};

bool batch_mode(settings::ConfigWrapper& config) {
  return config.copy().asr_transcription.cloud_stt_mode != settings::CloudSttMode::Realtime;
}

// The live-transcription mode as the timing journal names it.
std::string_view asr_mode_name(settings::ConfigWrapper& config) {
  switch (config.copy().asr_transcription.cloud_stt_mode) {
    case settings::CloudSttMode::Batch:
      return "Batch";
    case settings::CloudSttMode::Realtime:
      return "Realtime";
    case settings::CloudSttMode::RealtimeBatch:
      return "RealtimeBatch";
  }
  return "Realtime";
}

// Nothing keeps the display awake or shows the recording any more.
void settle_capture_ui(const host::AppHandle& app) {
  set_recording_power_assertion(app, false);
  set_ui_recording(app, false);
  sync_recording_ui(app);
  stop_inactivity_meter(app);
}

// The windows say at once that the meeting is finishing: stopping the capture waits a few
// seconds for the live transcript's last words, and nothing of a recording (its ring, pause,
// discard) applies any more meanwhile. The screen capture ends first, so that the recording
// stopping does not throw away the screenshots still being decided.
void announce_finishing(const host::AppHandle& app, const std::string& session_id) {
  end_screen_capture_for_finish(app);
  set_ui_recording(app, false);
  sync_recording_ui(app);
  if (app.shell) (void)app.shell->emit_all(kFinishingEvent, core::Json{{"sessionId", session_id}});
}

// A failure before the transcript is committed: the meeting (when there is one) goes to
// error with its audio and live transcript left as they are.
core::Task<FinishOutcome> fail_finish(host::AppHandle app, sessions::SessionManager& manager,
                                      std::optional<std::string> session_id, std::string reason) {
  if (session_id) {
    (void)co_await manager.change_run_state(sessions::RunStateChange::Fail);
    const auto& root = manager.store();
    auto mark = [&root, &session_id] { return sessions::update_session_state(root, *session_id, SessionState::Error); };
    auto marked = co_await manager.runtime().run_blocking(std::move(mark));
    if (!marked) {
      core::log::warn(kFinishRecordingLog, "could not store the failed finish", {{"error", marked.error().message()}});
    }
    sessions::publish_session_state(app, *session_id, SessionState::Error);
  }
  std::string text = std::string(kFinishFailedPrefix) + reason;
  emit_generic_error(app, text);
  FinishOutcome outcome;
  outcome.error = std::move(text);
  co_return outcome;
}

std::optional<storage::RecordedCapture> recorded_capture(const std::optional<capture::CaptureIdentity>& identity) {
  if (!identity || !identity->account_id ||
      *identity->account_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return storage::RecordedCapture{static_cast<std::int64_t>(*identity->account_id), identity->session_id,
                                  identity->recording_generation, identity->capture_run_id};
}

core::Task<void> seal_archive_clock(const FinishStages& stages, const capture::AudioPipelineHandle& handle) {
  if (!handle.archive_clock) co_return;
  co_await stages.seal_archive_clock(handle.archive_clock, handle.kept_pcm);
}

// The encoder is told to complete its file and awaited within its limit.
core::Task<capture::EncoderResult> await_encoder(capture::LiveEncoderHandle& encoder, std::chrono::milliseconds limit) {
  encoder.request_finish();
  const auto& task = encoder.task();
  if (!co_await task.wait_for(limit)) {
    task.abort();
    co_return core::fail(std::string(kEncoderTimeout));
  }
  auto value = task.take_value();
  if (!value) co_return core::fail(std::string(kEncoderTaskLost));
  co_return std::move(*value);
}

core::Result<std::vector<TranscriptLine>> read_live_transcript(const storage::StorageRoot& root,
                                                               const std::string& session_id) {
  auto text = storage::read_utf8_file(storage::realtime_transcript_json_path(root, session_id));
  if (!text) {
    if (text.error().is_not_found()) return std::vector<TranscriptLine>{};
    return core::fail(text.error().message());
  }
  return storage::parse_transcript_lines(*text);
}

// A capture that failed earlier left no pipeline: its verified recovery copy holds the audio
// (kept as it is) and the lines; without one the autosaved live transcript is all there is.
core::Result<StoppedCapture> recovered_capture(const storage::StorageRoot& root, const std::string& session_id) {
  StoppedCapture stopped;
  stopped.session_id = session_id;
  auto receipt = storage::verify_capture_recovery(root, session_id);
  if (!receipt) {
    core::log::warn(kFinishRecordingLog, "capture recovery copy not usable; finishing from the autosaved transcript",
                    {{"error", receipt.error().message()}});
  } else if (*receipt && (*receipt)->pcm_bytes > 0) {
    stopped.audio.pcm_bytes = (*receipt)->pcm_bytes;
    stopped.audio.wav_files.push_back(storage::session_dir_path(root, session_id) / "audio" / "0001.wav");
  }
  auto lines = read_live_transcript(root, session_id);
  if (!lines) return std::unexpected(lines.error());
  stopped.lines = std::move(*lines);
  return stopped;
}

// Stores the live lines, then the kept audio read back from its file (no one appends to it
// any more), which is not needed once the WAV files are on disk. Both are tried; the first
// failure is answered.
core::Status archive_capture(const storage::StorageRoot& root, const capture::AudioPipelineHandle& handle,
                             StoppedCapture& stopped) {
  core::Status result = core::ok();
  if (auto saved = storage::save_realtime_transcript(root, stopped.session_id, stopped.lines); !saved) {
    result = core::fail(saved.error().message());
  }
  auto files = write_meeting_wav_files(root, stopped.session_id, *handle.kept_pcm);
  if (!files) return result ? std::unexpected(files.error()) : result;
  stopped.audio.wav_files = std::move(*files);
  stopped.audio.pcm_bytes = handle.kept_pcm->size() - handle.kept_pcm->size() % 2;
  if (const auto& kept = handle.kept_pcm->path()) {
    if (auto ec = storage::remove_recording_file(*kept)) {
      core::log::warn(kFinishRecordingLog, "the recording's audio file stays beside its WAV files", {{"error", ec.message()}});
    }
  }
  return result;
}

// Once a transcript is committed it holds what the line journal kept against a crash.
void forget_line_journal(sessions::SessionManager& manager, const std::string& session_id) {
  if (auto ec = storage::remove_recording_file(
          storage::line_journal_path(storage::session_dir_path(manager.store(), session_id)))) {
    core::log::warn(kFinishRecordingLog, "the live line journal stays in the meeting folder", {{"error", ec.message()}});
  }
}

struct CaptureStop {
  std::optional<StoppedCapture> stopped;
  std::optional<FinishOutcome> failed;
};

// Up to the processing state, under the control lock: the capture is stopped, its audio and
// lines stored, the meeting's end recorded.
core::Task<CaptureStop> stop_capture(host::AppHandle app, sessions::SessionManager& manager,
                                     capture::AudioPipelineState& pipelines,
                                     live_transcription::TranscriptAutosaveState& autosave, const FinishStages& stages) {
  CaptureStop out;
  auto control = co_await host::lock_recording_control();
  const auto session_id = co_await manager.current_session_id();
  if (!session_id) {
    out.failed = co_await fail_finish(app, manager, std::nullopt, sessions::SessionManagerError::no_active_session().message());
    co_return out;
  }
  const auto run_state = co_await manager.current_session_state();
  if (run_state != SessionState::Recording && run_state != SessionState::Paused && run_state != SessionState::Processing) {
    const auto refused = sessions::SessionManagerError::state_error(sessions::InvalidTransition{run_state, SessionState::Processing});
    out.failed = co_await fail_finish(app, manager, std::nullopt, refused.message());
    co_return out;
  }

  announce_finishing(app, *session_id);
  // Capture-failure and recovery work of this capture stands down from here on.
  host::advance_recording_generation();
  co_await autosave.stop_transcript_autosave();
  std::unique_ptr<capture::AudioPipelineHandle> handle;
  {
    auto held = co_await pipelines.lock();
    handle = std::move(*held.handle);
  }
  const auto& root = manager.store();
  core::Result<StoppedCapture> stopped = StoppedCapture{};
  if (handle) {
    co_await capture::shutdown_audio_pipeline(*handle);
    co_await seal_archive_clock(stages, *handle);
    stopped->session_id = *session_id;
    stopped->audio.capture_run_id = handle->capture_run_id;
    stopped->audio.capture = recorded_capture(handle->capture_identity);
    if (handle->encoder) stopped->audio.encoded = co_await await_encoder(*handle->encoder, stages.encoder_limit);
    if (handle->live_lines) stopped->lines = live_transcription::snapshot_live_transcript_lines(*handle->live_lines);
    auto archive = [&root, &handle, &stopped] { return archive_capture(root, *handle, *stopped); };
    auto archived = co_await manager.runtime().run_blocking(std::move(archive));
    if (!archived) stopped = std::unexpected(archived.error());
  } else {
    // A recording through the screen recorder leaves its lines in the live transcript.
    co_await drain_recorder_lines(app, manager);
    forget_recorder_lines();
    auto recover = [&root, &session_id] { return recovered_capture(root, *session_id); };
    stopped = co_await manager.runtime().run_blocking(std::move(recover));
  }
  handle.reset();
  settle_capture_ui(app);
  if (!stopped) {
    out.failed = co_await fail_finish(app, manager, session_id, stopped.error().message);
    co_return out;
  }

  const auto duration = pcm_duration_ms(stopped->audio.pcm_bytes);
  auto record_end = [&root, &session_id, duration] {
    return persist_meeting_end(root, *session_id, core::now_utc(), duration);
  };
  auto ended = co_await manager.runtime().run_blocking(std::move(record_end));
  if (!ended) {
    out.failed = co_await fail_finish(app, manager, session_id, "Storage error: " + ended.error().message());
    co_return out;
  }
  auto processing = co_await manager.change_run_state(sessions::RunStateChange::Finish);
  if (!processing) {
    out.failed = co_await fail_finish(app, manager, session_id, processing.error().message());
    co_return out;
  }
  sessions::publish_session_state(app, *session_id, SessionState::Processing);
  out.stopped = std::move(*stopped);
  co_return out;
}

// After the transcript: the model stages for a transcript with words in it, then ready, then
// what a ready meeting gets.
core::Task<FinishOutcome> complete_meeting(host::AppHandle app, sessions::SessionManager& manager,
                                           const FinishStages& stages, const std::string& session_id,
                                           const std::vector<TranscriptLine>& transcript,
                                           std::optional<storage::BatchAttemptRef> origin,
                                           diagnostics::ProcessingTimer& timer, std::int64_t stopped_at_ms,
                                           FinishExitGuards& hold) {
  ModelStageInput input{app, session_id, std::make_shared<const std::vector<TranscriptLine>>(transcript), origin};
  auto produced = co_await run_model_stages(input, stages.model, manager, timer, stopped_at_ms);
  diagnostics::record_processing_stage_started(timer, "result_merge_persistence_and_ui");
  auto ready = co_await manager.finalize_session_ready(session_id, produced.todos, std::move(origin));
  FinishOutcome outcome;
  if (!ready) {
    // Reported as a failure: the meeting did not become ready.
    std::string text = std::string(kMarkReadyFailedPrefix) + ready.error().message();
    emit_generic_error(app, text);
    (void)co_await manager.change_run_state(sessions::RunStateChange::Fail);
    outcome.error = std::move(text);
    co_return outcome;
  }
  if (!*ready) {
    outcome.error = std::string(kTranscriptionSuperseded);
    co_return outcome;
  }
  co_await complete_ready_meeting(std::move(input), stages.model, manager, std::move(produced.todos),
                                  std::move(produced.published_summary));
  // The finish is over before the meeting reads as ready: a recording started at "Meeting
  // ready" finds the transition lock free.
  hold.end();
  sessions::publish_session_state(app, session_id, SessionState::Ready);
  timer.reached_end = true;
  outcome.success = true;
  outcome.session = std::move(**ready);
  co_return outcome;
}

core::Task<FinishOutcome> run_finish(host::AppHandle app, sessions::SessionManagerState& state,
                                     capture::AudioPipelineState& pipeline_state,
                                     live_transcription::TranscriptAutosaveState& autosave_state,
                                     settings::ConfigWrapper& config, host::TransitionLock::Guard transition) {
  const auto started = std::chrono::steady_clock::now();
  auto& manager = *state.manager;
  const FinishStages stages = registered_finish_stages(app);

  // The journal and the exit guards cover the whole finish; they are let go on every path.
  const auto finishing = co_await manager.current_session_id();
  diagnostics::ProcessingTimer timer =
      finishing ? diagnostics::start_processing_timing(*finishing, "live_finish", started)
                : diagnostics::ProcessingTimer(diagnostics::open_processing_timing(std::nullopt), "live_finish", started);
  FinishExitGuards hold(app, finishing, std::move(transition));
  diagnostics::record_processing_stage_started(timer, "capture_stop_asr_drain_and_audio_archive");
  diagnostics::record_processing_event(timer, "asr_mode", core::Json{{"mode", std::string(asr_mode_name(config))}});

  auto capture = co_await stop_capture(app, manager, pipeline_state, autosave_state, stages);
  if (capture.failed) co_return std::move(*capture.failed);
  auto& stopped = *capture.stopped;
  const std::string session_id = stopped.session_id;
  const auto stopped_at_ms = core::unix_millis(core::now_utc());

  diagnostics::record_processing_stage_started(timer, "batch_transcription_or_realtime_selection");
  if (batch_mode(config)) {
    diagnostics::record_processing_stage_started(timer, "audio_chunking_and_asr_configuration");
    BatchTranscriptionRequest request;
    request.app = app;
    request.manager = state.manager;
    request.session_id = session_id;
    request.audio = &stopped.audio;
    request.live_lines = &stopped.lines;
    auto batch = co_await stages.transcribe_meeting(std::move(request));
    if (!batch) co_return co_await fail_finish(app, manager, session_id, batch.error().message);
    if (*batch) {
      auto& transcription = **batch;
      if (transcription.not_committed) {
        FinishOutcome outcome;
        outcome.error = std::move(*transcription.not_committed);
        co_return outcome;
      }
      forget_line_journal(manager, session_id);
      if (transcription.was_active) (void)storage::emit_transcript_replace(app, session_id, transcription.lines);
      co_return co_await complete_meeting(app, manager, stages, session_id, transcription.lines,
                                          std::move(transcription.origin), timer, stopped_at_ms, hold);
    }
  }

  auto committed = co_await manager.commit_transcript_speaker_state(session_id, stopped.lines);
  if (!committed) co_return co_await fail_finish(app, manager, session_id, committed.error().message());
  forget_line_journal(manager, session_id);
  if (committed->was_active) (void)storage::emit_transcript_replace(app, session_id, committed->speaker_lines);

  co_return co_await complete_meeting(app, manager, stages, session_id, committed->speaker_lines, std::nullopt, timer,
                                      stopped_at_ms, hold);
}

}  // namespace

// The model jobs of the finish share one scope, bound to the signed-in account's storage so
// that later finishes of the account reuse its job profiles.
core::Task<FinishOutcome> run_finish_in_memory_scope(host::AppHandle app, sessions::SessionManagerState& state,
                                                     capture::AudioPipelineState& pipeline_state,
                                                     live_transcription::TranscriptAutosaveState& autosave_state,
                                                     settings::ConfigWrapper& config, host::TransitionLock::Guard transition) {
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto finish = run_finish(std::move(app), state, pipeline_state, autosave_state, config, std::move(transition));
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(finish));
  auto remembered = memory::with_memory_scope(std::move(scoped));
  co_return co_await std::move(remembered);
}

core::Task<Envelope> finish_recording_command(sessions::SessionManagerState& state,
                                              capture::AudioPipelineState& pipeline_state,
                                              live_transcription::TranscriptAutosaveState& autosave_state,
                                              settings::ConfigWrapper& config, host::AppHandle app) {
  const auto meeting = co_await state.manager->current_session_id();
  // A check may refuse the finish before anything else, and is told how it ended.
  auto ticket = host::check_seam().guard_meeting_action(host::MeetingAction::FinishRecording, meeting);
  if (!ticket) co_return Envelope::failure(std::move(ticket.error().message));
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) {
    host::check_seam().record_meeting_action(*ticket, meeting, false);
    co_return Envelope::failure(std::string(host::kTransitionInProgress));
  }
  auto outcome =
      co_await run_finish_in_memory_scope(app, state, pipeline_state, autosave_state, config, std::move(*transition));
  const bool finished = outcome.success && outcome.session;
  host::check_seam().record_meeting_action(*ticket, finished ? std::optional(outcome.session->id) : meeting, finished);
  if (!finished) co_return Envelope::failure(outcome.error.value_or(std::string()));
  co_return Envelope::ok(sessions::session_to_json(*outcome.session));
}

}  // namespace quorvil::recording
