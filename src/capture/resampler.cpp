/*
 * Turns raw capture blocks into working-rate blocks and answers questions about when their samples
 * were heard. Blocks pass from the queue through the admission check and resample_chunk into a
 * waiting deque, from which split_chunk_prefix cuts pieces. One ResamplerState per source carries
 * unread samples and the read position from block to block, so a source's blocks must come in
 * order and use the same state. Throughout, captured_at is the instant just after a block's last
 * sample, and earlier instants are reckoned back from it by sample count and rate.
 */
#include "capture/resampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace quorvil::capture {
namespace {

using Nanos = std::chrono::nanoseconds;

// The cast cuts off the fraction of a nanosecond, so a span comes out up to one nanosecond short.
Nanos seconds_to_nanos(double seconds) {
  return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds));
}

// Checked before subtracting, so that an instant before the clock's zero becomes nullopt instead
// of a negative time.
std::optional<MonoInstant> minus(MonoInstant instant, Nanos amount) {
  if (instant.time_since_epoch() < amount) return std::nullopt;
  return instant - amount;
}

// Linear interpolation at start, start + step, ... while the position lies before the last
// input sample, into `out` (room made beforehand); how many were written. Each output's
// position is the start's plus its index times the step, not a running sum: the outputs do
// not wait on each other.
std::size_t interpolate(const std::vector<float>& in, double start, double step, std::vector<float>& out) {
  const float* samples = in.data();
  // The last sample serves only as a right-hand neighbour: a position at or past it waits for the
  // next block, which keeps samples[j + 1] inside the input. Empty input gives -1 here, and
  // nothing is written.
  const double end = static_cast<double>(in.size()) - 1.0;
  std::size_t written = 0;
  while (written < out.size() && start + static_cast<double>(written) * step < end) {
    const double position = start + static_cast<double>(written) * step;
    const auto j = static_cast<std::size_t>(position);
    const auto frac = static_cast<float>(position - static_cast<double>(j));
    out[written++] = frac * (samples[j + 1] - samples[j]) + samples[j];
  }
  return written;
}

// The same for a whole step from a whole start (48 kHz to 16 kHz): every position is a whole
// sample, so each output is the general one with a fraction of exactly zero, computed the same
// way (a sample that is not finite gives what it gives there), and the count is known before
// the loop, which then runs without the positions' doubles.
std::size_t interpolate_whole_steps(const std::vector<float>& in, double start, std::uint32_t step,
                                    std::vector<float>& out) {
  const auto first = static_cast<std::size_t>(start);
  // Positions first + w × step with first + w × step < size − 1.
  if (in.size() < 2 || first > in.size() - 2) return 0;
  // Ten samples from 0 in steps of 3 give (10 - 2 - 0) / 3 + 1 = 3 outputs, at 0, 3 and 6.
  // Position 9 is the last sample and is left for the next block.
  const std::size_t count = std::min(out.size(), (in.size() - 2 - first) / step + 1);
  const float* samples = in.data() + first;
  float* written = out.data();
  constexpr float kNoFraction = 0.0f;
  for (std::size_t w = 0; w < count; ++w) {
    const float* at = samples + w * step;
    written[w] = kNoFraction * (at[1] - at[0]) + at[0];
  }
  return count;
}

}  // namespace

// last_stream starts empty, so the first block takes the reset branch of resample_chunk whatever
// its rate, without being marked restarted.
ResamplerState::ResamplerState(std::uint32_t source_rate, std::uint32_t working_rate)
    : input_rate(std::max<std::uint32_t>(1, source_rate)),
      output_rate(std::max<std::uint32_t>(1, working_rate)),
      last_rate(source_rate) {}

std::optional<CaptureChunk> resample_chunk(CaptureChunk chunk, std::uint32_t working_rate, ResamplerState& state) {
  // Stream ids are compared as rising numbers: a late block of a replaced stream is dropped before
  // it can touch the state of the current one.
  if (state.last_stream && chunk.stream_id < *state.last_stream) return std::nullopt;
  // A new stream or rate makes the leftover samples and the read position meaningless, so both are
  // thrown away rather than interpolated across the break.
  if (chunk.sample_rate != state.last_rate || state.last_stream != chunk.stream_id) {
    state.buffer.clear();
    state.position = 0.0;
    state.input_rate = std::max<std::uint32_t>(1, chunk.sample_rate);
    state.output_rate = std::max<std::uint32_t>(1, working_rate);
    state.carried_over = false;
    state.output_position = 0;
    // The flag stays up until a block really goes out: the first block after a restart may be too
    // short to give any output.
    if (state.last_stream) state.restarted = true;
    state.last_rate = chunk.sample_rate;
    state.last_stream = chunk.stream_id;
  }

  const std::size_t earlier = state.buffer.size();
  // True when leftovers of another generation precede this block's samples, or when leftovers
  // already mixed are still there.
  bool mixed = earlier > 0 &&
               (state.carried_over || state.buffered_generation != std::optional<std::uint64_t>(chunk.generation));
  // Most blocks find nothing carried over: the buffer then takes the block's samples as they are.
  if (state.buffer.empty()) {
    state.buffer.swap(chunk.samples);
  } else {
    state.buffer.insert(state.buffer.end(), chunk.samples.begin(), chunk.samples.end());
  }

  std::vector<float> output;
  std::size_t dropped = 0;
  if (state.input_rate == state.output_rate) {
    // Equal rates pass everything through, so nothing is left over and the position stays 0.
    dropped = state.buffer.size();
    output.swap(state.buffer);
  } else {
    const double step = static_cast<double>(state.input_rate) / static_cast<double>(state.output_rate);
    const auto& in = state.buffer;
    // Written through a pointer into room made beforehand: the loop runs for every sample of
    // the meeting, and a push_back's capacity check is a good part of its cost.
    output.resize(static_cast<std::size_t>(static_cast<double>(in.size()) / step) + 2);
    const double start = state.position;
    const std::size_t written = state.input_rate % state.output_rate == 0 && start == std::floor(start)
                                    ? interpolate_whole_steps(in, start, state.input_rate / state.output_rate, output)
                                    : interpolate(in, start, step, output);
    output.resize(written);
    double position = start + static_cast<double>(written) * step;
    auto consumed = static_cast<std::size_t>(position);
    // The next position may lie beyond the buffer, so the excess is carried on. Ten samples at
    // 44.1 kHz for 16 kHz (step 2.75625) give four outputs and a next position of 11.025: all ten
    // are dropped and 1.025 remains, counted from the start of the next block.
    dropped = std::min(consumed, state.buffer.size());
    state.buffer.erase(state.buffer.begin(), state.buffer.begin() + static_cast<std::ptrdiff_t>(dropped));
    state.position = position - static_cast<double>(dropped);
  }

  const auto input_rate = chunk.sample_rate;
  const auto own_status = chunk.status;
  state.buffered_generation = chunk.generation;
  // If fewer samples were dropped than were there before this block, some of the older ones remain
  // and the next block is mixed too. Otherwise what is left belongs to this block's generation
  // alone.
  state.carried_over = mixed && dropped < earlier;
  // The state is already up to date here, so a block too short for an output still adds its
  // samples to the next one.
  if (output.empty()) return std::nullopt;

  chunk.samples = std::move(output);
  chunk.sample_rate = working_rate;
  // Counted in output samples, replacing the source's own position. captured_at is left as it
  // came.
  chunk.position = state.output_position;
  state.output_position += chunk.samples.size();
  if (mixed) {
    chunk.status = static_cast<std::uint32_t>(ChunkStatus::MixedEpochs);
  } else if (input_rate != working_rate) {
    chunk.status = static_cast<std::uint32_t>(ChunkStatus::Resampled);
  } else {
    chunk.status = own_status;
  }
  // Comes last because a restart outranks the other marks; only the first block put out after it
  // carries the mark.
  if (state.restarted) {
    chunk.status = static_cast<std::uint32_t>(ChunkStatus::Restarted);
    state.restarted = false;
  }
  return chunk;
}

DrainResult drain_capture_queue(CaptureReceiver& queue, std::deque<CaptureChunk>& waiting,
                                std::uint32_t working_rate, ResamplerState& state, const ChunkAdmission& admit) {
  DrainResult result;
  while (true) {
    auto got = queue.try_receive();
    // An item is handed on before closure is looked at, so closed is reported only by a look that
    // found no block.
    if (!got.item) {
      result.closed = got.closed;
      break;
    }
    // Refused blocks count neither as taken nor as sound, and leave the resampler untouched.
    if (admit && !admit(*got.item)) continue;
    ++result.taken;
    if (!result.non_zero) {
      result.non_zero = std::any_of(got.item->samples.begin(), got.item->samples.end(),
                                    [](float x) { return x != 0.0f; });
    }
    // The block is moved away here, so the search for a non-zero sample has to come first. A block
    // that yields no output still counts as taken.
    if (auto out = resample_chunk(std::move(*got.item), working_rate, state)) waiting.push_back(std::move(*out));
  }
  return result;
}

std::optional<MonoInstant> chunk_instant_at(const CaptureChunk& chunk, std::size_t index) {
  if (chunk.sample_rate == 0) return std::nullopt;
  // An index past the end counts as the end. With 1600 samples at 16 kHz, index 400 lies 1200
  // samples, or 75 ms, before captured_at.
  auto back = static_cast<double>(chunk.samples.size() - std::min(index, chunk.samples.size())) /
              static_cast<double>(chunk.sample_rate);
  return minus(chunk.captured_at, seconds_to_nanos(back));
}

CaptureChunk split_chunk_prefix(std::deque<CaptureChunk>& waiting, std::size_t count) {
  assert(!waiting.empty() && "prefix requires a queued chunk");
  auto& front = waiting.front();
  // Asking for the whole block or more hands it over unchanged, with its own instant and status,
  // and removes it from the queue.
  if (count >= front.samples.size()) {
    CaptureChunk whole = std::move(front);
    waiting.pop_front();
    return whole;
  }
  CaptureChunk prefix;
  prefix.samples.assign(front.samples.begin(), front.samples.begin() + static_cast<std::ptrdiff_t>(count));
  front.samples.erase(front.samples.begin(), front.samples.begin() + static_cast<std::ptrdiff_t>(count));
  prefix.generation = front.generation;
  prefix.stream_id = front.stream_id;
  prefix.sample_rate = front.sample_rate;
  prefix.status = front.status;
  prefix.position = front.position;
  // The remainder keeps its captured_at, since its end has not moved, but now starts count samples
  // later.
  front.position += count;
  prefix.captured_at = front.captured_at;
  std::optional<MonoInstant> earlier;
  if (front.sample_rate != 0) {
    // The prefix ends where the remainder begins, so this needs the size after the erase. Cutting
    // 400 of 1000 samples at 16 kHz leaves 600, and the prefix ends 37.5 ms before the remainder
    // does.
    earlier = minus(front.captured_at, seconds_to_nanos(static_cast<double>(front.samples.size()) /
                                                        static_cast<double>(front.sample_rate)));
  }
  if (earlier) {
    prefix.captured_at = *earlier;
  } else {
    // Without a usable instant the prefix is marked so that chunk_interval_us gives no interval
    // for it.
    prefix.status = static_cast<std::uint32_t>(ChunkStatus::Restarted);
  }
  return prefix;
}

std::optional<CaptureInterval> chunk_interval_us(const CaptureChunk& chunk, MonoInstant origin) {
  if (chunk.sample_rate == 0 || chunk.status == static_cast<std::uint32_t>(ChunkStatus::Restarted)) {
    return std::nullopt;
  }
  if (chunk.captured_at < origin) return std::nullopt;
  auto end = chunk.captured_at - origin;
  auto span = seconds_to_nanos(static_cast<double>(chunk.samples.size()) / static_cast<double>(chunk.sample_rate));
  // The start must not precede the origin either, as a negative count would wrap in the unsigned
  // fields. A block that begins exactly at the origin passes with start 0.
  if (end < span) return std::nullopt;
  auto start = end - span;
  CaptureInterval interval;
  interval.epoch = chunk.generation;
  interval.start_us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(start).count());
  interval.end_us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(end).count());
  // Status is a plain number in the block; values above 3 are read as 3.
  interval.quality = static_cast<ChunkStatus>(std::min<std::uint32_t>(chunk.status, 3));
  return interval;
}

std::string_view quality_word(ChunkStatus status) {
  switch (status) {
    case ChunkStatus::Native: return "callback_uncalibrated";
    case ChunkStatus::Resampled: return "resampled_uncalibrated";
    case ChunkStatus::MixedEpochs: return "mixed_epochs";
    case ChunkStatus::Restarted: return "unavailable";
  }
  // Reached only by a value that matches no enumerator, which a cast can produce.
  return "unavailable";
}

}  // namespace quorvil::capture
