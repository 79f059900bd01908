/*
 * Checks how blocks at a device's rate become one 16 kHz stream, and how the time of a sample
 * follows from its block. A ResamplerState carries unread samples and the last rate from one
 * resample_chunk call to the next, so a stream's blocks must go through the same state in order.
 * The status of a result tells whether it was native, resampled, restarted or mixed from two
 * generations, and chunk_interval_us depends on it. captured_at is the end of a block's last
 * sample, so earlier instants are counted back from there.
 */
#include "capture/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;

// Far enough above the clock's zero that going back by a second or a block's length stays valid.
const MonoInstant kBase = MonoInstant(std::chrono::hours(100));

CaptureChunk make_chunk(std::vector<float> samples, std::uint32_t rate, std::uint64_t stream = 1,
                        std::uint64_t generation = 1, MonoInstant at = kBase) {
  CaptureChunk chunk;
  chunk.samples = std::move(samples);
  chunk.sample_rate = rate;
  chunk.stream_id = stream;
  chunk.generation = generation;
  chunk.captured_at = at;
  return chunk;
}

std::vector<float> ramp(std::size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i) * 0.001f;
  return v;
}

// The step is 48000 / 16000 = 3 input samples. The last position, 477, still has a following
// sample to interpolate with, and the next one, 480, opens the next block, so nothing has to be
// kept.
TEST(ResamplerTest, FortyEightKilohertzBlocksGiveAThirdAndKeepNothing) {
  ResamplerState state(48000, 16000);
  auto input = ramp(480);
  auto out = resample_chunk(make_chunk(input, 48000), 16000, state);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->samples.size(), 160u);
  for (std::size_t k = 0; k < 160; ++k) EXPECT_FLOAT_EQ(out->samples[k], input[3 * k]) << k;  // positions 0, 3, …, 477
  EXPECT_TRUE(state.buffer.empty());
  EXPECT_EQ(out->sample_rate, 16000u);
  EXPECT_EQ(out->status, static_cast<std::uint32_t>(ChunkStatus::Resampled));
  // The next block continues exactly: 160 more.
  auto next = resample_chunk(make_chunk(ramp(480, 0.48f), 48000), 16000, state);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->samples.size(), 160u);
}

TEST(ResamplerTest, ConsecutiveBlocksResampleAsOneStream) {
  // 44.1 kHz blocks of uneven sizes against one pass over all of them.
  std::vector<std::size_t> sizes = {441, 100, 1000, 3, 441, 777};
  std::vector<float> all;
  for (auto n : sizes) {
    auto part = ramp(n, static_cast<float>(all.size()) * 0.001f);
    all.insert(all.end(), part.begin(), part.end());
  }
  // At 44.1 kHz the step is 2.75625, so output 1 lies between inputs 2 and 3. The fractional
  // position and the leftover samples must carry over from block to block, or the joined output
  // would drift from this single pass.
  ResamplerState whole(44100, 16000);
  auto reference = resample_chunk(make_chunk(all, 44100), 16000, whole);
  ASSERT_TRUE(reference);

  ResamplerState state(44100, 16000);
  std::vector<float> joined;
  std::size_t at = 0;
  for (auto n : sizes) {
    std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (auto out = resample_chunk(make_chunk(part, 44100), 16000, state)) {
      joined.insert(joined.end(), out->samples.begin(), out->samples.end());
    }
  }
  ASSERT_EQ(joined.size(), reference->samples.size());
  for (std::size_t i = 0; i < joined.size(); ++i) EXPECT_NEAR(joined[i], reference->samples[i], 1e-5) << i;
}

TEST(ResamplerTest, FortyEightKilohertzBlocksOfAnySizeGiveEveryThirdSampleOfTheStream) {
  // Whatever the block sizes, output k is input sample 3k exactly, up to the last sample that
  // has a following one; a sample that is not finite, or followed by one, gives what the
  // interpolation makes of it.
  std::vector<std::size_t> sizes = {480, 100, 1000, 3, 1, 2, 481, 777, 5};
  std::vector<float> all;
  for (auto n : sizes) {
    auto part = ramp(n, static_cast<float>(all.size()) * 0.001f);
    all.insert(all.end(), part.begin(), part.end());
  }
  all[600] = std::numeric_limits<float>::quiet_NaN();
  all[901] = std::numeric_limits<float>::infinity();  // the sample after position 900

  ResamplerState state(48000, 16000);
  std::vector<float> joined;
  std::size_t at = 0;
  for (auto n : sizes) {
    std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (auto out = resample_chunk(make_chunk(part, 48000), 16000, state)) {
      joined.insert(joined.end(), out->samples.begin(), out->samples.end());
    }
  }
  // Position 3k needs a following sample, so 3k is at most size - 2: the 2849 samples here end
  // with position 2847 and give 950 outputs.
  ASSERT_EQ(joined.size(), (all.size() - 2) / 3 + 1);
  for (std::size_t k = 0; k < joined.size(); ++k) {
    // Output 200 reads the NaN at 600 itself. Output 300 sits exactly on the finite sample 900,
    // but the infinite one after it enters with weight zero, and zero times infinity is NaN.
    if (k == 200 || k == 300) {
      EXPECT_TRUE(std::isnan(joined[k])) << k;
    } else {
      EXPECT_EQ(joined[k], all[3 * k]) << k;
    }
  }
}

TEST(ResamplerTest, ANewStreamRestartsAndItsFirstOutputHasNoInterval) {
  ResamplerState state(48000, 16000);
  ASSERT_TRUE(resample_chunk(make_chunk(ramp(100), 48000, 1), 16000, state));
  auto restarted = resample_chunk(make_chunk(ramp(480), 48000, 2), 16000, state);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->samples.size(), 160u);  // the old stream's leftover is gone
  // A fresh state's first block does not count as a restart, but a higher stream id on a used
  // state does. Such a block gets no interval, even though its captured_at is valid.
  EXPECT_EQ(restarted->status, static_cast<std::uint32_t>(ChunkStatus::Restarted));
  EXPECT_FALSE(chunk_interval_us(*restarted, kBase - 1s));
  auto after = resample_chunk(make_chunk(ramp(480), 48000, 2), 16000, state);
  EXPECT_EQ(after->status, static_cast<std::uint32_t>(ChunkStatus::Resampled));
  // An older stream's block is dropped.
  EXPECT_FALSE(resample_chunk(make_chunk(ramp(480), 48000, 1), 16000, state));
}

TEST(ResamplerTest, ARateChangeRestartsTheSameStream) {
  ResamplerState state(48000, 16000);
  ASSERT_TRUE(resample_chunk(make_chunk(ramp(480), 48000, 7), 16000, state));
  // Samples of two rates cannot be interpolated with each other, so a new rate on the same stream
  // id is handled like a new stream.
  auto changed = resample_chunk(make_chunk(ramp(441), 44100, 7), 16000, state);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, static_cast<std::uint32_t>(ChunkStatus::Restarted));
  EXPECT_EQ(state.last_rate, 44100u);
}

TEST(ResamplerTest, StatusTellsNativeResampledAndMixedGenerations) {
  ResamplerState native(16000, 16000);
  auto same = resample_chunk(make_chunk(ramp(160), 16000), 16000, native);
  EXPECT_EQ(same->status, static_cast<std::uint32_t>(ChunkStatus::Native));
  EXPECT_EQ(same->samples.size(), 160u);

  // 44.1 kHz leaves samples buffered; the next block of another generation mixes epochs.
  ResamplerState state(44100, 16000);
  // The last position with a following sample is 35 * 2.75625 = 96.47; the next, 99.225, needs
  // sample 100. Sample 99 therefore stays behind and meets the first sample of generation 2.
  ASSERT_TRUE(resample_chunk(make_chunk(ramp(100), 44100, 1, 1), 16000, state));
  ASSERT_FALSE(state.buffer.empty());
  auto mixed = resample_chunk(make_chunk(ramp(100), 44100, 1, 2), 16000, state);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->status, static_cast<std::uint32_t>(ChunkStatus::MixedEpochs));
}

TEST(ResamplerTest, InstantsOfSamplesInsideABlock) {
  auto chunk = make_chunk(ramp(400), 16000);
  EXPECT_EQ(chunk_instant_at(chunk, 400), kBase);
  // 400 samples at 16 kHz last 25 ms, so index 0 lies that far before the end; index 240 has 160
  // samples from there on, which is 10 ms.
  EXPECT_EQ(chunk_instant_at(chunk, 0), kBase - 25ms);
  EXPECT_EQ(chunk_instant_at(chunk, 240), kBase - 10ms);
  chunk.sample_rate = 0;
  EXPECT_FALSE(chunk_instant_at(chunk, 0));
  auto early = make_chunk(ramp(400), 16000, 1, 1, MonoInstant(1ms));
  EXPECT_FALSE(chunk_instant_at(early, 0));  // before the clock's zero
}

TEST(ResamplerTest, SplittingAPrefixDatesItBeforeTheRest) {
  std::deque<CaptureChunk> waiting;
  waiting.push_back(make_chunk(ramp(400), 16000));
  auto prefix = split_chunk_prefix(waiting, 100);
  ASSERT_EQ(prefix.samples.size(), 100u);
  ASSERT_EQ(waiting.front().samples.size(), 300u);
  // The prefix ends where the 300 remaining samples begin, 18.75 ms before their end.
  EXPECT_EQ(waiting.front().captured_at - prefix.captured_at, 18750us);
  EXPECT_FLOAT_EQ(waiting.front().samples[0], 0.1f);
  // Asking for more than the front block holds takes the whole block and removes it from the
  // deque.
  auto rest = split_chunk_prefix(waiting, 1000);
  EXPECT_EQ(rest.samples.size(), 300u);
  EXPECT_TRUE(waiting.empty());
}

TEST(ResamplerTest, CaptureIntervalsInMicrosecondsSinceTheOrigin) {
  auto chunk = make_chunk(ramp(160), 16000, 1, 3, kBase);
  chunk.status = static_cast<std::uint32_t>(ChunkStatus::Resampled);
  auto interval = chunk_interval_us(chunk, kBase - 1s);
  ASSERT_TRUE(interval);
  EXPECT_EQ(interval->epoch, 3u);
  EXPECT_EQ(interval->end_us, 1000000u);
  EXPECT_EQ(interval->start_us, 990000u);
  EXPECT_EQ(quality_word(interval->quality), "resampled_uncalibrated");
  EXPECT_FALSE(chunk_interval_us(chunk, kBase - 5ms));  // starts before the origin
}

TEST(ResamplerTest, DrainTakesWhatWaitsAndNoticesClosure) {
  auto [tx, rx] = core::make_bounded_queue<CaptureChunk>(8);
  ASSERT_TRUE(tx.try_send(make_chunk(std::vector<float>(480, 0.0f), 48000)));
  ASSERT_TRUE(tx.try_send(make_chunk(ramp(480, 0.1f), 48000)));
  std::deque<CaptureChunk> waiting;
  ResamplerState state(48000, 16000);
  auto result = drain_capture_queue(rx, waiting, 16000, state);
  EXPECT_EQ(result.taken, 2u);
  // The first block is silent and the second is not, so one audible block is enough to set this
  // for the whole drain.
  EXPECT_TRUE(result.non_zero);
  EXPECT_FALSE(result.closed);
  EXPECT_EQ(waiting.size(), 2u);
  tx.reset();
  EXPECT_TRUE(drain_capture_queue(rx, waiting, 16000, state).closed);
}

}  // namespace
}  // namespace quorvil::capture
