// One block of captured audio as it travels from a source to the processing loop, and the
// generation word that lets the pipeline refuse blocks of a capture it has closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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

inline constexpr std::size_t kCaptureQueueCapacity = 128;

using CaptureSender = core::QueueSender<CaptureChunk>;
using CaptureReceiver = core::QueueReceiver<CaptureChunk>;

// Bit 0 set: the queues are closed to this capture; word >> 1 is the current generation.
using CaptureGeneration = std::atomic<std::uint64_t>;

// One process-wide counter, incremented once per opened stream by every source.
std::uint64_t next_stream_id();

}  // namespace quorvil::capture
