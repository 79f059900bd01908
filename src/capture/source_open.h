// Opening a capture source and keeping it alive: the first start (retried while the
// microphone is missing or unavailable), then a supervisor that waits for the source's
// failure reports, reopens it on a fixed schedule after a recoverable failure while the other
// input goes on, tells the capture event relay what happens, and turns a failure that cannot
// be repaired into one capture failure of the whole recording. A one-clock mix that cannot be
// reopened is given up for its two inputs recorded apart, each kept alive the same way.
#pragma once

#include "capture/source_capture.h"

namespace quorvil::capture {

// The sources of one capture run: the low byte holds the sources the capture started, the
// high byte the ones given up (bit 1 = microphone, 2 = system). One word so that a single
// atomic OR tells exactly one of two supervisors giving up together that nothing is left.
using SourceAvailability = std::atomic<std::uint16_t>;

struct SourceOpenRequest {
  CaptureInput input = CaptureInput::Microphone;
  std::shared_ptr<platform::audio::AudioBackend> backend;
  CaptureSender queue;
  std::shared_ptr<CaptureGeneration> generation;
  CaptureEventSender relay;                          // the pipeline event channel
  std::shared_ptr<std::atomic<bool>> pipeline_stop;  // the capture run's stop flag
  std::shared_ptr<SourceAvailability> availability;  // shared by the run's supervisors
  CaptureLimits limits;
  // Both inputs from this mix (input is then System): see SourceRequest.
  std::shared_ptr<platform::audio::OneClockMix> mix;
  CaptureSender microphone_queue;
  std::uint32_t mix_rate = 16000;
  std::shared_ptr<MixTail> mix_tail;
};

inline constexpr std::size_t kRecoveryChannelCapacity = 16;

// Starts the source; a MicrophoneMissing or MicrophoneUnavailable start is tried again after
// each delay of the schedule. NotRunning when the pipeline stopped meanwhile. On success the
// supervisor runs until the pipeline stops, it passed on a failure, or the source was given up.
core::Task<PipelineResult<SourceStartupInfo>> open_capture_source_with_recovery(SourceOpenRequest request);


}  // namespace quorvil::capture
