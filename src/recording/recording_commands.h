// The front end's recording commands: start_recording, set_recording, stop_recording and
// capture_from_device. Transitions only try the transition lock and are refused at once when
// another one runs.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "capture/audio_pipeline_state.h"
#include "commands/decision_options.h"
#include "core/json.h"
#include "core/runtime.h"
#include "desktop/ui_state.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"

namespace quorvil::recording {

inline constexpr std::string_view kNoActiveRecording = "no active recording";

core::Task<host::CommandEnvelope<core::Json>> start_recording_command(
    std::optional<std::string> session_name, std::optional<std::string> visual_monitor_id,
    std::optional<commands::DecisionOptions> visual_decision_options, sessions::SessionManagerState& state,
    live_transcription::TranscriptAutosaveState& autosave_state, capture::AudioPipelineState& pipeline_state,
    host::AppHandle app);

core::Task<core::Status> set_recording_command(bool is_recording, desktop::UiStateWrapper& state, settings::ConfigWrapper& config,
                                              capture::AudioPipelineState& pipeline_state, host::AppHandle app);

core::Task<host::CommandEnvelope<core::Json>> stop_recording(sessions::SessionManagerState& state,
                                                                 host::AppHandle app);

core::Task<core::Status> capture_from_device(std::string device_name, capture::AudioPipelineState& pipeline_state);

}  // namespace quorvil::recording
