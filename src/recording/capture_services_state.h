// What a recording's capture pipeline runs on (platform audio, archive clock, meeting
// observation, limits) and the pacing of its live transcription, registered once at
// start-up; tests register fakes and shorter waits.
#pragma once

#include "capture/audio_pipeline.h"
#include "live_transcription/live_asr_session.h"

namespace quorvil::recording {

struct CaptureServicesState {
  capture::CaptureServices services;
  live_transcription::LiveAsrTiming live_timing;
};

}  // namespace quorvil::recording
