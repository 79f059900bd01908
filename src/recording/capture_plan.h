// What an own-pipeline capture start needs, decided from the settings, the provider key file
// and the meeting before anything is opened.
#pragma once

#include <optional>
#include <string>

#include "capture/audio_pipeline.h"
#include "capture/capture_identity.h"
#include "core/error.h"
#include "host/app_handle.h"
#include "live_transcription/live_asr_config.h"
#include "settings/settings_types.h"

namespace quorvil::recording {

struct CapturePlan {
  capture::AudioPipelineConfig config;  // without its live link yet
  std::optional<live_transcription::LiveAsrConfig> live;
  std::optional<capture::CaptureRun> run;
  std::string asr_mode;  // "batch", "realtime" or "realtime+batch", for the logs
  std::string capture_source;
};

// Failures carry the text to answer (already worded for the user).
core::Task<core::Result<CapturePlan>> prepare_capture_plan(host::AppHandle app, std::string session_id,
                                                           std::uint64_t generation);

}  // namespace quorvil::recording
