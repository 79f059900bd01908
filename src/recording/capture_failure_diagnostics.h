// The small record a capture failure leaves beside the recovery copy,
// "data/capture_failure_diagnostics.json": what failed, the machine's resources before and
// after, what was drained and what the recovery copy achieved. Compact JSON, at most 16384
// bytes, written best effort; each failed step names its stage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "capture/capture_failure.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/capture_recovery.h"

namespace quorvil::recording {

inline constexpr std::size_t kDiagnosticsLimit = 16384;
inline constexpr std::string_view kDiagnosticsFile = "capture_failure_diagnostics.json";

struct CaptureFailureDiagnostics {
  std::uint32_t version = 1;  // of the file's form
  std::uint32_t process_id = 0;
  std::string app_version;
  std::uint64_t generation = 0;
  capture::SourceFailureEvent failure;
  std::optional<capture::CaptureSource> capture_source;
  capture::AsrMode asr_mode = capture::AsrMode::RealtimeBatch;
  std::optional<storage::ResourceSnapshot> resources_at_start;
  storage::ResourceSnapshot resources_when_failure_handled;
  storage::ResourceSnapshot resources_after_recovery;
  std::optional<std::uint64_t> buffered_pcm_bytes;
  std::optional<std::uint64_t> buffered_transcript_lines;
  bool drain_complete = false;
  storage::RecoverySaveStatus recovery_save_status = storage::RecoverySaveStatus::IoFailed;
  std::optional<std::int32_t> recovery_save_os_error;
  std::optional<std::uint64_t> saved_pcm_bytes;
  std::optional<std::uint64_t> saved_transcript_lines;

  // Every key is written, null where there is no value.
  static constexpr auto fields() {
    using D = CaptureFailureDiagnostics;
    return core::record<D>(
        "CaptureFailureDiagnostics", core::field("version", &D::version), core::field("processId", &D::process_id),
        core::field("appVersion", &D::app_version), core::field("generation", &D::generation),
        core::field("failure", &D::failure), core::field("captureSource", &D::capture_source),
        core::field("asrMode", &D::asr_mode), core::field("resourcesAtStart", &D::resources_at_start),
        core::field("resourcesWhenFailureHandled", &D::resources_when_failure_handled),
        core::field("resourcesAfterRecovery", &D::resources_after_recovery),
        core::field("bufferedPcmBytes", &D::buffered_pcm_bytes),
        core::field("bufferedTranscriptLines", &D::buffered_transcript_lines),
        core::field("drainComplete", &D::drain_complete), core::field("recoverySaveStatus", &D::recovery_save_status),
        core::field("recoverySaveOsError", &D::recovery_save_os_error),
        core::field("savedPcmBytes", &D::saved_pcm_bytes), core::field("savedTranscriptLines", &D::saved_transcript_lines));
  }
};

core::Json capture_failure_diagnostics_json(const CaptureFailureDiagnostics& record);

// The meeting's "data" folder for the file, or the stage that refused it: "identity" (the
// capture is no longer the current one), "scope", "session", "directory".
std::expected<std::filesystem::path, storage::FailedStage> resolve_diagnostics_dir(
    const storage::StorageRoot& root, std::string_view session_id, const std::function<bool()>& identity_current);

// Writes the file into `data_dir` through a new temporary file renamed over it; the failed
// stage ("serialize", "size", "directory", "create", "write", "sync", "publish") otherwise.
std::optional<storage::FailedStage> write_capture_failure_diagnostics(const std::filesystem::path& data_dir,
                                                                       const CaptureFailureDiagnostics& record);

// The text of the "error" event AUDIO_CAPTURE_FAILED for the copy's outcome, with the
// low-storage sentence in front when the volume has less than 5 GiB free.
std::string capture_failure_message(storage::RecoverySaveStatus status, bool pcm_saved,
                                    std::optional<std::uint64_t> volume_available_bytes);

}  // namespace quorvil::recording
