/*
 * Runs a whole-meeting transcription as a recorded attempt. A pending record and a pointer to it
 * are stored first, then the chunks are sent one after another, and their items are gathered on
 * one meeting-wide timeline. The final state is written before the attempt is handed to the
 * session manager for commit. The batch result is used only if no chunk failed; otherwise, or when
 * there is no audio, the live lines are committed instead. File work runs on the runtime's
 * blocking workers, with the coroutine waiting for it.
 */
#include "batch_transcription/batch_transcription.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "core/ids.h"
#include "core/log.h"
#include "core/sha256.h"
#include "host/error_event.h"
#include "sessions/batch_naming_step.h"
#include "batch_transcription/batch_failures.h"
#include "batch_transcription/batch_words.h"
#include "diagnostics/console_trace.h"
#include "settings/settings_state.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/clock_files.h"
#include "storage/capture_recovery.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::batch_transcription {
namespace {

namespace fs = std::filesystem;
using capture::AudioPipelineError;
using storage::TranscriptLine;

constexpr const char* kBatchTarget = "quorvil::recording::batch";
constexpr std::size_t kWavHeaderBytes = 44;

// Without a settings state the answer is false, so names are not assigned automatically unless the
// setting can be read. The lock covers the read of the settings.
bool automatic_speaker_names_enabled(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  if (!state) return false;
  std::lock_guard lock(state->mutex());
  return state->locked_settings().automatic_speaker_names;
}

// What the blocking start step hands back to the coroutine. The key terms are collected there too,
// because building them reads stored notes.
struct Started {
  std::shared_ptr<sessions::FinishedBatchAttempt> attempt;
  fs::path data_dir;
  std::vector<std::string> keyterms;
};

// The pending record, then the pointer with the speaker names revision the attempt starts from.
core::Result<Started> start_attempt(const storage::StorageRoot& store, const BatchRunRequest& request,
                                    const std::shared_ptr<memory::MemoryJobContext>& memory_context) {
  // Everything below uses the pinned root, not the one passed in, and the same root is stored in
  // the attempt's origin for the later steps.
  auto pinned = storage::ensure_scoped_storage_root(store);
  if (!pinned) return core::fail(pinned.error().message());
  const storage::StorageRoot& root = pinned->root;
  auto attempt = std::make_shared<sessions::FinishedBatchAttempt>();
  auto& record = attempt->record;
  record.id = core::new_uuid();
  record.account_id = root.user_id();
  record.session_id = request.session_id;
  record.flow = request.flow;
  record.archive = request.archive;
  const fs::path session_dir = storage::session_dir_path(root, request.session_id);
  const fs::path data_dir = session_dir / "data";
  record.clock = speaker_evidence::archive_evidence_of_run(data_dir, request.capture);
  // Written before the pointer, so that the id is normally backed by a record by the time the
  // pointer names it. A failed write is only logged: the run goes on, and metadata_persisted
  // carries the outcome.
  auto pending = storage::write_batch_attempt_record(data_dir, record);
  if (!pending) {
    core::log::warn(kBatchTarget, "pending attempt record not written", {{"error", pending.error().message}});
  }
  record.metadata_persisted = pending.has_value();
  auto keyterms = build_batch_keyterms(root, request.session_id, batch_memory_entries(memory_context));
  // Held to the end of the function, so the revision read here and the pointer written below
  // belong together: no holder of the same lock can change the names in between. The slower work
  // above is done before taking it.
  std::lock_guard storage(storage::speaker_storage_lock());
  auto names = storage::load_speaker_names(root, request.session_id);
  if (!names) return core::fail(names.error().message());
  attempt->base_speaker_revision = names->revision;
  storage::BatchAttemptPointer pointer{storage::kBatchAttemptPointerVersion, record.id, false};
  // Unlike the pending record, the pointer is required: if it cannot be written the attempt does
  // not start.
  if (auto written = storage::write_batch_attempt_pointer(session_dir, pointer); !written) {
    return std::unexpected(written.error());
  }
  attempt->origin = sessions::BatchAttemptOrigin{root, session_dir, request.session_id};
  return Started{std::move(attempt), data_dir, std::move(keyterms)};
}

struct ChunkFailure {
  AudioPipelineError error;
  std::uint64_t chunk = 0;
};

// Spent credit and permanent refusals would give the same answer again, so they end the tries at
// once; every other kind is worth another upload.
bool retried(const AudioPipelineError& error) {
  return error.kind != AudioPipelineError::Kind::AsrInsufficientCredit &&
         error.kind != AudioPipelineError::Kind::AsrPermanent;
}

core::Task<capture::PipelineResult<BatchAnswer>> transcribe_chunk(core::net::HttpClient& client,
                                                                 const BatchRunRequest& request,
                                                                 const std::vector<std::string>& keyterms,
                                                                 const BatchChunk& chunk,
                                                                 std::chrono::milliseconds pause) {
  // Either the file or the in-memory bytes may carry the audio. The name sent along comes from the
  // path in both cases.
  BatchUpload upload;
  upload.file = chunk.file;
  upload.bytes = chunk.bytes;
  upload.upload_name = chunk.file.filename().string();
  upload.mime_type = chunk.mime_type;
  upload.language = request.language;
  upload.keyterms = keyterms;
  co_return co_await transcribe_with_retry(client, request.auth, std::move(upload), request.flow, pause);
}

}  // namespace

std::chrono::milliseconds batch_retry_pause(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<BatchTranscriptionState>() : nullptr;
  // Falls back to the pause of a default-constructed state, so both cases share one default value.
  return state ? state->retry_pause : BatchTranscriptionState{}.retry_pause;
}

// Prefers the client registered with the application and builds a new one only when there is none;
// the returned pointer keeps either alive for the run.
core::Result<std::shared_ptr<core::net::HttpClient>> batch_http_client(const host::AppHandle& app) {
  auto client = app.states ? app.states->try_state<core::net::HttpClient>() : nullptr;
  if (client) return client;
  return core::net::HttpClient::build();
}

// Returns the first success or the last error. The pause comes only between tries: with a limit of
// 3, a chunk that keeps failing in transport is sent three times with two pauses. The upload is
// passed as a copy on each try, since a moved one would be empty on the next.
core::Task<capture::PipelineResult<BatchAnswer>> transcribe_with_retry(core::net::HttpClient& client,
                                                                      const BatchAsrAuth& auth, BatchUpload upload,
                                                                      std::string label,
                                                                      std::chrono::milliseconds pause) {
  // A result of this type needs some value to begin with; the first pass of the loop overwrites
  // it.
  capture::PipelineResult<BatchAnswer> answer = std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::AsrTransport));
  for (int attempt = 1; attempt <= kBatchTriesPerUpload; ++attempt) {
    answer = co_await transcribe_audio_file(client, auth, upload);
    if (answer || !retried(answer.error()) || attempt == kBatchTriesPerUpload) break;
    diagnostics::trace_line(fmt::format("[finish_recording][custom] batch chunk {} attempt {}/{} failed ({}); retrying", label,
                           attempt, kBatchTriesPerUpload, answer.error().display()));
    core::log::info(kBatchTarget, "batch upload failed; retrying", {{"upload", label}});
    co_await core::sleep_for(pause);
  }
  co_return answer;
}

// Notes that cannot be loaded are passed over, leaving hints drawn from the memory entries alone,
// because key terms only help recognition and should not stop a run.
std::vector<std::string> build_batch_keyterms(const storage::StorageRoot& root, std::string_view session_id,
                                              const std::vector<memory::MemoryEntry>& memory_entries) {
  std::vector<std::string> corrected;
  if (auto notes = vocabulary::load_user_correction_notes(root, session_id)) {
    for (const auto& note : *notes) corrected.push_back(note.corrected);
  }
  return memory::collect_vocabulary_hints(corrected, memory_entries);
}

std::vector<memory::MemoryEntry> batch_memory_entries(const std::shared_ptr<memory::MemoryJobContext>& context) {
  return context ? context->entries : memory::new_memory_job_context()->entries;
}

// Offsets build up in list order, so the files must arrive in recording order. A file of 32044
// bytes holds 32000 bytes of audio, or 16000 two-byte samples, and moves the next chunk's offset
// by 16000 / kArchiveSampleRate seconds.
std::vector<BatchChunk> wav_chunks(const std::vector<fs::path>& files) {
  std::vector<BatchChunk> chunks;
  double offset = 0;
  for (const auto& file : files) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    // A file whose size cannot be read stays in the list with size 0 and adds nothing to the
    // offset, so its upload can still fail and be recorded as a chunk of its own.
    const std::uint64_t bytes = ec ? 0 : size;
    chunks.push_back(BatchChunk{file, nullptr, "audio/wav", bytes, offset});
    // The comparison keeps the unsigned subtraction from wrapping for files no longer than the
    // header.
    const std::uint64_t pcm = bytes > kWavHeaderBytes ? bytes - kWavHeaderBytes : 0;
    offset += static_cast<double>(pcm / 2) / kArchiveSampleRate;
  }
  return chunks;
}

// Hashes the audio of all files as one stream with the headers left out, so the digest depends on
// the samples and their order and not on where the files were split. Any file that is unreadable,
// too short or has an unexpected header makes the whole identity absent, never a partial one.
std::optional<storage::ArchiveIdentity> wav_archive_identity(const std::vector<fs::path>& files) {
  core::Sha256 digest;
  std::uint64_t pcm_bytes = 0;
  std::string buffer(1 << 20, '\0');
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string header(kWavHeaderBytes, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size()))) return std::nullopt;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec || size < kWavHeaderBytes) return std::nullopt;
    const std::uint64_t pcm = size - kWavHeaderBytes;
    // The header must equal, byte for byte, the one generated for this audio length. That ties the
    // length field to the real file size; an odd byte count is refused because samples take two
    // bytes.
    if (pcm % 2 != 0 || header != storage::recovery_wav_header(pcm)) return std::nullopt;
    std::uint64_t left = pcm;
    while (left > 0) {
      // Reads at most one buffer of 1 MiB at a time, so memory use stays fixed for long meetings.
      // A file of 2.5 MiB of audio takes three reads, the last of 0.5 MiB.
      const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
      if (!in.read(buffer.data(), want)) return std::nullopt;
      digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(want)));
      left -= static_cast<std::uint64_t>(want);
    }
    pcm_bytes += pcm;
  }
  return storage::ArchiveIdentity{kArchiveSampleRate, 1, pcm_bytes / 2, digest.hex()};
}

core::Task<core::Result<BatchRunResult>> run_batch_attempt(BatchRunRequest request) {
  auto& manager = *request.manager;
  const storage::StorageRoot store = manager.store();
  // The memory context is fetched here, as the lambda is created, and not later on the blocking
  // worker. The reference captures stay valid because the coroutine awaits the work before going
  // on.
  auto start = [&store, &request, memory_context = memory::current_memory_job_context()] {
    return start_attempt(store, request, memory_context);
  };
  auto started = co_await manager.runtime().run_blocking(std::move(start));
  // Carries its own code, so a caller can tell a run that never started from one that failed
  // later.
  if (!started) co_return core::fail(started.error().message, std::string(kBatchNotStarted));
  auto attempt = started->attempt;
  // Refers into the attempt, which the local shared pointer keeps alive to the end. A successful
  // start has always set the origin.
  const auto& root = attempt->origin->root;
  emit_pipeline_progress(request.app, "batch_transcription", 10, "Transcribing the whole meeting");

  BatchRunResult result;
  core::Json items = core::Json::array();
  std::vector<BatchFailureEntry> failures;
  std::string detected;  // the first language a chunk's answer named
  // Only a known archive with zero frames counts as no audio; when no archive identity is
  // available the chunks are still sent.
  const bool no_audio = request.archive && request.archive->frames == 0;
  if (!no_audio) {
    const auto client = QV_CO_TRY(batch_http_client(request.app));
    const auto pause = batch_retry_pause(request.app);
    const std::uint64_t total = request.chunks.size();
    for (std::uint64_t i = 0; i < total; ++i) {
      const auto& chunk = request.chunks[i];
      auto answer = co_await transcribe_chunk(*client, request, started->keyterms, chunk, pause);
      if (!answer) {
        const bool credit = answer.error().kind == AudioPipelineError::Kind::AsrInsufficientCredit;
        failures.push_back(batch_failure_entry(request.flow, i + 1, total, chunk.size, answer.error().display()));
        // The first failure supplies the text and the credit flag shown to the user; later ones
        // only add entries. Since a credit failure ends the loop, one that follows another kind of
        // failure does not set the flag.
        if (failures.size() == 1) {
          result.insufficient_credit = credit;
          result.failure_text = std::string(kBatchFailedPrefix) + redact_asr_provider_names(answer.error().display());
        }
        // No later chunk can get through a spent allowance.
        if (credit) break;
        continue;
      }
      // Item times count from the start of their chunk, so the chunk's offset is added. Offsets
      // were fixed beforehand, so a failed chunk leaves a gap and does not pull later items
      // forward.
      append_shifted_items(items, answer->items, chunk.offset_seconds);
      if (detected.empty()) detected = answer->language;
    }
  }
  result.no_audio = no_audio;
  result.transcription_failed = !failures.empty();

  auto& record = attempt->record;
  // Settled from the items before they are turned into lines, and it covers failed runs too, so
  // the stored record tells how the attempt ended even when the live lines are used.
  record.state = batch_attempt_final_state(record.archive, failures.size(), items, record.id);
  std::vector<TranscriptLine> lines;
  // One failed chunk out of ten is enough to fall back: a batch transcript with a hole never
  // replaces the live lines.
  const bool live_fallback = no_audio || result.transcription_failed;
  if (live_fallback) {
    lines = request.live_lines;
  } else {
    lines = batch_transcript_lines(items, BatchLineSource{record.id, request.capture_run_id, kArchiveSampleRate});
    attempt->batch_words = batch_words_file(record.id, items);
    if (!detected.empty()) attempt->asr_language = detected;
    attempt->clears_failures = true;
  }
  const fs::path data_dir = started->data_dir;
  // Runs on a blocking worker while this coroutine waits, which is why it may capture locals by
  // reference. The record is written with its final state before the evidence is derived from it.
  auto finish = [&failures, &root, &request, &data_dir, &record, &attempt] {
    // The status is dropped on purpose here: saving already traces its own failure, and a missing
    // failure record should not stop the commit.
    if (!failures.empty()) (void)save_batch_failures(root, request.session_id, failures);
    auto written = storage::write_batch_attempt_record(data_dir, record);
    attempt->clock_evidence = speaker_evidence::record_batch_attempt_evidence(record, data_dir);
    // The engine's own names ride with the attempt to its commit, never into its file; only a
    // succeeded attempt whose evidence is bound to its audio may be named automatically.
    if (record.state.kind == storage::AttemptState::Kind::Succeeded && attempt->clock_evidence) {
      attempt->own_attribution = sessions::own_batch_attribution(*attempt->clock_evidence);
      attempt->allows_automatic_naming = attempt->clock_evidence->bound();
    }
    return written;
  };
  auto finished = co_await manager.runtime().run_blocking(std::move(finish));
  // A record that could not be finalized is logged, and the transcript is committed all the same.
  if (!finished) core::log::warn(kBatchTarget, "final attempt record not written", {{"error", finished.error().message}});

  // Live lines are never named automatically by this run, whatever the setting says.
  const bool automatic = !live_fallback && automatic_speaker_names_enabled(request.app);
  result.attempt = attempt;
  // The fallback flag tells the commit which kind of lines it receives. The attempt is passed as a
  // shared pointer, so the result keeps referring to the same object that is committed.
  auto committed =
      co_await manager.commit_batch_attempt(attempt, std::move(lines), live_fallback, automatic, std::move(request.namer));
  if (!committed) co_return core::fail(committed.error().message());
  result.outcome = std::move(*committed);
  co_return result;
}

}  // namespace quorvil::batch_transcription
