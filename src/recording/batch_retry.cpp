/*
 * Transcribes a meeting's saved audio again and puts the result in place of the old transcript.
 * Control runs straight through retry_batch_transcription: claim the retry flag, then the
 * transition lock, read the inputs in a blocking job, resolve the authentication, run one batch
 * attempt, and last move the citations, which needs both the committed attempt and the old lines.
 * The two busy refusals return a bare failure envelope; later failures go through retry_failed, so
 * the user hears of them as an event too.
 */
#include "recording/batch_retry.h"

#include <algorithm>

#include "core/log.h"
#include "host/batch_retry_flag.h"
#include "host/error_event.h"
#include "host/transition_lock.h"
#include "batch_transcription/audio_chunk_listing.h"
#include "batch_transcription/batch_citation_rebind.h"
#include "recording/batch_finish.h"
#include "batch_transcription/batch_transcription.h"
#include "recording/capture_plan.h"
#include "recording/finish_speaker_naming.h"
#include "recording/recording_preparations.h"
#include "settings/settings_state.h"
#include "storage/transcript_store.h"

namespace quorvil::recording {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
namespace fs = std::filesystem;

// Clears the flag however the retry ends.
struct RetryFlag {
  bool held = false;
  RetryFlag() {
    bool expected = false;
    // Only the caller that turns false into true gets held. A second retry finds true, keeps held
    // false, and its destructor then leaves the running retry's flag alone.
    held = host::batch_retry_in_progress().compare_exchange_strong(expected, true);
  }
  ~RetryFlag() {
    if (held) host::batch_retry_in_progress().store(false);
  }
  // A copy would clear the flag when it died, while the original still counted itself as the
  // holder.
  RetryFlag(const RetryFlag&) = delete;
  RetryFlag& operator=(const RetryFlag&) = delete;
};

struct RetryInputs {
  std::vector<fs::path> files;
  std::optional<storage::ArchiveIdentity> archive;
  std::vector<storage::TranscriptLine> lines;
  std::string language;
};

core::Result<RetryInputs> read_retry_inputs(const storage::StorageRoot& store, const std::string& session_id,
                                            settings::AsrLanguage primary_language) {
  auto folder = storage::checked_session_dir_path(store, session_id);
  if (!folder) return core::fail(folder.error().message());
  RetryInputs inputs;
  inputs.files = batch_transcription::list_audio_chunk_paths(*folder / "audio");
  // The archive identity and the chunk list are both built from this order, so it must be settled
  // before either is made.
  std::sort(inputs.files.begin(), inputs.files.end());
  if (inputs.files.empty()) return core::fail(std::string(kNoSavedAudioChunks));
  inputs.archive = batch_transcription::wav_archive_identity(inputs.files);
  auto source = storage::read_session_transcript_source(store, session_id);
  if (!source) return core::fail(source.error().message());
  // Parsed before any attempt starts, so an unreadable transcript ends the retry with nothing
  // replaced.
  auto lines = storage::parse_transcript_lines(source->text);
  if (!lines) return std::unexpected(lines.error());
  inputs.lines = std::move(*lines);
  inputs.language = recording::resolve_meeting_language(store, session_id, primary_language);
  return inputs;
}

Envelope retry_failed(const host::AppHandle& app, const std::string& session_id, std::string text) {
  emit_session_error(app, session_id, std::string(kBatchRetryFailedCode), text);
  return Envelope::failure(std::move(text));
}

}  // namespace

core::Task<Envelope> retry_batch_transcription(std::string session_id, sessions::SessionManagerState& state,
                                               host::AppHandle app) {
  // Declared before the transition lock and so destroyed after it: the flag stays set until the
  // lock has been given up.
  RetryFlag flag;
  if (!flag.held) co_return Envelope::failure(std::string(kRetryAlreadyRunning));
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));

  auto manager = state.manager;
  const auto asr = settings::effective_asr_settings(app);
  const auto store = manager->store();
  // Capturing by reference works because these locals live in the coroutine frame, which stays
  // suspended until the blocking job is done.
  auto read = [&store, &session_id, &asr] { return read_retry_inputs(store, session_id, asr.primary_language); };
  auto inputs = co_await manager->runtime().run_blocking(std::move(read));
  if (!inputs) co_return retry_failed(app, session_id, inputs.error().message);
  auto auth = resolve_recording_batch_auth(app);
  if (!auth) co_return retry_failed(app, session_id, auth.error().message);

  batch_transcription::BatchRunRequest run;
  run.app = app;
  run.manager = manager;
  run.session_id = session_id;
  run.flow = std::string(batch_transcription::kBatchFlowRetry);
  run.chunks = batch_transcription::wav_chunks(inputs->files);
  run.archive = inputs->archive;
  // A copy, because the next line moves the originals into the request and the citation step still
  // needs the old lines.
  const std::vector<storage::TranscriptLine> old_lines = inputs->lines;
  run.live_lines = std::move(inputs->lines);
  run.auth = std::move(*auth);
  run.namer = app_batch_speaker_namer(app);
  run.language = inputs->language;
  auto ran = co_await run_batch_attempt(std::move(run));
  if (!ran) co_return retry_failed(app, session_id, ran.error().message);
  if (!ran->outcome.committed()) co_return retry_failed(app, session_id, "Transcription was superseded");
  if (ran->transcription_failed) co_return retry_failed(app, session_id, ran->failure_text);

  const auto& record = *ran->outcome.record;
  const auto attempt = committed_attempt_ref(*ran);
  auto rebind = [&store, &attempt, &old_lines] { return batch_transcription::rebind_citations_after_retry(store, attempt, old_lines); };
  auto rebound = co_await manager->runtime().run_blocking(std::move(rebind));
  // The new lines are already committed here, so this failure's text says that the transcript was
  // replaced.
  if (!rebound) {
    co_return retry_failed(app, session_id,
                           std::string(kCitationsNotCarriedOver) + rebound.error().message());
  }
  if (ran->outcome.was_active) (void)storage::emit_transcript_replace(app, session_id, record.lines);
  if (!record.transcript_markdown_refreshed) report_derived_refresh_failure(app, store, attempt);
  co_return Envelope::ok(core::Json(static_cast<std::uint64_t>(record.lines.size())));
}

}  // namespace quorvil::recording
