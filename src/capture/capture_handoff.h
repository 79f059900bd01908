// The two operations every capture source uses from its real-time callback: hand a block
// to the capture queue without waiting, and report the run's first failure exactly once.
#pragma once

#include <atomic>

#include "capture/capture_chunk.h"
#include "capture/capture_event.h"
#include "capture/capture_failure.h"

namespace quorvil::capture {

// Drops the block when it belongs to another generation or the run is stopped; a full or
// closed queue stops the run and reports CaptureQueueFull/Closed for `input`.
void push_capture_chunk(CaptureInput input, CaptureSender& queue, CaptureChunk chunk,
                        const CaptureGeneration& generation, std::atomic<bool>& stop,
                        CaptureEventSender& recovery);

// Sets the run's stop flag and sends the failure to source recovery; true only for the call
// that set the flag.
bool report_source_failure(std::atomic<bool>& stop, CaptureEventSender& recovery, CaptureFailureKind reason);

}  // namespace quorvil::capture
