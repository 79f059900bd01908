// Pausing a recording in place and resuming it: the pause keeps the capture pipeline (its
// pause flag drops what arrives), the generation and the meeting's start; the resume continues
// the same pipeline while it is alive, and otherwise refuses and leaves the meeting paused.
#pragma once

#include "capture/audio_pipeline_state.h"
#include "core/json.h"
#include "core/runtime.h"
#include "desktop/ui_state.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session_manager.h"

namespace quorvil::recording {

inline constexpr std::string_view kPipelineNotRunning = "Pipeline not running";

// The body: no transition lock of its own (its callers hold it).
core::Task<host::CommandEnvelope<core::Json>> pause_recording(host::AppHandle app, sessions::SessionManager& manager,
                                                                  capture::AudioPipelineState& pipelines,
                                                                  live_transcription::TranscriptAutosaveState& autosave);

// The inactivity watchdog's pause: the body, run while the watchdog holds the transition lock;
// true when the recording paused.
core::Task<bool> pause_for_inactivity(host::AppHandle app);

// The commands `pause_recording` and `resume_recording`.
core::Task<host::CommandEnvelope<core::Json>> pause_recording_command(
    sessions::SessionManagerState& state, desktop::UiStateWrapper& ui_state, capture::AudioPipelineState& pipeline_state,
    live_transcription::TranscriptAutosaveState& autosave_state, host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> resume_recording_command(
    sessions::SessionManagerState& state, desktop::UiStateWrapper& ui_state, capture::AudioPipelineState& pipeline_state,
    live_transcription::TranscriptAutosaveState& autosave_state, host::AppHandle app);

}  // namespace quorvil::recording
