// Arming and disarming the inactivity watchdog with a recording: armed when capture starts or
// resumes, disarmed when it pauses or ends. The watchdog pauses through the pause its arming
// is given.
#pragma once

#include <string>

#include "capture/audio_pipeline.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::recording {

// How the watchdog pauses the recording it watches, run while it holds the transition lock; true
// when the recording paused (pause_for_inactivity, pause_resume.h).
using InactivityPause = core::Task<bool> (*)(host::AppHandle app);

void start_inactivity_meter(const host::AppHandle& app, const std::string& session_id,
                            const capture::AudioPipelineHandle& pipeline, InactivityPause pause);
// Without a pipeline (the screen recorder): the transcript lines tell of activity, and in the
// batch modes the recorder's record does too (recorder_activity_meter.h).
void start_inactivity_meter(const host::AppHandle& app, const std::string& session_id, InactivityPause pause);
void stop_inactivity_meter(const host::AppHandle& app);

}  // namespace quorvil::recording
