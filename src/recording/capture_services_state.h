// What a recording's capture pipeline runs on (platform audio, archive clock, meeting
// observation, limits), registered once at start-up; tests register fakes.
#pragma once

#include "capture/audio_pipeline.h"

namespace quorvil::recording {

struct CaptureServicesState {
  capture::CaptureServices services;
};

}  // namespace quorvil::recording
