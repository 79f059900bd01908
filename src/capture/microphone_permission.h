// The microphone permission check that the pipeline start runs before it opens the
// microphone: a missing default input, a refused or unanswered permission question.
#pragma once

#include <string_view>

#include "capture/audio_pipeline_error.h"
#include "capture/capture_limits.h"
#include "core/runtime.h"
#include "platform/audio/audio_backend.h"

namespace quorvil::capture {

core::Task<PipelineResult<void>> check_microphone_permission(platform::audio::AudioBackend& backend,
                                                              const CaptureLimits& limits);

// status: "denied", "timeout", "restricted", "unavailable" or "callback_unavailable".
AudioPipelineError microphone_permission_error(std::string_view status);

}  // namespace quorvil::capture
