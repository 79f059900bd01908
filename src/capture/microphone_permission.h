// The microphone permission check that the pipeline start runs before it opens the
// microphone: a missing default input, a refused or unanswered permission question.
#pragma once

#include <string>
#include <string_view>

#include "capture/audio_pipeline_error.h"
#include "capture/capture_limits.h"
#include "core/runtime.h"
#include "platform/audio/audio_backend.h"

namespace quorvil::capture {

// What a start says when the sound server cannot give the microphone (no server, no input).
inline constexpr std::string_view kMicrophoneUnavailableHint =
    "Quorvil could not record the microphone: the sound server did not answer or has no input device. Check that "
    "PulseAudio or PipeWire is running and a microphone is connected (Settings > Recording permissions shows what "
    "the sound server allows), then retry recording.";

core::Task<PipelineResult<void>> check_microphone_permission(platform::audio::AudioBackend& backend,
                                                              const CaptureLimits& limits);

// status: "denied", "timeout", "restricted", "unavailable" or "callback_unavailable".
AudioPipelineError microphone_permission_error(std::string_view status);

}  // namespace quorvil::capture
