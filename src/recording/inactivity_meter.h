// Arming and disarming the inactivity watchdog with a recording: armed when capture starts or
// resumes, disarmed when it pauses or ends. The watchdog pauses through the pause body.
#pragma once

#include <string>

#include "capture/audio_pipeline.h"
#include "host/app_handle.h"

namespace quorvil::recording {

void start_inactivity_meter(const host::AppHandle& app, const std::string& session_id,
                            const capture::AudioPipelineHandle& pipeline);
// Without a pipeline (the screen recorder): the transcript lines tell of activity, and in the
// batch modes the recorder's record does too (recorder_activity_meter.h).
void start_inactivity_meter(const host::AppHandle& app, const std::string& session_id);
void stop_inactivity_meter(const host::AppHandle& app);

}  // namespace quorvil::recording
