// Screenshots on their way to models: the budget fit with its shrink factors and its one log
// record, the frame conversion, the data URL, the long-edge rule and the diverse choice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/base64.h"
#include "core/screenshot_diversity.h"
#include "core/screenshot_images.h"
#include "support/log_capture.h"

namespace quorvil::core {
namespace {

// Random bytes barely compress, so a PNG of this image stays close to width * height * 3 bytes and
// the budgets below can be chosen from that size. The fixed seed gives the same pixels on every
// run.
RgbImage noise(std::uint32_t width, std::uint32_t height, unsigned seed = 7) {
  std::mt19937 random(seed);
  RgbImage image{.pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 3), .width = width, .height = height};
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

TEST(ScreenshotBudget, ShrinkFactorChangesAboveTwoMebibytes) {
  // Exactly 2 MiB still takes the stronger shrink; one byte more takes the gentler one.
  EXPECT_EQ(budget_shrink_factor(2'097'152), 0.65);
  EXPECT_EQ(budget_shrink_factor(2'097'153), 0.8);
}

TEST(ScreenshotBudget, ShrinksFromTheInputUntilItFitsAndLogsOnlyAShrink) {
  struct Case {
    std::uint32_t side;
    std::size_t budget;
    std::uint32_t encoded_side;
    std::string record;  // the log record's fields, empty when none is written
  };
  // Raw sizes decide the cases. 64 * 64 * 3 = 12288 bytes fits the first budget but not 6000, and
  // 64 * 0.65 = 41.6 is cut to 41, whose 5043 raw bytes fit. 900 * 900 * 3 = 2430000 is over
  // 2097153, and 900 * 0.8 = 720 needs only about 1555200.
  const Case cases[] = {
      {64, 1'048'576, 64, ""},
      {64, 6'000, 41, "encoded_width=41 encoded_height=41"},
      {900, 2'097'153, 720, "encoded_width=720 encoded_height=720"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    // A new capture for each case, in place before the encoder runs, keeps one case's records out
    // of the next one's count.
    testing::LogCapture log;
    const auto image = noise(c.side, c.side);
    auto png = encode_rgb_png_within_budget(image, c.budget);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_LE(png->size(), c.budget);
    auto decoded = decode_png_rgb(*png, png->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.encoded_side);
    EXPECT_EQ(decoded->height, c.encoded_side);
    // Every attempt resizes the input, never the attempt before it.
    if (c.encoded_side != c.side) {
      EXPECT_EQ(decoded->pixels, resize_rgb(image, c.encoded_side, c.encoded_side).pixels);
    }
    const auto records = log.matching("Screen capture resized to fit frame budget");
    if (c.record.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, kScreenshotLog);
    EXPECT_NE(records[0].text.find(c.record), std::string::npos) << records[0].text;
    // The encoding at full size counts as the first attempt, so a single shrink makes two.
    EXPECT_NE(records[0].text.find("attempts=2"), std::string::npos) << records[0].text;
    EXPECT_NE(records[0].text.find(fmt::format("limit={}", c.budget)), std::string::npos) << records[0].text;
  }
}

// A PNG needs at least 57 bytes for its signature and its header, data and end chunks, so 50
// cannot be met even at one pixel. The fit has to end with an error there instead of shrinking on.
TEST(ScreenshotBudget, ABudgetBelowAnyPngFailsAtOnePixel) {
  auto png = encode_rgb_png_within_budget(noise(3, 3), 50);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().message, kScreenshotBudgetTooSmall);
}

TEST(ScreenshotBudget, TheEncodersRefusalEndsTheFit) {
  // A 2 by 2 image needs 12 bytes of pixels and this one has 3. The budget is ample, so the error
  // must be a different one from the budget message.
  RgbImage broken{.pixels = {1, 2, 3}, .width = 2, .height = 2};
  auto png = encode_rgb_png_within_budget(broken, 1'000'000);
  ASSERT_FALSE(png);
  EXPECT_NE(png.error().message, kScreenshotBudgetTooSmall);
}

TEST(ScreenshotFrames, BlueGreenRedAlphaBecomesRgbWithoutThePartialPixel) {
  // Two whole pixels and two stray bytes. The alpha values 4 and 0 are dropped without scaling the
  // colours, so 10, 20, 30, 0 becomes 30, 20, 10 and not black.
  const std::vector<std::uint8_t> bgra = {1, 2, 3, 4, 10, 20, 30, 0, 99, 98};
  const auto image = bgra_to_rgb(bgra, 2, 1);
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{3, 2, 1, 30, 20, 10}));
  auto png = encode_frame_png_within_budget(bgra, 2, 1, 1'000'000);
  ASSERT_TRUE(png);
  // PNG is lossless, so the frame encoder must give back exactly the pixels of the separate
  // conversion.
  EXPECT_EQ(decode_png_rgb(*png, png->size())->pixels, image.pixels);
}

TEST(ScreenshotFrames, DataUrlIsPaddedStandardBase64) {
  // The first two bytes encode to "+/", the two characters in which the URL-safe alphabet differs,
  // and the fourth byte stands alone in its group, which forces "==".
  const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0x01, 0x02};
  EXPECT_EQ(png_data_url(bytes), "data:image/png;base64,+/8BAg==");
}

TEST(ScreenshotFrames, LongEdgeRule) {
  struct Case {
    std::uint32_t width, height, limit, fitted_width, fitted_height;
  };
  // The long edge comes down to the limit and the short one keeps the ratio: 1801 * 1600 / 3200 =
  // 900.5 gives 901, in either orientation. An image within the limit is not enlarged, and 1 *
  // 1600 / 10000 = 0.16 is held at 1 so that no edge becomes zero.
  const Case cases[] = {
      {3200, 1801, 1600, 1600, 901},  // 900.5 rounds away from zero
      {800, 600, 1600, 800, 600},
      {1801, 3200, 1600, 901, 1600},
      {10000, 1, 1600, 1600, 1},
  };
  for (const auto& c : cases) {
    const auto [width, height] = fit_long_edge(c.width, c.height, c.limit);
    EXPECT_EQ(width, c.fitted_width) << c.width << "x" << c.height;
    EXPECT_EQ(height, c.fitted_height) << c.width << "x" << c.height;
  }
}

// Every byte has the same value, so two thumbnails differ by |a - b| / 255 at each byte and the
// expected scores can be worked out by hand.
ScreenshotThumbnail thumbnail(std::uint8_t value, std::uint64_t captured_at_ms) {
  return {.image_file = {},
          .pixels = {.pixels = std::vector<std::uint8_t>(kThumbnailWidth * kThumbnailHeight * 3, value),
                     .width = kThumbnailWidth,
                     .height = kThumbnailHeight},
          .captured_at_ms = captured_at_ms};
}

TEST(ScreenshotDiversity, NoveltyScore) {
  const auto grey = thumbnail(100, 0);
  // C++ has no zero-length arrays, so a null entry backs a span of length 0 and is not part of it.
  // With nothing chosen yet, a candidate scores infinity.
  const ScreenshotThumbnail* none[] = {nullptr};
  EXPECT_EQ(screenshot_novelty_score(grey, std::span(none, 0), 10), std::numeric_limits<double>::infinity());
  const auto near = thumbnail(108, 5'000);  // 8 / 255 < 0.035
  const ScreenshotThumbnail* chosen[] = {&grey};
  // Too close in pixels means no score at all, even though the two are half the time span apart.
  EXPECT_FALSE(screenshot_novelty_score(near, chosen, 10'000));
  const auto far = thumbnail(151, 5'000);  // 51 / 255 = 0.2, half a span away
  const auto score = screenshot_novelty_score(far, chosen, 10'000);
  ASSERT_TRUE(score);
  // Time adds at most a small bonus to the pixel difference: 5000 of 10000 ms is 0.5, so the sum
  // is 0.2 + 0.01 = 0.21.
  EXPECT_NEAR(*score, 0.2 + 0.02 * 0.5, 1e-12);
}

TEST(ScreenshotDiversity, DiverseChoice) {
  struct Case {
    std::string name;
    std::vector<ScreenshotThumbnail> thumbnails;
    std::size_t max_count;
    std::vector<std::size_t> chosen;
  };
  std::vector<ScreenshotThumbnail> alike;
  // Values alternate between 100 and 101, a difference of 1 / 255, about 0.004 and under the 0.035
  // threshold. After the first pick no other qualifies, so one index comes back although five are
  // allowed.
  for (int i = 0; i < 10; ++i) alike.push_back(thumbnail(static_cast<std::uint8_t>(100 + i % 2), i * 1000u));
  // The first pick is the middle index, size / 2: 5 of ten, 1 of three, 2 of four. In the last
  // case index 0 is then 160 / 255 away from index 2 while 1 and 3 are only 80 / 255 away, so 0 is
  // added. The result is in index order, {0, 2}, not in the order of picking.
  const Case cases[] = {
      {"empty", {}, 3, {}},
      {"one", {thumbnail(1, 0)}, 3, {0}},
      {"near identical", alike, 5, {5}},
      // Indices 0 and 2 differ from the middle alike and lie equally far in time: the later wins.
      {"tie goes to the later", {thumbnail(200, 0), thumbnail(0, 1000), thumbnail(200, 2000)}, 2, {1, 2}},
      {"stops at max count", {thumbnail(0, 0), thumbnail(80, 1), thumbnail(160, 2), thumbnail(240, 3)}, 2, {0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_diverse_screenshots(c.thumbnails, c.max_count), c.chosen) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::core
