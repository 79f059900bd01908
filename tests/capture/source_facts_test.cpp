/*
 * Checks the figures and labels that measure_source_facts derives from a microphone block, a
 * system block and, if given, the filtered microphone samples. The frames are cut into 20 ms
 * windows, and in each window a side is disabled, missing, unavailable or measured. The labels and
 * side intervals come from the blocks' times, generations and statuses instead of their samples.
 * The last test takes its expected figures from one_by_one, a plain sequential sum, which the
 * measured sums must match bit for bit.
 */
#include "capture/source_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;
const MonoInstant kOrigin = MonoInstant(std::chrono::hours(100));

CaptureChunk side(std::size_t n, float value, MonoInstant at = kOrigin + 1s, std::uint64_t generation = 1) {
  CaptureChunk chunk;
  chunk.samples.assign(n, value);
  chunk.sample_rate = 16000;
  chunk.captured_at = at;
  chunk.generation = generation;
  // An interval can be derived from this status; with Restarted the side's interval would be
  // unavailable.
  chunk.status = static_cast<std::uint32_t>(ChunkStatus::Resampled);
  return chunk;
}

bool has_label(const PairFacts& f, std::string_view label) {
  return std::find(f.labels.begin(), f.labels.end(), label) != f.labels.end();
}

TEST(SourceFactsTest, AQuarterSecondPairHasThirteenFullWindowsAndAShortLast) {
  auto mic = side(4000, 0.5f), sys = side(4000, 0.25f);
  auto f = measure_source_facts(&mic, &sys, true, true, kOrigin);
  EXPECT_EQ(f.facts.window_frames, 320u);
  EXPECT_FALSE(f.facts.aec_active);
  // 20 ms at 16 kHz are 320 frames, so 4000 frames make 12.5 windows: twelve full ones and one of
  // 160 frames that starts at 12 * 320 = 3840.
  ASSERT_EQ(f.facts.windows.size(), 13u);
  EXPECT_EQ(f.facts.windows[11].first_frame, 3520u);
  EXPECT_EQ(f.facts.windows[12].first_frame, 3840u);
  EXPECT_EQ(f.facts.windows[12].frames, 160u);
  const auto& w = f.facts.windows[0].microphone;
  EXPECT_EQ(w.kind, InputFacts::Kind::Measured);
  EXPECT_EQ(w.samples, 320u);
  EXPECT_EQ(w.non_zero, 320u);
  EXPECT_DOUBLE_EQ(w.peak, 0.5);
  EXPECT_DOUBLE_EQ(w.sum_squares, 320 * 0.25);
  // This one label remains when both sides cover the same interval in the same generation.
  EXPECT_EQ(f.labels, (std::vector<std::string_view>{"callback-clock-uncalibrated"}));
}

TEST(SourceFactsTest, TooManyWindowsOrNoSamplesAreAMeasurementLimit) {
  // 96000 / 320 gives 300 windows, more than the 256 allowed; the result then has no windows at
  // all, not the first 256.
  auto mic = side(96000, 0.1f);
  auto f = measure_source_facts(&mic, nullptr, true, false, kOrigin);
  EXPECT_TRUE(f.facts.measurement_limit);
  EXPECT_TRUE(f.facts.windows.empty());
  auto empty = side(0, 0.0f);
  EXPECT_TRUE(measure_source_facts(&empty, nullptr, true, false, kOrigin).facts.measurement_limit);
}

// The window count is the data length over 20 ms rounded up, up to 256 windows.
TEST(SourceFactsTest, WindowCountBoundaries) {
  // At 48 kHz a window is 960 frames: 5121 frames need six, the last with 5121 - 4800 = 321, and
  // 245760 fill exactly 256, so one frame more hits the limit. At 49 Hz the division 49 / 50 gives
  // a window of zero frames, which is a limit too; at 50 Hz a window is one frame.
  const struct {
    std::uint32_t rate;
    std::size_t frames;
    std::size_t windows;  // 0: a measurement limit
    std::uint32_t last_frames;
  } cases[] = {
      {48000, 5121, 6, 321}, {48000, 960, 1, 960}, {48000, 1, 1, 1},
      {48000, 245760, 256, 960}, {48000, 245761, 0, 0}, {49, 10, 0, 0}, {50, 10, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.frames << " frames");
    auto mic = side(c.frames, 0.1f);
    mic.sample_rate = c.rate;
    auto f = measure_source_facts(&mic, nullptr, true, false, kOrigin);
    EXPECT_EQ(f.facts.window_frames, c.rate / 50);
    ASSERT_EQ(f.facts.windows.size(), c.windows);
    EXPECT_EQ(f.facts.measurement_limit, c.windows == 0);
    if (c.windows == 0) continue;
    const auto& last = f.facts.windows.back();
    EXPECT_EQ(last.first_frame, (c.windows - 1) * (c.rate / 50));
    EXPECT_EQ(last.frames, c.last_frames);
  }
}

TEST(SourceFactsTest, AnInvalidSampleSpoilsOnlyItsWindow) {
  auto mic = side(960, 0.1f);
  // Sample 400 lies in window 1, which covers frames 320 to 639.
  mic.samples[400] = std::numeric_limits<float>::quiet_NaN();
  auto f = measure_source_facts(&mic, nullptr, true, false, kOrigin);
  ASSERT_EQ(f.facts.windows.size(), 3u);
  EXPECT_EQ(f.facts.windows[0].microphone.kind, InputFacts::Kind::Measured);
  EXPECT_EQ(f.facts.windows[1].microphone.kind, InputFacts::Kind::Unavailable);
  EXPECT_EQ(f.facts.windows[2].microphone.kind, InputFacts::Kind::Measured);
  // Microphone only: loopback disabled everywhere, never "loopback-missing".
  EXPECT_EQ(f.facts.windows[0].loopback.kind, InputFacts::Kind::Disabled);
  EXPECT_FALSE(has_label(f, "loopback-missing"));

  auto loud = side(320, 1.5f);
  EXPECT_EQ(measure_source_facts(&loud, nullptr, true, false, kOrigin).facts.windows[0].microphone.kind,
            InputFacts::Kind::Unavailable);
}

TEST(SourceFactsTest, AShorterSystemSideIsMissingPastItsEnd) {
  auto mic = side(960, 0.1f), sys = side(400, 0.1f);
  auto f = measure_source_facts(&mic, &sys, true, true, kOrigin);
  ASSERT_EQ(f.facts.windows.size(), 3u);
  EXPECT_EQ(f.facts.windows[1].loopback.kind, InputFacts::Kind::Measured);
  // Window 1 starts at 320 and the system side ends at 400, so 80 samples are measured; window 2
  // starts at 640, past that end.
  EXPECT_EQ(f.facts.windows[1].loopback.samples, 80u);
  EXPECT_EQ(f.facts.windows[2].loopback.kind, InputFacts::Kind::Missing);

  // An enabled side without a block is missing and earns the label; a disabled one does not.
  auto alone = measure_source_facts(&mic, nullptr, true, true, kOrigin);
  EXPECT_TRUE(has_label(alone, "loopback-missing"));
  EXPECT_EQ(alone.facts.windows[0].loopback.kind, InputFacts::Kind::Missing);
  EXPECT_EQ(alone.loopback.state, SideInterval::State::Absent);
}

TEST(SourceFactsTest, IntervalLabels) {
  auto mic = side(320, 0.1f, kOrigin + 1s);
  // The lengths are equal, but an end 10 us later is already enough to make the intervals differ.
  auto sys = side(320, 0.1f, kOrigin + 1s + 10us);
  auto f = measure_source_facts(&mic, &sys, true, true, kOrigin);
  EXPECT_TRUE(has_label(f, "source-intervals-differ"));
  EXPECT_FALSE(has_label(f, "mixed-capture-epochs"));

  auto other_epoch = side(320, 0.1f, kOrigin + 1s, 2);
  EXPECT_TRUE(has_label(measure_source_facts(&mic, &other_epoch, true, true, kOrigin), "mixed-capture-epochs"));

  auto restarted = side(320, 0.1f);
  restarted.status = static_cast<std::uint32_t>(ChunkStatus::Restarted);
  auto g = measure_source_facts(&restarted, &sys, true, true, kOrigin);
  EXPECT_EQ(g.microphone.state, SideInterval::State::Unavailable);
  EXPECT_TRUE(has_label(g, "capture-origin-or-interval-unavailable"));
  // The two ends still lie 10 us apart, but with no interval on one side there is nothing to
  // compare.
  EXPECT_FALSE(has_label(g, "source-intervals-differ"));

  auto mixed = side(320, 0.1f);
  mixed.status = static_cast<std::uint32_t>(ChunkStatus::MixedEpochs);
  EXPECT_TRUE(has_label(measure_source_facts(&mixed, nullptr, true, false, kOrigin), "resampler-mixed-capture-epochs"));
}

TEST(SourceFactsTest, AfterProcessingMeasuresTheFilteredSpan) {
  auto mic = side(640, 0.5f);
  std::vector<float> filtered(640, 0.25f);
  auto f = measure_source_facts(&mic, nullptr, true, false, kOrigin, filtered);
  ASSERT_TRUE(f.facts.windows[1].microphone_after_processing);
  EXPECT_DOUBLE_EQ(f.facts.windows[1].microphone_after_processing->peak, 0.25);
  EXPECT_FALSE(measure_source_facts(&mic, nullptr, true, false, kOrigin).facts.windows[1].microphone_after_processing);
  // Without a microphone block the filtered samples have no source to belong to and are ignored,
  // though their length fits.
  auto sys_only = side(320, 0.5f);
  auto g = measure_source_facts(nullptr, &sys_only, false, true, kOrigin, std::vector<float>(320, 0.0f));
  EXPECT_FALSE(g.facts.windows[0].microphone_after_processing);
}

// The figures of a span added one sample after the other, as the journal has always had them.
InputFacts one_by_one(std::span<const float> samples) {
  InputFacts facts;
  for (float x : samples) {
    // One bad sample makes the whole span unavailable and discards the sums so far, while the
    // sample count stays that of the full span. A magnitude of exactly 1.0 is still valid.
    if (!std::isfinite(x) || std::fabs(x) > 1.0f) {
      InputFacts unavailable{InputFacts::Kind::Unavailable};
      unavailable.samples = static_cast<std::uint32_t>(samples.size());
      return unavailable;
    }
    // Widening to double before squaring makes the square exact, so rounding happens only in the
    // additions, and their order decides the last bits.
    facts.sum_squares += static_cast<double>(x) * static_cast<double>(x);
    facts.peak = std::max(facts.peak, static_cast<double>(std::fabs(x)));
    if (x != 0.0f) ++facts.non_zero;
  }
  facts.kind = InputFacts::Kind::Measured;
  facts.samples = static_cast<std::uint32_t>(samples.size());
  return facts;
}

// Every window's figures, the filtered microphone's included, are those of its samples taken
// one by one, to the last bit of each sum, whatever the sides' lengths and wherever a bad
// sample sits.
TEST(SourceFactsTest, EachWindowsFiguresAreThoseOfItsSamplesInOrder) {
  // The rows place borders and bad samples in different windows: with 333 microphone samples,
  // window 1 has 13 of them and the last, 332, is bad.
  const struct {
    std::size_t mic, system, filtered;
    std::ptrdiff_t bad_mic, bad_system, bad_filtered;  // -1: none
  } cases[] = {
      {4000, 4000, 4000, -1, -1, -1}, {960, 400, 960, -1, -1, -1},  {400, 960, 960, -1, -1, -1},
      {400, 960, 960, 100, -1, 700},  {960, 960, 960, 330, 5, 900}, {160, 0, 160, -1, -1, -1},
      {0, 640, 640, -1, -1, -1},      {640, 640, 500, -1, 639, -1}, {333, 1000, 1000, 332, -1, -1},
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  auto samples = [&](std::size_t n, std::ptrdiff_t bad) {
    std::vector<float> out(n);
    // Every seventh sample is a zero, -0.0 at odd and 0.0 at even indices; neither counts as
    // non-zero.
    for (std::size_t i = 0; i < n; ++i) out[i] = i % 7 == 3 ? (i % 2 ? -0.0f : 0.0f) : level(random);
    // The index picks the kind of bad sample: 5 is odd and becomes NaN, 100 is even and becomes
    // 1.25, finite but out of range.
    if (bad >= 0) out[static_cast<std::size_t>(bad)] = bad % 2 ? std::numeric_limits<float>::quiet_NaN() : 1.25f;
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mic << " / " << c.system << " / " << c.filtered);
    auto mic = side(0, 0.0f), sys = side(0, 0.0f);
    mic.samples = samples(c.mic, c.bad_mic);
    sys.samples = samples(c.system, c.bad_system);
    const auto filtered = samples(c.filtered, c.bad_filtered);
    // A length of zero stands for an absent side, passed as null and not as an empty block.
    const auto* mic_side = c.mic ? &mic : nullptr;
    const auto* sys_side = c.system ? &sys : nullptr;
    const auto f = measure_source_facts(mic_side, sys_side, true, true, kOrigin, filtered);
    ASSERT_FALSE(f.facts.windows.empty());
    for (const auto& w : f.facts.windows) {
      SCOPED_TRACE(w.first_frame);
      auto expect_side = [&](const CaptureChunk* chunk, const InputFacts& got) {
        if (!chunk || w.first_frame >= chunk->samples.size()) {
          EXPECT_EQ(got.kind, InputFacts::Kind::Missing);
          return;
        }
        const auto n = std::min<std::size_t>(w.frames, chunk->samples.size() - w.first_frame);
        EXPECT_EQ(got, one_by_one(std::span<const float>(chunk->samples).subspan(w.first_frame, n)));
      };
      expect_side(mic_side, w.microphone);
      expect_side(sys_side, w.loopback);
      std::optional<InputFacts> after;
      // A measured microphone sets the span: if it has 400 samples, window 1 compares only 80
      // filtered ones. An unavailable one falls back to the full window, so a bad raw sample does
      // not hide the filtered figures.
      const std::size_t span = w.microphone.kind == InputFacts::Kind::Measured ? w.microphone.samples : w.frames;
      // The filtered samples must cover the whole span: with 500 of them, window 1 would need 320
      // + 320 = 640 and gets no figures, not partial ones.
      if (w.microphone.kind != InputFacts::Kind::Missing && w.first_frame + span <= filtered.size()) {
        after = one_by_one(std::span<const float>(filtered).subspan(w.first_frame, span));
      }
      EXPECT_EQ(w.microphone_after_processing, after);
    }
  }
}

}  // namespace
}  // namespace quorvil::capture
