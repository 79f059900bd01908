// The recovery copy of a capture that failed mid-recording: the drained audio and live lines
// written into the meeting folder as "audio/0001.wav", "data/realtime_transcript.json", the
// meeting record in state error, and last the receipt "data/capture_interruption.json" that
// vouches for both. A later finish or load uses the copy through verify_capture_recovery.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/capture_recovery.h"
#include "storage/transcript_line.h"

namespace quorvil::capture {

// What the failure handling drained from the stopped capture.
struct DrainedCapture {
  std::vector<std::uint8_t> pcm;  // 16-bit little-endian mono at 16 kHz
  std::vector<storage::TranscriptLine> lines;
};

struct RecoveryCopyRequest {
  storage::StorageRoot root = storage::StorageRoot::fixed({});
  std::string session_id;
  std::uint64_t generation = 0;
  // None when the drain made no copy.
  std::optional<DrainedCapture> drained;
  bool drain_complete = false;
  // The current meeting, the recording generation and the account are still the capture's.
  std::function<bool()> identity_current;
  core::SystemTime now = core::now_utc();
};

// The receipt of the copy written (or found intact and equal); otherwise the failure, whose
// kind gives the save status (recovery_save_status): NothingCaptured after only the meeting
// record was rewritten, IdentityChanged when stale, Invalid for an unfit checkpoint, Io with
// the OS error code.
storage::CaptureResult<storage::CaptureRecoveryReceipt> save_capture_recovery_copy(const RecoveryCopyRequest& request);

}  // namespace quorvil::capture
