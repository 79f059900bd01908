// The first open of a capture source, and the task that watches the running source for its
// failure report and passes it on to the capture event relay. Source recovery (reopening a
// source on its schedule) takes the watcher's place; until then every source failure ends
// the capture.
#pragma once

#include "capture/source_capture.h"

namespace quorvil::capture {

struct SourceOpenRequest {
  CaptureInput input = CaptureInput::Microphone;
  std::shared_ptr<platform::audio::AudioBackend> backend;
  CaptureSender queue;
  std::shared_ptr<CaptureGeneration> generation;
  CaptureEventSender relay;                          // the pipeline event channel
  std::shared_ptr<std::atomic<bool>> pipeline_stop;  // the capture run's stop flag
  CaptureLimits limits;
};

inline constexpr std::size_t kRecoveryChannelCapacity = 16;

// Starts the source once; NotRunning when the pipeline stopped meanwhile. On success the
// watcher runs until the pipeline stops or it has passed on a failure.
core::Task<PipelineResult<SourceStartupInfo>> open_capture_source(SourceOpenRequest request);

}  // namespace quorvil::capture
