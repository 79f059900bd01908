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
// capture queue holds a hundred times as much (kCaptureQueueSpan).
inline constexpr std::chrono::milliseconds kHandoffWakeSpan{200};

// What one source's hand-offs carry from block to block.
struct HandoffPace {
  // The audio queued since the source last woke the processing loop or the loop took its
  // queue empty.
  std::chrono::microseconds unannounced{0};
  // The audio a full queue refused since the last block it took.
  std::chrono::microseconds dropped{0};
  // After a gap, the blocks of the source's stream `renumbered_from` go on as the stream
  // `renumbered_to` (0: none), so that the loop restarts the stream there and the archive
  // clock does not lay the audio after the gap against the audio before it.
  std::uint64_t renumbered_from = 0;
  std::uint64_t renumbered_to = 0;
};

// Drops the block when it belongs to another generation or the run is stopped; a closed
// queue stops the run and reports CaptureQueueClosed for `input`. With `pace`, the receiver is
// woken only once kHandoffWakeSpan of audio waits that it has not taken, and a full queue
// drops the block and the capture goes on: a WARN line when the dropping starts and one with
// the audio lost when a block gets in again, that block starting a new stream. Without
// `pace`, every block wakes the receiver and a full queue drops the block unmarked.
void push_capture_chunk(CaptureInput input, CaptureSender& queue, CaptureChunk chunk,
                        const CaptureGeneration& generation, std::atomic<bool>& stop,
                        CaptureEventSender& recovery, HandoffPace* pace = nullptr);

// Sets the run's stop flag and sends the failure to source recovery; true only for the call
// that set the flag.
bool report_source_failure(std::atomic<bool>& stop, CaptureEventSender& recovery, CaptureFailureKind reason);

}  // namespace quorvil::capture
