// Per-source streaming resampling to the working rate, the non-blocking drain of a capture
// queue, the instant of a sample inside a block, the split of a waiting block, and a
// block's span in microseconds since the capture origin.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "capture/capture_chunk.h"

namespace quorvil::capture {

// One per source, owned by the processing loop. Linear interpolation whose fractional read
// position carries across blocks, so consecutive blocks resample as one stream.
struct ResamplerState {
  ResamplerState(std::uint32_t source_rate, std::uint32_t working_rate);

  std::vector<float> buffer;  // input samples not yet consumed
  double position = 0.0;
  std::uint32_t input_rate = 1;
  std::uint32_t output_rate = 1;
  std::optional<std::uint64_t> last_stream;
  std::optional<std::uint64_t> buffered_generation;
  bool carried_over = false;
  bool restarted = false;
  std::uint32_t last_rate;  // the last block rate seen
  std::uint64_t output_position = 0;  // samples put out since the stream or rate began
};

// The block at the working rate, or nullopt when it is dropped (older stream, or nothing to
// output yet).
std::optional<CaptureChunk> resample_chunk(CaptureChunk chunk, std::uint32_t working_rate, ResamplerState& state);

struct DrainResult {
  std::size_t taken = 0;
  bool closed = false;
  bool non_zero = false;  // a taken block had a non-zero sample
};

// What of a block taken from its queue goes on: false drops it (it may shorten the block).
using ChunkAdmission = std::function<bool(CaptureChunk&)>;

// Takes every block already waiting, without waiting; with `admit`, the blocks it refuses
// are taken and dropped (a paused capture keeps its queues empty).
DrainResult drain_capture_queue(CaptureReceiver& queue, std::deque<CaptureChunk>& waiting,
                                std::uint32_t working_rate, ResamplerState& state,
                                const ChunkAdmission& admit = {});

// The monotonic instant of sample `index`; nullopt when the rate is 0 or the instant would
// lie before the clock's zero. index == size gives captured_at itself.
std::optional<MonoInstant> chunk_instant_at(const CaptureChunk& chunk, std::size_t index);

// The first `count` samples of the front block as a block of their own. The front block must
// exist (a call without one is a programming error).
CaptureChunk split_chunk_prefix(std::deque<CaptureChunk>& waiting, std::size_t count);

struct CaptureInterval {
  std::uint64_t epoch = 0;     // the block's generation
  std::uint64_t start_us = 0;  // since the capture origin
  std::uint64_t end_us = 0;
  ChunkStatus quality = ChunkStatus::Native;
  bool operator==(const CaptureInterval&) const = default;
};

// nullopt: unavailable (rate 0, restarted block, instant before the origin).
std::optional<CaptureInterval> chunk_interval_us(const CaptureChunk& chunk, MonoInstant origin);

// callback_uncalibrated, resampled_uncalibrated, mixed_epochs, unavailable.
std::string_view quality_word(ChunkStatus status);

}  // namespace quorvil::capture
