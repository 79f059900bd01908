// Names the one capture run whose live transcript may still be shown and stored, so that a
// consumer left from an earlier run or from an account switched away delivers nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/capture_identity.h"
#include "core/json.h"

namespace quorvil::live_transcription {

struct CaptureRunContext {
  capture::CaptureIdentity identity;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::shared_ptr<std::atomic<std::uint64_t>> frame_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Wall-clock Unix ms of the latest processed audio (the run's start at first).
  std::shared_ptr<std::atomic<std::uint64_t>> capture_clock_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> retired = std::make_shared<std::atomic<bool>>(false);
};

class CaptureTranscriptRegistry {
 public:
  // The old entry, if any, is retired.
  void replace_current_capture(std::optional<CaptureRunContext> entry);
  std::optional<CaptureRunContext> current_capture_for_account(std::uint64_t account_id) const;

 private:
  mutable std::mutex m_mutex;
  std::optional<CaptureRunContext> m_entry;
};

// Under the active account scope.
bool capture_is_current(const CaptureTranscriptRegistry& registry, const capture::CaptureIdentity& identity);

// null, or {sessionId, captureRunId, recordingGeneration, accountId}.
core::Json active_transcript_capture_json(const CaptureTranscriptRegistry& registry);

// The command `get_active_transcript_capture`: which run records for the signed-in account.
core::Json get_active_transcript_capture(CaptureTranscriptRegistry& registry);

}  // namespace quorvil::live_transcription
