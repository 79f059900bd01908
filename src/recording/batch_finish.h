// Whole-meeting transcription as a stage of the finish: the finished recording's audio (its
// Ogg/Opus file when the encoder made one, else its WAV files) goes through one batch attempt;
// a failed transcription keeps the live transcript and tells the user so.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "batch_transcription/batch_transcription.h"
#include "recording/finish_transcription.h"

namespace quorvil::recording {

inline constexpr std::string_view kBatchTranscriptionFailedCode = "BATCH_TRANSCRIPTION_FAILED";
inline constexpr std::string_view kBatchTranscriptionFailedMessage =
    "Whole-meeting transcription failed; the live transcript was kept. Retry transcription from the meeting.";
inline constexpr std::string_view kBatchCreditMessage = "Insufficient credit for transcription. Recharge to continue.";
inline constexpr std::string_view kDerivedRefreshFailedMessage =
    "Transcript saved, but its derived file could not be refreshed. Retry before generating a summary.";

// The speech service authentication of the current settings: the user's key, or the product
// server with the sign-in token ("Credential resolution failed: ..." without one).
core::Result<batch_transcription::BatchAsrAuth> resolve_recording_batch_auth(const host::AppHandle& app);

// The attempt as later work remembers it once committed (at the committed speaker revision).
storage::BatchAttemptRef committed_attempt_ref(const batch_transcription::BatchRunResult& result);

// Tells the user that transcript.md is stale, only while the attempt is still the meeting's.
void report_derived_refresh_failure(const host::AppHandle& app, const storage::StorageRoot& store,
                                    const storage::BatchAttemptRef& attempt);

core::Task<core::Result<std::optional<MeetingTranscription>>> transcribe_finished_meeting(
    BatchTranscriptionRequest request);

}  // namespace quorvil::recording
