// The capture interval of each block of one source on the archive clock's ticks. A stream's
// blocks are placed by their sample positions from one anchor (the first block's delivery
// instant minus its length), so consecutive blocks abut exactly whatever the jitter of the
// delivery callbacks; a new stream or rate, a new generation (a pause), lost samples or a
// drift of over 100 ms from the delivery instant anchors again, and only there do two
// blocks of a stream not abut.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "capture/capture_chunk.h"
#include "capture/resampler.h"

namespace quorvil::capture {

inline constexpr std::chrono::milliseconds kTickDriftLimit{100};

class StreamTicks {
 public:
  // The block's interval in microseconds since `origin`; none for a restarted block, a rate
  // of 0 or an instant before the origin.
  std::optional<CaptureInterval> interval(const CaptureChunk& chunk, MonoInstant origin);

 private:
  struct Anchor {
    std::uint64_t stream_id = 0;
    std::uint32_t rate = 0;
    std::uint64_t generation = 0;
    std::uint64_t anchor_us = 0;
    std::uint64_t base_position = 0;
    std::uint64_t next_position = 0;
  };
  std::optional<Anchor> m_anchor;
};

}  // namespace quorvil::capture
