// One block of captured audio as it travels from a source to the processing loop, and the
// generation word that lets the pipeline refuse blocks of a capture it has closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/bounded_queue.h"

namespace quorvil::capture {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// What the resampler did to a block; it becomes the quality of the block's capture interval.
enum class ChunkStatus : std::uint32_t {
  Native = 0,       // taken at the source rate
  Resampled = 1,    // resampled from another rate
  MixedEpochs = 2,  // mixes samples buffered from a block of another generation
  Restarted = 3,    // first output after the resampler restarted: no capture interval
};

struct CaptureChunk {
  std::vector<float> samples;  // mono, at sample_rate
  MonoInstant captured_at;     // monotonic instant of the last sample
  std::uint64_t generation = 0;
  std::uint64_t stream_id = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t status = 0;  // every source sets 0; the resampler sets a ChunkStatus
  // The first sample's position in its stream at the working rate (the resampler counts
  // what it put out since the stream or its rate began; a split moves the rest on).
  std::uint64_t position = 0;
};

using CaptureSender = core::QueueSender<CaptureChunk>;
using CaptureReceiver = core::QueueReceiver<CaptureChunk>;

// What one input's capture queue holds, as a span of audio: a block is 10-60 ms long, and a
// stop of the whole program (a swapping or overloaded machine stops it for seconds) has the
// sound server hand its backlog over at once when it goes on, while the processing loop is
// only starting to catch up. The server keeps at most about 11 s of a 48 kHz stereo stream;
// 20 s holds that with room to spare. Full, a queue holds about 3.8 MB of 48 kHz mono; it
// fills only while the loop lags.
inline constexpr std::chrono::seconds kCaptureQueueSpan{20};

// A block's share of the queue: its length in microseconds (rounded up, so that no block
// weighs nothing).
std::size_t capture_queue_weight(const CaptureChunk& chunk);

// One input's capture queue, ringing `doorbell` (its own when none).
std::pair<CaptureSender, CaptureReceiver> make_capture_queue(std::shared_ptr<core::Doorbell> doorbell = nullptr);

// Bit 0 set: the queues are closed to this capture; word >> 1 is the current generation.
using CaptureGeneration = std::atomic<std::uint64_t>;

// One process-wide counter, incremented once per opened stream by every source.
std::uint64_t next_stream_id();

}  // namespace quorvil::capture
