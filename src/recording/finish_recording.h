// Finishing a recording (`finish_recording`): capture is stopped in order, the audio kept as
// WAV files, the live transcript committed as the meeting's transcript, the later stages run
// and the meeting marked ready. The command holds the transition lock for the whole finish;
// the control lock only until the meeting is processing, so that readers such as get_session
// never wait for the slow stages. Every failure leaves the audio and the live transcript on
// disk and answers "Failed to finish recording: ..." (or "Failed to mark session ready: ...").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/audio_pipeline_state.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"

namespace quorvil::recording {

inline constexpr std::string_view kFinishFailedPrefix = "Failed to finish recording: ";
inline constexpr std::string_view kMarkReadyFailedPrefix = "Failed to mark session ready: ";
inline constexpr std::string_view kTranscriptionSuperseded = "Transcription was superseded";
inline constexpr std::string_view kEncoderTimeout = "encoder_timeout";
inline constexpr std::string_view kEncoderTaskLost = "encoder_task_lost";
// Sent to every window once a finish has taken the meeting, before its capture stops:
// {"sessionId"}.
inline constexpr const char* kFinishingEvent = "recording:finishing";

struct FinishOutcome {
  bool success = false;
  std::optional<std::string> error;
  std::optional<sessions::Session> session;
};

// The whole finish of the current recording while `transition` is held; it never takes the
// transition lock itself, and releases it when it ends.
core::Task<FinishOutcome> run_finish_in_memory_scope(host::AppHandle app, sessions::SessionManagerState& state,
                                                     capture::AudioPipelineState& pipeline_state,
                                                     live_transcription::TranscriptAutosaveState& autosave_state,
                                                     settings::ConfigWrapper& config, host::TransitionLock::Guard transition);

// The command: tries the transition lock, then the finish; answers the ready meeting.
core::Task<host::CommandEnvelope<core::Json>> finish_recording_command(
    sessions::SessionManagerState& state, capture::AudioPipelineState& pipeline_state,
    live_transcription::TranscriptAutosaveState& autosave_state, settings::ConfigWrapper& config, host::AppHandle app);

}  // namespace quorvil::recording
