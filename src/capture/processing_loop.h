// The one task of a capture run that touches every sample: it takes the blocks of both
// capture queues and runs them through the processing core until the stop signal, or until
// both queues are closed and empty.
#pragma once

#include <atomic>
#include <memory>

#include "capture/capture_chunk.h"
#include "capture/capture_cuts.h"
#include "capture/processing_core.h"
#include "core/bounded_queue.h"
#include "core/runtime.h"

namespace quorvil::capture {

struct StopSignal {};
using StopSender = core::QueueSender<StopSignal>;
using StopReceiver = core::QueueReceiver<StopSignal>;

struct ProcessingLoopSetup {
  ProcessingParams params;
  ProcessingOutputs outputs;
  // The three receivers share one doorbell, so the loop wakes for whichever receives.
  CaptureReceiver microphone;
  CaptureReceiver system;
  StopReceiver stop;
  // While set, arriving blocks are taken and dropped: a paused recording keeps its devices
  // and its queues flowing but keeps no audio.
  std::shared_ptr<std::atomic<bool>> paused;
  // Where a pause ends and a resume begins the audio, by capture time: a block a cut covers
  // keeps what was captured before the pause and from the resume on, paused or not.
  std::shared_ptr<CaptureCuts> cuts;
};

core::Task<void> run_processing_loop(ProcessingLoopSetup setup);

}  // namespace quorvil::capture
