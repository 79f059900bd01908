// The recording's recent captures: an unchanged screen extends the newest entry, the count,
// age and generation bounds, the byte budget's range, and the compact copies' own bounds.
#include <gtest/gtest.h>

#include <vector>

#include "visual_commands/raw_capture_history.h"

namespace quorvil::visual_commands {
namespace {

// Feeds tiny one-shade pictures and sized byte blocks with chosen times into a capture history and
// checks what is kept, refused and evicted. A raw capture passes generation, time and size checks,
// is compared with the newest entry, and then either extends it or is appended, after which the
// oldest entries go. Compact copies live in the same history but have their own count and byte
// limits. Times are in milliseconds and must rise from one call to the next, since a capture that
// is not newer is refused.
std::shared_ptr<const visual::RawImage> picture(std::uint8_t shade, std::uint32_t width = 4, std::uint32_t height = 2) {
  auto raw = std::make_shared<visual::RawImage>();
  raw->width = width;
  raw->height = height;
  raw->pixels.assign(std::size_t{width} * height * 4, shade);
  return raw;
}

visual::SharedBytes png_of_size(std::size_t size) { return std::make_shared<const std::vector<std::uint8_t>>(size, 1); }

TEST(RawCaptureHistoryTest, AnUnchangedScreenExtendsTheNewestEntry) {
  CaptureHistory history;
  ASSERT_TRUE(add_raw_capture(history, 0, 1'000, picture(5)));
  // A separate picture with equal pixels: the comparison is by content, not by pointer.
  const auto details = add_raw_capture(history, 0, 3'000, picture(5));
  ASSERT_TRUE(details);
  EXPECT_EQ((*details)["stable"], true);
  EXPECT_EQ((*details)["frameCount"], 1);
  EXPECT_EQ((*details)["oldestAtMs"], 1000);
  ASSERT_EQ(history.raw.size(), 1u);
  // Only the end of the observed span moves to 3,000; the entry still counts as captured at 1,000.
  EXPECT_EQ(history.raw.back().observed_until_ms, 3'000u);
  // 4 × 2 pixels × 4 bytes = 32, counted once for both captures.
  EXPECT_EQ(history.raw_bytes, 32u);
  const auto changed = add_raw_capture(history, 0, 5'000, picture(6));
  ASSERT_TRUE(changed);
  // The key is absent for a changed screen, not false.
  EXPECT_FALSE(changed->contains("stable"));
  EXPECT_EQ(history.raw.size(), 2u);
  // A raw entry takes its capture time as its id.
  EXPECT_EQ(history.raw.back().frame_id, 5'000u);
  EXPECT_TRUE(history.raw.back().bytes && history.raw.back().bytes->empty());
}

TEST(RawCaptureHistoryTest, CountAndAgeBoundTheHistory) {
  CaptureHistory history;
  for (std::uint64_t i = 0; i < kMaxRawEntries; ++i) {
    // Neighbouring shades differ, so each picture becomes an entry of its own and does not extend
    // the previous one.
    ASSERT_TRUE(add_raw_capture(history, 0, 1'000 + i, picture(static_cast<std::uint8_t>(i))));
  }
  auto details = add_raw_capture(history, 0, 2'000, picture(200));
  ASSERT_TRUE(details);
  // One capture over the limit evicts exactly one entry, the oldest, taken at 1,000.
  EXPECT_EQ((*details)["evictedAtMs"], core::Json::array({1000}));
  EXPECT_EQ(history.raw.size(), kMaxRawEntries);
  EXPECT_EQ(history.raw_bytes, kMaxRawEntries * 32);
  // Fourteen frames of 32 bytes are only 448 bytes, so the lower bound applies.
  EXPECT_EQ((*details)["maxBytes"], kMinRawBudget);
  EXPECT_EQ((*details)["horizonMs"], 90000);

  CaptureHistory aged;
  ASSERT_TRUE(add_raw_capture(aged, 0, 10'000, picture(1)));
  ASSERT_TRUE(add_raw_capture(aged, 0, 100'000, picture(2)));  // exactly 90 s: kept
  EXPECT_EQ(aged.raw.size(), 2u);
  // The first capture is now 90,001 ms old and goes; the one from 100,000 becomes the oldest.
  details = add_raw_capture(aged, 0, 100'001, picture(3));
  EXPECT_EQ((*details)["evictedAtMs"], core::Json::array({10000}));
  EXPECT_EQ((*details)["oldestAtMs"], 100000);
}

TEST(RawCaptureHistoryTest, FramesThatAreNotTaken) {
  CaptureHistory history;
  ASSERT_TRUE(add_raw_capture(history, 0, 5'000, picture(1)));
  EXPECT_FALSE(add_raw_capture(history, 0, 5'000, picture(2)));  // not newer
  EXPECT_FALSE(add_raw_capture(history, 0, 4'000, picture(2)));
  history.generation = 1;
  EXPECT_FALSE(add_raw_capture(history, 0, 6'000, picture(2)));  // captured before the history was emptied
  auto huge = std::make_shared<visual::RawImage>();
  // One pixel over the limit. Generation and time are both acceptable in the call below, which
  // leaves the size as the reason for the refusal.
  huge->pixels.resize(kMaxRawFrameBytes + 4);
  EXPECT_FALSE(add_raw_capture(history, 1, 7'000, huge));
  // None of the refused frames changed the history.
  EXPECT_EQ(history.raw.size(), 1u);
}

TEST(RawCaptureHistoryTest, TheByteBudgetIsFourteenFramesWithinItsRange) {
  // A full HD frame gives 14 × 8,294,400 = 116,121,600, still under the lower bound, while 14 ×
  // 41,943,040 = 587,202,560 lies inside the range. For the largest 64-bit size a plain
  // multiplication would wrap around, yet the upper bound is expected.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, kMinRawBudget},
      {1920ull * 1080 * 4, kMinRawBudget},
      {41'943'040, 587'202'560},
      {kMaxRawFrameBytes, kMaxRawBudget},
      {std::numeric_limits<std::uint64_t>::max(), kMaxRawBudget},
  };
  for (const auto& [size, budget] : cases) EXPECT_EQ(raw_byte_budget(size), budget) << size;
}

TEST(RawCaptureHistoryTest, CompactCopiesKeepTheirOwnBounds) {
  CaptureHistory history;
  // Refused in turn for being empty, one byte too large and of the wrong generation; a copy of
  // exactly the largest size is then accepted.
  EXPECT_FALSE(store_compact_copy(history, 0, 1'000, png_of_size(0)));
  EXPECT_FALSE(store_compact_copy(history, 0, 1'000, png_of_size(kMaxCompactPngBytes + 1)));
  EXPECT_FALSE(store_compact_copy(history, 1, 1'000, png_of_size(10)));
  ASSERT_TRUE(store_compact_copy(history, 0, 1'000, png_of_size(kMaxCompactPngBytes)));
  EXPECT_FALSE(store_compact_copy(history, 0, 1'000, png_of_size(10)));  // not newer
  for (std::uint64_t i = 1; i <= kMaxCompactEntries; ++i) {
    // Each copy has the largest size, so count and bytes reach their limits together.
    ASSERT_TRUE(store_compact_copy(history, 0, 1'000 + i, png_of_size(kMaxCompactPngBytes)));
  }
  // 49 copies of 1 MiB: over both the count and the 48 MiB; the oldest went.
  EXPECT_EQ(history.compact.size(), kMaxCompactEntries);
  EXPECT_EQ(history.compact.front().captured_at_ms, 1'001u);
  EXPECT_EQ(history.compact_bytes, kMaxCompactEntries * kMaxCompactPngBytes);
  // The copy from 1,001 is now one millisecond past the horizon; the one from 1,002 is exactly at
  // it and stays.
  evict_compact_history(history, 1'001 + kHistoryHorizonMs + 1);
  EXPECT_EQ(history.compact.front().captured_at_ms, 1'002u);
}

TEST(RawCaptureHistoryTest, CompactPicturesAreNearestNeighbourRgbWithinTheirLongEdge) {
  auto big = std::make_shared<visual::RawImage>();
  big->width = 2560;
  big->height = 1440;
  // All other pixels are zero, so a method that averaged neighbours would not give the exact
  // values expected below.
  big->pixels.assign(std::size_t{2560} * 1440 * 4, 0);
  // Source pixel (2, 2) is blue 1, green 2, red 3: output (1, 1) takes it.
  std::uint8_t* source = big->pixels.data() + (2 * 2560 + 2) * 4;
  source[0] = 1;
  source[1] = 2;
  source[2] = 3;
  const auto compact = compact_rgb(*big);
  // The long edge is halved from 2,560 to 1,280, and the height follows from 1,440 to 720.
  EXPECT_EQ(compact.width, 1280u);
  EXPECT_EQ(compact.height, 720u);
  const std::uint8_t* out = compact.pixels.data() + (1 * 1280 + 1) * 3;
  // Blue, green, red in the source becomes red, green, blue in the copy, and the alpha byte is
  // dropped.
  EXPECT_EQ((std::vector<std::uint8_t>{out[0], out[1], out[2]}), (std::vector<std::uint8_t>{3, 2, 1}));
  EXPECT_EQ(compact_rgb(*picture(9, 4, 2)).width, 4u);  // small frames keep their size
}

}  // namespace
}  // namespace quorvil::visual_commands
