/*
 * Checks the signal steps between captured blocks and stored audio: the high-pass filter, the
 * mixing of two sources, the conversion to 16-bit samples and the level readings. Inputs are made
 * from constants and sine waves, so the expected numbers can be worked out by hand.
 */
#include "capture/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quorvil::capture {
namespace {

std::vector<float> tone(double hz, std::size_t n, double rate = 16000, float amplitude = 0.5f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return v;
}

double rms(std::span<const float> v) { return std::sqrt(mean_square(v)); }

TEST(HighPassFilterTest, RemovesRumbleKeepsSpeechAndCarriesStateAcrossBlocks) {
  HighPassFilter filter;
  filter.design(80.0f, 16000);
  auto dc = std::vector<float>(16000, 0.5f);
  filter.process(dc);
  // A constant signal has frequency zero and must vanish. Only the last sample is read, because
  // the jump at the start passes through first and then dies away.
  EXPECT_LT(std::fabs(dc.back()), 1e-3);

  filter.design(80.0f, 16000);
  auto low = tone(20, 16000);
  filter.process(low);
  // The first 8000 samples are skipped while the filter settles. 20 Hz lies two octaves below the
  // 80 Hz corner, so less than a tenth of the level may remain.
  EXPECT_LT(rms(std::span(low).subspan(8000)), 0.1 * rms(tone(20, 8000)));

  // One pass equals two halves with the state carried over.
  auto speech = tone(1000, 4000);
  auto whole = speech;
  filter.design(80.0f, 16000);
  filter.process(whole);
  EXPECT_NEAR(rms(std::span(whole).subspan(2000)), rms(std::span(speech).subspan(2000)), 0.01);
  filter.design(80.0f, 16000);
  std::vector<float> first(speech.begin(), speech.begin() + 1500), second(speech.begin() + 1500, speech.end());
  filter.process(first);
  filter.process(second);
  EXPECT_FLOAT_EQ(second.back(), whole.back());
}

TEST(MixTest, SeventyPercentOfEachClampedThenTruncatedTo16Bits) {
  // 0.5 and 0.5 give 0.35 + 0.35 = 0.7, while two full-scale samples give 1.4 and are clamped to
  // 1.
  std::vector<float> mic = {0.5f, 1.0f, -1.0f, 0.0f}, sys = {0.5f, 1.0f, -1.0f, 0.1f}, out(4);
  mix_sources(mic, sys, out);
  EXPECT_FLOAT_EQ(out[0], 0.7f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  EXPECT_FLOAT_EQ(out[2], -1.0f);
  std::vector<std::uint8_t> pcm;
  append_pcm16(std::vector<float>{1.0f, -1.0f, 0.5f, -0.00001f, 2.0f}, pcm);
  // Joins two bytes with the low one first. The shift binds tighter than the bitwise or, so no
  // brackets are needed.
  auto sample = [&](int i) { return static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8); };
  EXPECT_EQ(sample(0), 32767);
  EXPECT_EQ(sample(1), -32767);
  EXPECT_EQ(sample(2), 16383);  // 16383.5 truncated toward zero
  EXPECT_EQ(sample(3), 0);
  EXPECT_EQ(sample(4), 32767);

  // Many samples at once, after an odd number of bytes already there: each converts as it does
  // alone, in whichever lane or tail it falls.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // 19 values do not divide by 4, 8 or 16, so a loop over lanes of such a width leaves a tail, and
  // index 16 falls into it.
  const std::vector<float> many = {1.0f, -1.0f, 0.5f, -0.00001f, 2.0f, -2.0f, -0.0f, nan, inf,
                                   -inf, 0.25f, -0.75f, 0.999f, -0.5f, 3e-5f, 1e30f, nan, -1e30f, 0.1f};
  std::vector<std::uint8_t> batch = {0xab};
  append_pcm16(many, batch);
  ASSERT_EQ(batch.size(), 1 + 2 * many.size());
  EXPECT_EQ(batch[0], 0xab);
  for (std::size_t i = 0; i < many.size(); ++i) {
    std::vector<std::uint8_t> alone;
    append_pcm16(std::vector<float>{many[i]}, alone);
    EXPECT_EQ(batch[1 + 2 * i], alone[0]) << i;
    EXPECT_EQ(batch[2 + 2 * i], alone[1]) << i;
  }
  auto at = [&](std::size_t i) { return static_cast<std::int16_t>(batch[1 + 2 * i] | batch[2 + 2 * i] << 8); };
  EXPECT_EQ(at(5), -32767);
  EXPECT_EQ(at(8), 32767);
  EXPECT_EQ(at(9), -32767);
  EXPECT_EQ(at(11), -24575);  // −24575.25 truncated toward zero
  EXPECT_EQ(at(16), at(7));   // a NaN in the tail as in a lane
}

TEST(LevelTest, SilenceReadsMinus120AndLevelsFormatWithOneDecimal) {
  LevelAccumulator silent, full, none;
  silent.add(std::vector<float>(100, 0.0f));
  full.add(std::vector<float>(100, 1.0f));
  EXPECT_EQ(silent.dbfs(), -120.0);
  // Without samples there is no mean to take, so an empty accumulator must read the same floor as
  // silence.
  EXPECT_EQ(none.dbfs(), -120.0);
  EXPECT_NEAR(full.dbfs(), 0.0, 1e-9);
  LevelAccumulator half;
  half.add(std::vector<float>(100, 0.5f));
  // Half amplitude is 20 * log10(0.5) = -6.02 dB, shown as -6.0.
  EXPECT_EQ(format_levels(silent, half, none), "mic=-120.0dBFS, loopback=-6.0dBFS, mixed=-120.0dBFS");
}

}  // namespace
}  // namespace quorvil::capture
