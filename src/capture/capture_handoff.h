// The two operations every capture source uses from its real-time callback: hand a block
// to the capture queue without waiting, and report the run's first failure exactly once.
#pragma once

#include <atomic>
#include <chrono>

#include "capture/capture_chunk.h"
#include "capture/capture_event.h"
#include "capture/capture_failure.h"

namespace quorvil::capture {

// A source delivers a block every 10-60 ms; the processing loop is woken once the blocks it
// has not been told of hold this much audio, and takes every waiting block when it wakes. The
// live transcript goes out in 250 ms chunks, so a chunk leaves at most this much later; the
// capture queue holds six times as much.
inline constexpr std::chrono::milliseconds kHandoffWakeSpan{200};

// The audio one source queued since it last woke the processing loop or the loop took its
// queue empty.
struct HandoffPace {
  std::chrono::microseconds unannounced{0};
};

// Drops the block when it belongs to another generation or the run is stopped; a full or
// closed queue stops the run and reports CaptureQueueFull/Closed for `input`. With `pace`, the
// receiver is woken only once kHandoffWakeSpan of audio waits that it has not taken; without,
// for every block.
void push_capture_chunk(CaptureInput input, CaptureSender& queue, CaptureChunk chunk,
                        const CaptureGeneration& generation, std::atomic<bool>& stop,
                        CaptureEventSender& recovery, HandoffPace* pace = nullptr);

// Sets the run's stop flag and sends the failure to source recovery; true only for the call
// that set the flag.
bool report_source_failure(std::atomic<bool>& stop, CaptureEventSender& recovery, CaptureFailureKind reason);

}  // namespace quorvil::capture
