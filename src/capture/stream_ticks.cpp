/*
 * Turns a block's sample position into start and end microseconds from one remembered anchor,
 * which is kept while blocks follow on and replaced or dropped otherwise. Both ends are computed
 * from the anchor's base position, not by adding up block lengths, so rounding does not build up:
 * from an anchor at 0, blocks of 1024 samples at 48000 end at 21333, 42666 and 64000.
 */
#include "capture/stream_ticks.h"

namespace quorvil::capture {
namespace {

// Microseconds of `samples` at `rate`, rounded down.
std::uint64_t samples_us(std::uint64_t samples, std::uint32_t rate) {
  // The product is taken in 128 bits so that a large count cannot overflow; `rate` must not be 0,
  // which interval refuses first.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(samples) * 1000000u / rate);
}

}  // namespace

std::optional<CaptureInterval> StreamTicks::interval(const CaptureChunk& chunk, MonoInstant origin) {
  const auto n = static_cast<std::uint64_t>(chunk.samples.size());
  if (chunk.sample_rate == 0 || chunk.status == static_cast<std::uint32_t>(ChunkStatus::Restarted) ||
      chunk.captured_at < origin) {
    m_anchor.reset();
    return std::nullopt;
  }
  const auto delivered_us = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(chunk.captured_at - origin).count());
  auto end_on = [&](const Anchor& a) { return a.anchor_us + samples_us(chunk.position + n - a.base_position, a.rate); };
  const bool holds = m_anchor && m_anchor->stream_id == chunk.stream_id && m_anchor->rate == chunk.sample_rate &&
                     m_anchor->generation == chunk.generation && m_anchor->next_position == chunk.position &&
                     chunk.position >= m_anchor->base_position;
  bool drifted = false;
  if (holds) {
    const auto end = end_on(*m_anchor);
    // Unsigned, so the smaller is taken from the larger; a gap of exactly the limit still holds.
    const auto gap = end > delivered_us ? end - delivered_us : delivered_us - end;
    drifted = gap > static_cast<std::uint64_t>(std::chrono::microseconds(kTickDriftLimit).count());
  }
  if (!holds || drifted) {
    const auto length = samples_us(n, chunk.sample_rate);
    // The block would begin before the origin, and the subtraction below would wrap.
    if (delivered_us < length) {
      m_anchor.reset();
      return std::nullopt;
    }
    m_anchor = Anchor{chunk.stream_id, chunk.sample_rate, chunk.generation, delivered_us - length, chunk.position, 0};
  }
  auto& anchor = *m_anchor;
  anchor.next_position = chunk.position + n;
  CaptureInterval out;
  out.epoch = chunk.generation;
  out.start_us = anchor.anchor_us + samples_us(chunk.position - anchor.base_position, anchor.rate);
  out.end_us = end_on(anchor);
  out.quality = static_cast<ChunkStatus>(std::min<std::uint32_t>(chunk.status, 3));
  return out;
}

}  // namespace quorvil::capture
