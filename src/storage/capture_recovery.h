// The receipt of a capture interrupted mid-recording and the check that a meeting holds an
// intact recovery copy: "audio/0001.wav", "data/realtime_transcript.json" and, written last,
// "data/capture_interruption.json" with the digests of both. A present, valid receipt means a
// complete copy. Also the small records of the capture-failure diagnostics whose writers live
// with the recovery code.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.h"
#include "core/record.h"
#include "storage/capture_recovery_error.h"
#include "storage/file_replace.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

struct CaptureRecoveryReceipt {
  std::uint8_t version = 1;
  std::string session_id;
  std::uint64_t generation = 0;
  std::uint64_t pcm_bytes = 0;  // PCM after the 44-byte header of audio/0001.wav
  std::uint64_t transcript_lines = 0;
  bool drain_complete = false;
  std::string pcm_sha256;
  std::string transcript_sha256;  // of the exact bytes of data/realtime_transcript.json

  friend bool operator==(const CaptureRecoveryReceipt&, const CaptureRecoveryReceipt&) = default;
  static constexpr auto fields() {
    return core::record<CaptureRecoveryReceipt>(
        "CaptureRecoveryReceipt", core::field("version", &CaptureRecoveryReceipt::version),
        core::field("sessionId", &CaptureRecoveryReceipt::session_id),
        core::field("generation", &CaptureRecoveryReceipt::generation),
        core::field("pcmBytes", &CaptureRecoveryReceipt::pcm_bytes),
        core::field("transcriptLines", &CaptureRecoveryReceipt::transcript_lines),
        core::field("drainComplete", &CaptureRecoveryReceipt::drain_complete),
        core::field("pcmSha256", &CaptureRecoveryReceipt::pcm_sha256),
        core::field("transcriptSha256", &CaptureRecoveryReceipt::transcript_sha256));
  }
};

inline constexpr std::uint8_t kCaptureReceiptVersion = 1;
// The receipt's name in the meeting's "data" folder.
inline constexpr std::string_view kCaptureReceiptName = "capture_interruption.json";
inline constexpr std::size_t kCaptureReceiptLimit = 16384;
inline constexpr std::size_t kRecoveryTranscriptLimit = 67108864;
inline constexpr std::uint64_t kMaxRecoveryPcmBytes = 0xFFFFFFDBull;
inline constexpr std::uint32_t kRecoverySampleRate = 16000;

// The pretty JSON text (stored by the caller with write_file_durable).
std::string write_capture_recovery_receipt(const CaptureRecoveryReceipt& receipt);
// Unknown keys skipped; a missing or repeated key is Serialization.
CaptureResult<CaptureRecoveryReceipt> read_capture_recovery_receipt(std::string_view bytes);

// The 44-byte header of a 16 kHz mono 16-bit PCM WAVE file holding `pcm_bytes` of PCM.
std::string recovery_wav_header(std::uint64_t pcm_bytes);

// Reads `want` bytes of PCM at `offset`, or fewer but at least one: answers a view that stays
// valid until the next read, or the error that stops the write.
using PcmBlockReader =
    std::function<std::expected<std::string_view, std::error_code>(std::uint64_t offset, std::size_t want)>;
inline constexpr std::size_t kWavPcmBlock = 1 << 20;
// The content of a WAVE file for write_file_durable_pieces: recovery_wav_header, then the PCM
// from `start` to `end` read in blocks of at most kWavPcmBlock bytes.
PieceSource recovery_wav_pieces(std::uint64_t start, std::uint64_t end, PcmBlockReader read);

// None when the meeting has no receipt; the receipt when it and the copy it vouches for pass
// every check; otherwise the failed check. Reads only.
CaptureResult<std::optional<CaptureRecoveryReceipt>> verify_capture_recovery(const StorageRoot& root,
                                                                             std::string_view session_id);

// A whole regular file of at most `limit` bytes (Invalid when missing, not regular or larger).
CaptureResult<std::string> read_regular_file_limited(const std::filesystem::path& path, std::size_t limit);
// Creates the one folder when it cannot be examined; Invalid when something else is there.
CaptureResult<void> ensure_real_directory(const std::filesystem::path& path);

// A failed step of a file save in the capture-failure diagnostics.
struct FailedStage {
  std::optional<std::int32_t> os_error;
  std::string stage;  // "directory", "create", "write", "sync", "publish"

  friend bool operator==(const FailedStage&, const FailedStage&) = default;
};
std::optional<FailedStage> check_directory_stage(const std::filesystem::path& path);

enum class RecoverySaveStatus { Saved, Incomplete, NoData, Stale, InvalidCheckpoint, IoFailed, NoSpace, SerializationFailed };

constexpr auto json_variants(RecoverySaveStatus) {
  return core::variants<RecoverySaveStatus>("RecoverySaveStatus",
                                            {{RecoverySaveStatus::Saved, "saved"},
                                             {RecoverySaveStatus::Incomplete, "incomplete"},
                                             {RecoverySaveStatus::NoData, "no_data"},
                                             {RecoverySaveStatus::Stale, "stale"},
                                             {RecoverySaveStatus::InvalidCheckpoint, "invalid_checkpoint"},
                                             {RecoverySaveStatus::IoFailed, "io_failed"},
                                             {RecoverySaveStatus::NoSpace, "no_space"},
                                             {RecoverySaveStatus::SerializationFailed, "serialization_failed"}});
}

// The status of a save that produced `result`, and the OS error number it carries, if any.
RecoverySaveStatus recovery_save_status(const CaptureResult<CaptureRecoveryReceipt>& result);
std::optional<int> recovery_save_os_error(const CaptureResult<CaptureRecoveryReceipt>& result);
// "saved", "incomplete", "no_data", ...
core::Json write_recovery_save_status(RecoverySaveStatus status);

struct ResourceSnapshot {
  std::optional<std::uint64_t> observed_at_unix_ms;
  std::optional<std::uint64_t> session_volume_available_bytes;
  std::optional<std::int32_t> memorystatus_vm_pressure_level_raw;
  std::optional<std::uint64_t> swap_total_bytes;
  std::optional<std::uint64_t> swap_used_bytes;
  std::optional<std::uint64_t> swap_available_bytes;
  std::optional<std::uint64_t> process_peak_resident_bytes;
  static constexpr auto fields() {
    return core::record<ResourceSnapshot>(
        "ResourceSnapshot", core::field("observedAtUnixMs", &ResourceSnapshot::observed_at_unix_ms),
        core::field("sessionVolumeAvailableBytes", &ResourceSnapshot::session_volume_available_bytes),
        core::field("memorystatusVmPressureLevelRaw", &ResourceSnapshot::memorystatus_vm_pressure_level_raw),
        core::field("swapTotalBytes", &ResourceSnapshot::swap_total_bytes),
        core::field("swapUsedBytes", &ResourceSnapshot::swap_used_bytes),
        core::field("swapAvailableBytes", &ResourceSnapshot::swap_available_bytes),
        core::field("processPeakResidentBytes", &ResourceSnapshot::process_peak_resident_bytes));
  }
};
// Every key always written, null where no value was obtained.
core::Json write_resource_snapshot(const ResourceSnapshot& snapshot);

}  // namespace quorvil::storage
