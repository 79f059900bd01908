// What happens when a capture cannot go on: the failure is checked against the meeting being
// recorded, the capture is stopped with bounded waits, what it still buffered is drained,
// the meeting is paused and a recovery copy saved into its folder, the user is told what was
// kept ("error" AUDIO_CAPTURE_FAILED), and a small diagnostics file is left. Runs inside the
// capture event relay; a second failure report of the same capture is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/audio_pipeline.h"
#include "capture/capture_failure.h"
#include "capture/capture_recovery_copy.h"
#include "core/async_lock.h"
#include "host/app_handle.h"
#include "recording/capture_binding.h"
#include "storage/account_scope.h"
#include "storage/capture_recovery.h"

namespace quorvil::sessions {
class SessionManager;
}

namespace quorvil::recording {

inline constexpr std::string_view kAudioCaptureFailed = "AUDIO_CAPTURE_FAILED";

// What the running capture recorded about itself at its start.
struct CaptureStartInfo {
  std::optional<capture::CaptureSource> capture_source;
  capture::AsrMode asr_mode = capture::AsrMode::RealtimeBatch;
  std::optional<storage::ResourceSnapshot> resources_at_start;
  std::optional<storage::UserId> account_scope;
};

// Where the handling reaches the recording's state. The capture slot belongs to the recording
// lifecycle; these reach into it.
struct CaptureFailureContext : CaptureBinding {
  // Claims the stored capture for this handling: none when no capture is stored, it belongs to
  // another account scope, or a failure was already claimed for it.
  std::function<core::Task<std::optional<CaptureStartInfo>>()> claim_capture;
  // Takes the capture's pipeline out of its slot (null when none is there any more).
  std::function<core::Task<std::unique_ptr<capture::AudioPipelineHandle>>()> take_pipeline;
  // Stops the transcript autosave; false when it did not end within its 2 seconds.
  std::function<core::Task<bool>()> stop_transcript_autosave;
  // After the pause: visual decisions cancelled, power released, UI not recording.
  std::function<void()> settle_ui;
  std::string app_version;
};

core::Task<void> handle_capture_failure(capture::SourceFailureEvent failure, CaptureFailureContext context);

// Copies the kept PCM (what its file holds and what a failed file left in memory) and the live
// lines out of a stopped capture; none when the kept audio cannot be read back.
std::optional<capture::DrainedCapture> drain_capture_buffers(const capture::AudioPipelineHandle& handle);

}  // namespace quorvil::recording
