// `retry_batch_transcription`: the meeting's saved WAV chunks are transcribed again as a new
// attempt; its lines replace the transcript and the summary's and to-dos' citations move to
// the new lines. One retry at a time, never during a recording transition. A failure (a
// meeting without saved audio too) keeps the transcript, is told as "error"
// BATCH_RETRY_FAILED and is the answer's text; the busy refusals are only answered.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::recording {

inline constexpr std::string_view kRetryAlreadyRunning = "retry_batch_transcription already in progress";
inline constexpr std::string_view kNoSavedAudioChunks = "No saved audio chunks to transcribe";
inline constexpr std::string_view kBatchRetryFailedCode = "BATCH_RETRY_FAILED";
inline constexpr std::string_view kCitationsNotCarriedOver =
    "The transcript was replaced, but its citations could not be carried over: ";

// The envelope's data is the number of committed transcript lines.
core::Task<host::CommandEnvelope<core::Json>> retry_batch_transcription(std::string session_id,
                                                                            sessions::SessionManagerState& state,
                                                                            host::AppHandle app);

}  // namespace quorvil::recording
