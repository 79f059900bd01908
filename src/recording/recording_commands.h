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
#include "detection/meeting_rules.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"

namespace quorvil::recording {

inline constexpr std::string_view kNoActiveRecording = "no active recording";

// What a recording with screen context starts from.
struct ScreenContextStart {
  std::optional<std::string> name;
  bool name_is_provisional = false;
  // The monitor or window whose screen is captured beside the audio; none captures nothing.
  std::optional<std::string> visual_monitor_id;
  std::optional<commands::DecisionOptions> visual_decision_options;
  // The meeting app meeting detection saw the person in, which an "auto-window" source follows.
  detection::DetectedApp native_app;
};

// The start of a recording and its screen context, shared by the start command and Take
// notes of a meeting suggestion. The caller holds the transition lock (`held`) until the
// answer; success means capture runs.
core::Task<host::CommandEnvelope<core::Json>> start_recording_with_screen_context(
    host::AppHandle app, ScreenContextStart start, const host::TransitionLock::Guard& held,
    sessions::SessionManagerState& state, live_transcription::TranscriptAutosaveState& autosave_state);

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
