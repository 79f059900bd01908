/*
 * Turns the meeting's copy of an imported file into a committed transcript, through the batch
 * speech service or from a transcript cache. transcribe_imported_media checks the file and the
 * authentication first, then completes the upload's language and key terms, because the cache key
 * is computed from them. A cache hit and a service answer end in the same two values, the answer
 * and its lines, so the steps after that are shared: blank lines dropped, side files written,
 * lines committed. The work handed to blocking workers refers to the coroutine's locals, so each
 * job is awaited before the next step starts.
 */
#include "recording_import/import_transcription.h"

#include <fmt/format.h>

#include "core/ids.h"
#include "core/log.h"
#include "host/error_event.h"
#include "memory/account_memory.h"
#include "batch_transcription/batch_failures.h"
#include "batch_transcription/batch_transcription.h"
#include "batch_transcription/batch_words.h"
#include "recording/capture_plan.h"
#include "diagnostics/console_trace.h"
#include "recording_import/import_support.h"
#include "recording_import/transcript_cache.h"
#include "recording/recording_preparations.h"
#include "account/server_credentials.h"
#include "settings/api_keys_config.h"
#include "settings/meeting_locale.h"
#include "settings/settings_state.h"
#include "storage/file_replace.h"
#include "storage/transcript_store.h"
#include "visual_commands/transcript_cache_key.h"

namespace quorvil::recording_import {
namespace {

using Failed = std::unexpected<ImportFailure>;
constexpr std::string_view kImportTranscriptionTarget = "quorvil::recording::import";

// The speech service's authentication: server-routed with the product server's credentials
// (when they cannot be resolved the import goes on without them), or the user's own key.
std::expected<batch_transcription::BatchAsrAuth, ImportFailure> import_batch_auth(const host::AppHandle& app,
                                                             const settings::AsrTranscriptionSettings& asr) {
  const settings::ApiKeysConfig keys = settings::config_or_default(settings::load_api_keys_config());
  std::optional<account::ServerCredentials> credentials;
  // Failed credentials are only traced here and stay empty; with the user's own key they are not
  // asked for at all. resolve_batch_asr_auth below gets the result either way, and its error is
  // the one that ends the import.
  if (asr.use_velterand_server) {
    auto resolved = account::resolve_server_credentials(app);
    if (resolved) {
      credentials = std::move(*resolved);
    } else {
      diagnostics::trace_line("[import_recording] credential resolution failed: " + resolved.error().message,
                              core::log::Level::Warn);
    }
  }
  auto auth = batch_transcription::resolve_batch_asr_auth(asr.use_velterand_server, keys.asr.elevenlabs, credentials);
  if (!auth) return Failed(ImportFailure{"Batch transcription config error: " + auth.error().message});
  return std::move(*auth);
}

// The error_code overload reports a missing or unreadable file as an import failure instead of
// throwing out of the coroutine. The size itself is used later only in the failure record.
std::expected<std::uint64_t, ImportFailure> media_size(const std::filesystem::path& media) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(media, ec);
  if (ec) return Failed(ImportFailure{"Failed to read audio file: " + ec.message()});
  return size;
}

// The service's timed items as lines, blank ones kept. No attempt record stands behind them, so
// the lines keep the service's speaker labels without an attempt's speaker identity.
std::vector<storage::TranscriptLine> answer_lines(const core::Json& items) {
  auto lines = batch_transcript_lines(items, batch_transcription::BatchLineSource{core::new_uuid(), std::nullopt, batch_transcription::kArchiveSampleRate});
  for (auto& line : lines) line.speaker_identity.reset();
  return lines;
}

// The relay's base address of a server-routed request; none for the user's own key.
std::optional<std::string> cache_relay(const batch_transcription::BatchAsrAuth& auth) {
  // A routed request hands its base address to the cache key computation, a request with the
  // user's own key hands it none.
  if (const auto* routed = std::get_if<batch_transcription::RoutedBatchAuth>(&auth)) return routed->credentials.base_url;
  return std::nullopt;
}

// The key and the entry under it, when one reads as valid; a file that cannot be read for the
// key means no key and so no cache.
struct CacheLookup {
  // Three states are possible: all empty (no lookup, or no key), key and path without an entry (a
  // miss, to be filled after transcription), and all three (a hit).
  std::optional<std::string> key;
  std::optional<std::filesystem::path> path;
  std::optional<TranscriptCacheEntry> entry;
};

CacheLookup look_up_transcript(const storage::StorageRoot& root, const std::filesystem::path& media,
                               const batch_transcription::BatchUpload& upload,
                               const batch_transcription::BatchAsrAuth& auth) {
  // The key is taken from the file, the language, the key terms and the relay; the upload's name
  // and media type are not passed. The upload must therefore be complete before this call.
  auto key = visual_commands::transcript_cache_key_of_file(media, upload.language, upload.keyterms, cache_relay(auth));
  if (!key) return {};
  // The path is kept even when no entry can be read there, since the caller writes the new entry
  // to it.
  CacheLookup lookup{*key, transcript_cache_path(root, *key), std::nullopt};
  lookup.entry = read_transcript_cache_entry(*lookup.path);
  return lookup;
}

// The detected language, the failure record (empty now) and the word list; none of them
// stops the import.
void store_answer_files(const storage::StorageRoot& root, const std::string& session_id, const batch_transcription::BatchAnswer& answer) {
  (void)batch_transcription::save_batch_failures(root, session_id, {});
  // A failure here is only logged, so the word list below is still written and the import still
  // commits its lines.
  if (auto saved = settings::save_detected_language_after_commit(root, session_id, answer.language); !saved) {
    core::log::warn(kImportTranscriptionTarget, "Could not save detected meeting language: " + saved.error().message);
  }
  const auto data_dir = storage::session_data_dir(root, session_id);
  std::error_code ec;
  // The error code is not examined: without the folder the write below fails too, and its result
  // is dropped as well.
  std::filesystem::create_directories(data_dir, ec);
  (void)storage::write_file_atomic(data_dir / "batch_words.json",
                                    core::to_pretty_json(core::Json{{"words", answer.items}}));
}

// Built outside the coroutine: GCC 12 mishandles braced JSON there.
core::Json transcript_cache_event(bool hit) { return core::Json{{"hit", hit}}; }

}  // namespace

// The request is taken by value and lives in the coroutine's frame, which keeps the references
// held by the blocking jobs valid across each co_await. The timer is a reference, so the caller
// must keep it alive until the task ends.
core::Task<std::expected<ImportTranscript, ImportFailure>> transcribe_imported_media(
    ImportTranscriptionRequest request, diagnostics::ProcessingTimer& timer) {
  auto& manager = *request.manager;
  // This reference points into the session manager, which the request's shared pointer keeps alive
  // for the whole coroutine.
  const auto& root = manager.store();
  diagnostics::record_processing_stage_started(timer, "media_read_and_asr_configuration");
  auto size = media_size(request.media);
  if (!size) co_return Failed(size.error());
  const auto asr = settings::effective_asr_settings(request.app);
  auto auth = import_batch_auth(request.app, asr);
  if (!auth) co_return Failed(auth.error());
  batch_transcription::BatchUpload upload;
  upload.file = request.media;
  upload.upload_name = request.display_name;
  upload.mime_type = request.mime_type;
  // The caller's context terms go in first and so come before the terms built from the meeting and
  // the memory entries.
  upload.keyterms = request.context_keyterms;
  // The memory context is read here, while the lambda is being made, and carried along as a value;
  // the worker does not look it up itself.
  auto settings = [&root, &request, &asr, &upload, memory_context = memory::current_memory_job_context()] {
    upload.language = recording::resolve_meeting_language(root, request.session_id, asr.primary_language);
    const auto entries = batch_transcription::batch_memory_entries(memory_context);
    for (auto& term : batch_transcription::build_batch_keyterms(root, request.session_id, entries)) {
      // Exact comparison against what is already listed: context terms "Alpha", "Beta" and built
      // terms "Beta", "Gamma" give "Alpha", "Beta", "Gamma". Terms that differ only in case both
      // stay.
      if (std::find(upload.keyterms.begin(), upload.keyterms.end(), term) == upload.keyterms.end()) {
        upload.keyterms.push_back(std::move(term));
      }
    }
  };
  co_await manager.runtime().run_blocking(std::move(settings));
  emit_pipeline_progress(request.app, "batch_transcription", 10,
                         fmt::format("transcribing {} via batch ASR", request.display_name));

  diagnostics::record_processing_stage_started(timer, "batch_transcription_or_cache");
  // Without use_transcript_cache this stays empty, which also turns off the write after
  // transcription and leaves the result without a cache key.
  CacheLookup cache;
  if (request.use_transcript_cache) {
    auto look_up = [&root, &request, &upload, &auth] { return look_up_transcript(root, request.media, upload, *auth); };
    cache = co_await manager.runtime().run_blocking(std::move(look_up));
  }
  // Also recorded when the cache is not in use, then with hit false.
  diagnostics::record_processing_event(timer, "transcript_cache", transcript_cache_event(cache.entry.has_value()));
  batch_transcription::BatchAnswer answer;
  std::vector<storage::TranscriptLine> service_lines;
  // On a hit no client is made and nothing is uploaded. An entry without "words" leaves the
  // answer's items as default-constructed JSON.
  if (cache.entry) {
    answer.language = cache.entry->language;
    if (const auto words = cache.entry->raw_response.find("words"); words != cache.entry->raw_response.end()) {
      answer.items = *words;
    }
    // Moving the lines out leaves the entry itself engaged, so has_value() still reports the hit
    // when the result is filled in below.
    service_lines = std::move(cache.entry->lines);
  } else {
    auto client = batch_transcription::batch_http_client(request.app);
    if (!client) co_return Failed(ImportFailure{"Batch transcription failed: " + client.error().message});
    // The upload is given away here; its language and key terms have already served the cache
    // lookup.
    auto transcribed = co_await transcribe_with_retry(**client, *auth, std::move(upload), std::string(kImportFlow),
                                                      batch_transcription::batch_retry_pause(request.app));
    if (!transcribed) {
      const std::string text = transcribed.error().display();
      const std::vector<batch_transcription::BatchFailureEntry> failures{batch_transcription::batch_failure_entry(std::string(kImportFlow), 1, 1, *size, text)};
      // The record keeps the error text as displayed, while the returned failure carries it with
      // the provider names redacted. Whether saving the record works is ignored, so the caller
      // gets the transcription error.
      auto record = [&root, &request, &failures] { return save_batch_failures(root, request.session_id, failures); };
      (void)co_await manager.runtime().run_blocking(std::move(record));
      // Only this error kind marks the failure as a transport one.
      const bool transport = transcribed.error().kind == capture::AudioPipelineError::Kind::AsrTransport;
      co_return Failed(ImportFailure{"Batch transcription failed: " + batch_transcription::redact_asr_provider_names(text), transport});
    }
    answer = std::move(*transcribed);
    // The lines are built while the answer still owns its items; those are moved into the result
    // only at the end.
    service_lines = answer_lines(answer.items);
    if (cache.path) {
      auto keep = [&cache, &service_lines, &answer] {
        // The lines are cached with blank ones still in, so a later hit goes through the same
        // filter as a fresh answer. The items go under "words", the name the hit branch reads.
        const TranscriptCacheEntry entry{service_lines, answer.language, core::Json{{"words", answer.items}}};
        return write_transcript_cache_entry(*cache.path, entry);
      };
      auto kept = co_await manager.runtime().run_blocking(std::move(keep));
      // Returns before anything of the answer is stored for the meeting.
      if (!kept) co_return Failed(ImportFailure{"Could not cache test transcript: " + kept.error().message});
    }
  }

  diagnostics::record_processing_stage_started(timer, "transcript_persistence");
  auto lines = drop_blank_transcript_lines(std::move(service_lines));
  diagnostics::trace_line(fmt::format("[import_recording] batch ASR returned {} lines", lines.size()));
  // The side files are written from the answer before the commit, so they can exist even when the
  // commit then fails.
  auto store = [&root, &request, &answer] { store_answer_files(root, request.session_id, answer); };
  co_await manager.runtime().run_blocking(std::move(store));
  auto committed = co_await manager.commit_transcript_speaker_state(request.session_id, std::move(lines));
  if (!committed) co_return Failed(ImportFailure{"Could not save imported transcript: " + committed.error().message()});
  // Sent only for a meeting that was active at the commit, and before the committed lines are
  // moved into the result.
  if (committed->was_active) (void)storage::emit_transcript_replace(request.app, request.session_id, committed->speaker_lines);
  ImportTranscript transcript{std::move(committed->speaker_lines), committed->was_active};
  transcript.language = std::move(answer.language);
  transcript.words = std::move(answer.items);
  transcript.cache_hit = cache.entry.has_value();
  transcript.cache_key = std::move(cache.key);
  co_return transcript;
}

}  // namespace quorvil::recording_import
