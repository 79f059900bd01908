/*
 * Transcribes a whole finished meeting from its recorded audio and answers the lines that replace
 * the live ones. The run goes in order: credentials, audio chunks, archive identity and language,
 * then the batch attempt and the reading of its outcome. An empty success means that no attempt
 * was made and the live transcript stays, `not_committed` means that the result was superseded,
 * and an error is passed on to the caller. Problems the user should hear about are sent as error
 * events beside the returned value.
 */
#include "recording/batch_finish.h"

#include <mutex>

#include "core/log.h"
#include "host/error_event.h"
#include "recording/capture_plan.h"
#include "recording/finish_speaker_naming.h"
#include "recording/recording_preparations.h"
#include "account/server_credentials.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/transcript_store.h"

namespace quorvil::recording {
namespace {

constexpr const char* kFinishBatchTarget = "quorvil::recording::batch";

// The finish's audio as chunks: the encoder's Ogg/Opus file in one piece when it made one.
std::vector<batch_transcription::BatchChunk> finish_chunks(const FinishedAudio& audio) {
  // The Ogg chunk borrows its folder from the first WAV file, so an empty WAV list must not reach
  // front(). With no encoded audio, or empty audio, the WAV files are sent instead.
  if (audio.encoded && *audio.encoded && !(*audio.encoded)->empty() && !audio.wav_files.empty()) {
    const auto& ogg = **audio.encoded;
    auto bytes = std::make_shared<const std::string>(ogg.begin(), ogg.end());
    const std::uint64_t size = bytes->size();
    return {batch_transcription::BatchChunk{audio.wav_files.front().parent_path() / "meeting.ogg", std::move(bytes), "audio/ogg", size, 0}};
  }
  return batch_transcription::wav_chunks(audio.wav_files);
}

void tell_transcription_failed(const host::AppHandle& app, const batch_transcription::BatchRunResult& result) {
  if (result.insufficient_credit) {
    emit_error_with_code(app, "INSUFFICIENT_CREDIT", std::string(kBatchCreditMessage));
  } else {
    emit_error_with_code(app, std::string(kBatchTranscriptionFailedCode), std::string(kBatchTranscriptionFailedMessage));
  }
}

}  // namespace

core::Result<batch_transcription::BatchAsrAuth> resolve_recording_batch_auth(const host::AppHandle& app) {
  const settings::AsrTranscriptionSettings asr = settings::effective_asr_settings(app);
  const settings::ApiKeysConfig keys = settings::config_or_default(settings::load_api_keys_config());
  std::optional<account::ServerCredentials> credentials;
  // Server credentials are resolved only when the settings choose the server, so a failure there
  // cannot block a run that uses the user's own key.
  if (asr.use_velterand_server) {
    auto resolved = account::resolve_server_credentials(app);
    if (!resolved) return core::fail("Credential resolution failed: " + resolved.error().message);
    credentials = std::move(*resolved);
  }
  return batch_transcription::resolve_batch_asr_auth(asr.use_velterand_server, keys.asr.elevenlabs, credentials);
}

// `result.attempt` must be set, as it is dereferenced unchecked. The speaker revision comes from
// the committed record when there is one, so the reference matches the names stored with it.
storage::BatchAttemptRef committed_attempt_ref(const batch_transcription::BatchRunResult& result) {
  auto ref = result.attempt->ref();
  if (result.outcome.record) ref.speaker_revision = result.outcome.record->names.revision;
  return ref;
}

void report_derived_refresh_failure(const host::AppHandle& app, const storage::StorageRoot& store,
                                    const storage::BatchAttemptRef& attempt) {
  // The lock is held across both the check and the event, so code that changes attempts under the
  // same lock cannot replace this one in between. An attempt that is no longer current is left
  // unreported.
  std::lock_guard storage(storage::speaker_storage_lock());
  if (!storage::batch_attempt_is_current(attempt, store, attempt.session_id)) return;
  emit_error_with_code(app, std::string(kBatchTranscriptionFailedCode), std::string(kDerivedRefreshFailedMessage));
}

core::Task<core::Result<std::optional<MeetingTranscription>>> transcribe_finished_meeting(
    BatchTranscriptionRequest request) {
  using Out = std::optional<MeetingTranscription>;
  auto auth = resolve_recording_batch_auth(request.app);
  if (!auth) {
    // Nothing can be sent: the live transcript stays, as after a failed transcription.
    core::log::warn(kFinishBatchTarget, "whole-meeting transcription cannot authenticate", {{"error", auth.error().message}});
    emit_error_with_code(request.app, std::string(kBatchTranscriptionFailedCode), std::string(kBatchTranscriptionFailedMessage));
    co_return Out{};
  }
  auto& manager = *request.manager;
  const FinishedAudio& audio = *request.audio;
  batch_transcription::BatchRunRequest run;
  run.app = request.app;
  run.manager = request.manager;
  run.session_id = request.session_id;
  run.flow = std::string(batch_transcription::kBatchFlowFinish);
  run.chunks = finish_chunks(audio);
  run.capture_run_id = audio.capture_run_id;
  run.capture = audio.capture;
  run.live_lines = *request.live_lines;
  run.auth = std::move(*auth);
  run.namer = app_batch_speaker_namer(request.app);
  const auto asr = settings::effective_asr_settings(request.app);
  const auto& files = audio.wav_files;
  const auto store = manager.store();
  // The lambda captures the coroutine's locals by reference and fills `run` in place. That holds
  // because the coroutine stays suspended until the work is done, and `run` is moved away only
  // afterwards.
  auto prepare = [&run, &files, &store, &request, &asr] {
    run.archive = batch_transcription::wav_archive_identity(files);
    run.language = recording::resolve_meeting_language(store, request.session_id, asr.primary_language);
  };
  co_await manager.runtime().run_blocking(std::move(prepare));
  auto ran = co_await run_batch_attempt(std::move(run));
  if (!ran) {
    // An attempt that never started is logged but sends no error event, and the caller sees the
    // same empty result as for missing credentials. Any other error is returned as one.
    if (ran.error().code == batch_transcription::kBatchNotStarted) {
      core::log::warn(kFinishBatchTarget, "whole-meeting transcription not started; the live transcript is kept",
                      {{"error", ran.error().message}});
      co_return Out{};
    }
    co_return std::unexpected(ran.error());
  }
  MeetingTranscription out;
  // This check comes before the record is read below, and a superseded run returns here without
  // telling the user of a failure.
  if (!ran->outcome.committed()) {
    out.not_committed = "Transcription was superseded";
    co_return Out{std::move(out)};
  }
  // A committed outcome can still carry a failed transcription, so the user is told and the
  // record's lines are returned all the same.
  if (ran->transcription_failed) tell_transcription_failed(request.app, *ran);
  out.lines = ran->outcome.record->lines;
  out.was_active = ran->outcome.was_active;
  out.origin = committed_attempt_ref(*ran);
  // The lines are already committed at this point, so a stale Markdown copy is reported without
  // failing the result.
  if (!ran->outcome.record->transcript_markdown_refreshed) {
    report_derived_refresh_failure(request.app, store, *out.origin);
  }
  co_return Out{std::move(out)};
}

}  // namespace quorvil::recording
