// The record of one whole-meeting transcription attempt, "data/batch-attempts/<id>.json", and
// the writers of it and of the meeting's pointer "batch-attempt.json". The record says which
// audio was sent (the archive's identity), how far its clock can be trusted, and how the
// attempt ended, with the time of every word on the archived audio when that is known.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_write.h"
#include "core/record.h"
#include "storage/batch_attempt.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {

// The identity of the audio an attempt transcribed: 16-bit mono PCM at `sample_rate`.
struct ArchiveIdentity {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  std::uint64_t frames = 0;
  std::string pcm_sha256;

  friend bool operator==(const ArchiveIdentity&, const ArchiveIdentity&) = default;
  static constexpr auto fields() {
    return core::record<ArchiveIdentity>("ArchiveIdentity", core::field("sampleRate", &ArchiveIdentity::sample_rate),
                                         core::field("channels", &ArchiveIdentity::channels),
                                         core::field("frames", &ArchiveIdentity::frames),
                                         core::field("pcmSha256", &ArchiveIdentity::pcm_sha256));
  }
};

// Why no evidence is available.
inline constexpr std::string_view kMissingArchiveIdentity = "missing_archive_identity";
inline constexpr std::string_view kMissingClock = "missing_clock";
inline constexpr std::string_view kInvalidClock = "invalid_clock";
inline constexpr std::string_view kIncompleteClock = "incomplete_clock";
inline constexpr std::string_view kArchiveMismatch = "archive_mismatch";
inline constexpr std::string_view kMissingWordTiming = "missing_word_timing";
inline constexpr std::string_view kInvalidWordTiming = "invalid_word_timing";
inline constexpr std::string_view kWordOutsideArchive = "word_outside_archive";
inline constexpr std::string_view kMissingProviderGroup = "missing_provider_group";
// Every reason in its declared order (readers accept the position in place of the name).
inline constexpr std::array<std::string_view, 9> kEvidenceUnavailableReasons = {
    kMissingArchiveIdentity, kMissingClock,      kInvalidClock,        kIncompleteClock,     kArchiveMismatch,
    kMissingWordTiming,      kInvalidWordTiming, kWordOutsideArchive, kMissingProviderGroup};

// The capture run whose archive an attempt transcribed, as the record names it.
struct RecordedCapture {
  std::int64_t account_id = 0;
  std::string session_id;
  std::uint64_t recording_generation = 0;
  std::string capture_run_id;

  friend bool operator==(const RecordedCapture&, const RecordedCapture&) = default;
  static constexpr auto fields() {
    return core::record<RecordedCapture>("RecordedCapture", core::field("accountId", &RecordedCapture::account_id),
                                         core::field("sessionId", &RecordedCapture::session_id),
                                         core::field("recordingGeneration", &RecordedCapture::recording_generation),
                                         core::field("captureRunId", &RecordedCapture::capture_run_id));
  }
};

// The archive clock's evidence: the capture run when its clock is known (not calibrated),
// else the reason.
struct ArchiveEvidence {
  std::optional<RecordedCapture> capture;
  std::string reason = std::string(kMissingClock);

  friend bool operator==(const ArchiveEvidence&, const ArchiveEvidence&) = default;
};

struct WordInterval {
  std::uint64_t ordinal = 0;
  SpeakerIdentity identity;
  std::string text;
  std::uint64_t start = 0;  // microseconds on the archived audio
  std::uint64_t end = 0;

  friend bool operator==(const WordInterval&, const WordInterval&) = default;
  static constexpr auto fields() {
    return core::record<WordInterval>("WordInterval", core::field("ordinal", &WordInterval::ordinal),
                                      core::field("identity", &WordInterval::identity),
                                      core::field("text", &WordInterval::text), core::field("start", &WordInterval::start),
                                      core::field("end", &WordInterval::end));
  }
};

inline constexpr std::string_view kWordTimingUnit = "microseconds_on_archived_pcm";

struct WordTiming {
  bool available = false;
  std::string reason;  // when unavailable
  std::string unit = std::string(kWordTimingUnit);  // when available; other units are not usable
  std::vector<WordInterval> words;

  friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

struct AttemptState {
  enum class Kind { Pending, NoAudio, Succeeded, Failed };
  Kind kind = Kind::Pending;
  WordTiming word_timing;          // Succeeded
  std::uint64_t failed_chunks = 0;  // Failed

  friend bool operator==(const AttemptState&, const AttemptState&) = default;
};

inline constexpr std::uint32_t kBatchAttemptSchemaVersion = 1;

struct BatchAttemptRecord {
  std::uint32_t schema_version = kBatchAttemptSchemaVersion;
  std::string id;
  std::optional<UserId> account_id;
  std::optional<std::string> session_id;
  std::string flow;  // "finish" or "retry"
  std::optional<ArchiveIdentity> archive;
  ArchiveEvidence clock;
  AttemptState state;
  bool metadata_persisted = false;
  bool automatic_eligible = false;

  friend bool operator==(const BatchAttemptRecord&, const BatchAttemptRecord&) = default;
  // Absent optional values are null.
  static constexpr auto fields() {
    return core::record<BatchAttemptRecord>(
        "BatchAttemptRecord", core::field("schemaVersion", &BatchAttemptRecord::schema_version),
        core::field("id", &BatchAttemptRecord::id), core::field("accountId", &BatchAttemptRecord::account_id),
        core::field("sessionId", &BatchAttemptRecord::session_id), core::field("flow", &BatchAttemptRecord::flow),
        core::field("archive", &BatchAttemptRecord::archive), core::field("clock", &BatchAttemptRecord::clock),
        core::field("state", &BatchAttemptRecord::state),
        core::field("metadataPersisted", &BatchAttemptRecord::metadata_persisted),
        core::field("automaticEligible", &BatchAttemptRecord::automatic_eligible));
  }
};

core::Json batch_attempt_record_to_json(const BatchAttemptRecord& record);

// The compact JSON of a word timing, byte for byte (its SHA-256 binds speaker evidence to the
// words): no white space, keys in their declared order, texts with the standard escapes and
// UTF-8. None for a text that is not UTF-8.
std::optional<std::string> word_timing_json(const WordTiming& timing);

// "<data>/batch-attempts/<id>.json"
std::filesystem::path batch_attempt_record_path(const std::filesystem::path& data_dir, std::string_view attempt_id);

// Written durably (the folder created when missing, never through a link).
core::Status write_batch_attempt_record(const std::filesystem::path& data_dir, const BatchAttemptRecord& record);
// The meeting's pointer {schemaVersion, attemptId, automaticEligible}, written durably; the
// caller holds speaker_storage_lock.
core::Status write_batch_attempt_pointer(const std::filesystem::path& session_dir, const BatchAttemptPointer& pointer);

}  // namespace quorvil::storage

// The internally tagged parts of the record: "kind", then the members of that kind.
namespace quorvil::core {

// {"kind": "captured_uncalibrated", "capture"} or {"kind": "unavailable", "reason"}.
template <>
struct JsonWrite<storage::ArchiveEvidence> {
  static Json write(const storage::ArchiveEvidence& evidence);
};

// {"kind": "available", "unit", "words"} or {"kind": "unavailable", "reason"}.
template <>
struct JsonWrite<storage::WordTiming> {
  static Json write(const storage::WordTiming& timing);
};

// "pending", "no_audio", "succeeded" with "word_timing", or "failed" with "failed_chunks".
template <>
struct JsonWrite<storage::AttemptState> {
  static Json write(const storage::AttemptState& state);
};

}  // namespace quorvil::core
