// One whole-meeting transcription attempt: the attempt is recorded (its pending record, then
// the meeting's pointer naming it, under speaker_storage_lock with the speaker names revision
// it starts from), each audio chunk is sent to the batch speech service (two tries at most,
// a pause between them), the answer becomes the transcript lines and the word timing, the
// final record is written and the attempt committed. When a chunk fails the live lines are
// committed instead and the failure is recorded for the retry command.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "batch_transcription/batch_stt_client.h"
#include "memory/account_memory.h"
#include "sessions/session_manager.h"
#include "speaker_evidence/batch_speaker_namer.h"
#include "storage/batch_attempt_record.h"
#include "storage/transcript_line.h"

namespace quorvil::batch_transcription {

inline constexpr std::string_view kBatchFlowFinish = "finish";
inline constexpr std::string_view kBatchFlowRetry = "retry";
inline constexpr std::string_view kBatchFailedPrefix = "Batch transcription failed: ";
inline constexpr std::uint32_t kArchiveSampleRate = 16000;
// The error code of an attempt that could not be recorded (nothing was sent or committed).
inline constexpr std::string_view kBatchNotStarted = "batch:not_started";

// What a test may change: the pause between the two tries of a chunk.
struct BatchTranscriptionState {
  std::chrono::milliseconds retry_pause{2000};
};

struct BatchChunk {
  std::filesystem::path file;  // its name is the upload's name
  std::shared_ptr<const std::string> bytes;  // the audio in memory instead of the file
  std::string mime_type;
  std::uint64_t size = 0;  // bytes
  double offset_seconds = 0;  // where its audio starts in the archive
};

inline constexpr int kBatchTriesPerUpload = 2;

// The pause between the two tries of an upload (BatchTranscriptionState when registered).
std::chrono::milliseconds batch_retry_pause(const host::AppHandle& app);
// The HTTP client registered with the app, else a new one.
core::Result<std::shared_ptr<core::net::HttpClient>> batch_http_client(const host::AppHandle& app);

// One upload to the batch service, tried kBatchTriesPerUpload times at most. Spent credit and
// a permanent refusal are not tried again; before a retry the line
// "[finish_recording][custom] batch chunk {label} attempt {n}/{tries} failed ({error}); retrying"
// is printed and `pause` waited.
core::Task<capture::PipelineResult<BatchAnswer>> transcribe_with_retry(core::net::HttpClient& client,
                                                                      const BatchAsrAuth& auth, BatchUpload upload,
                                                                      std::string label,
                                                                      std::chrono::milliseconds pause);

// The WAV files of the meeting in order, each starting where the one before ended.
std::vector<BatchChunk> wav_chunks(const std::vector<std::filesystem::path>& files);

// The identity of the archive kept in `files` (16 kHz mono 16-bit WAV files with the
// canonical header, PCM in file order): none when a file cannot be read or is in another
// format. No files: an empty archive.
std::optional<storage::ArchiveIdentity> wav_archive_identity(const std::vector<std::filesystem::path>& files);

// The request's keyterms: the corrected spellings of the meeting's user correction notes in
// note order (an unreadable notes file gives none), then the spellings of the account's memory
// entries, each normalised spelling once and at most 100 (collect_vocabulary_hints). The
// entries are those of the caller's memory context, taken inside its memory scope: this runs
// on blocking threads, where the task's context is out of reach.
std::vector<std::string> build_batch_keyterms(const storage::StorageRoot& root, std::string_view session_id,
                                              const std::vector<memory::MemoryEntry>& memory_entries);
// The memory entries of `context` (the caller's task's, taken before its work moved to a
// blocking thread), or, outside any memory scope, those of the account's memory read now.
std::vector<memory::MemoryEntry> batch_memory_entries(const std::shared_ptr<memory::MemoryJobContext>& context);

struct BatchRunRequest {
  host::AppHandle app;
  std::shared_ptr<sessions::SessionManager> manager;
  std::string session_id;
  std::string flow;
  std::vector<BatchChunk> chunks;
  std::optional<storage::ArchiveIdentity> archive;
  // The capture run the archive came from: the lines then name it and their frames.
  std::optional<std::string> capture_run_id;
  // That run's identity: its archive clock's index names the run the attempt transcribes.
  std::optional<storage::RecordedCapture> capture;
  std::vector<storage::TranscriptLine> live_lines;  // committed when the transcription fails
  BatchAsrAuth auth;
  std::string language;
  // Names the committed attempt's speakers when automatic names are on; none keeps the
  // engine's own names.
  speaker_evidence::BatchSpeakerNamer namer;
};

struct BatchRunResult {
  sessions::BatchCommitOutcome outcome;
  std::shared_ptr<const sessions::FinishedBatchAttempt> attempt;
  bool no_audio = false;
  // Set when a chunk failed: the live lines were committed in its place.
  bool transcription_failed = false;
  bool insufficient_credit = false;
  std::string failure_text;  // "Batch transcription failed: {}", vendor names replaced
};

// Errors: the attempt could not be recorded, or the commit failed in storage.
core::Task<core::Result<BatchRunResult>> run_batch_attempt(BatchRunRequest request);

}  // namespace quorvil::batch_transcription
