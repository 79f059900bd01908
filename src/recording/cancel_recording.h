// Throwing a paused recording away (`cancel_recording`): every capture of the meeting is
// stopped, its folder deleted and the meeting forgotten, and the front end hears
// "session:discarded". The checks come before anything is stopped, and when the meeting
// changed before its deletion the stopped pipeline is put back for a later finish.
#pragma once

#include <string>

#include "capture/audio_pipeline_state.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session_manager.h"

namespace quorvil::recording {

inline constexpr std::string_view kPausedRecordingChanged = "The paused recording changed. Cancellation was not applied.";
inline constexpr std::string_view kAutosaveStillFinishing =
    "Transcript autosave is still finishing. Please wait and try canceling again.";

core::Task<host::CommandEnvelope<core::Json>> cancel_recording(std::string session_id,
                                                                   sessions::SessionManagerState& state,
                                                                   capture::AudioPipelineState& pipeline_state,
                                                                   live_transcription::TranscriptAutosaveState& autosave_state,
                                                                   host::AppHandle app);

}  // namespace quorvil::recording
