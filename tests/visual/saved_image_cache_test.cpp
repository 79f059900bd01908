// The near-duplicate test of a candidate screenshot against the session's recently saved ones,
// on screenshots made by the codec, and the cache's eviction order.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "visual/saved_image_cache.h"
#include "visual/visual_fixtures.h"

namespace quorvil::visual {
namespace {

using fixtures::events_named;
using fixtures::plain_png;
using fixtures::png_of;
using fixtures::shared_bytes;

// 125 × 100: the default centre is 95 × 80 from (15, 10), 7,600 pixels, so 0.5 % is 38 of them.
constexpr std::uint32_t kWidth = 125;
constexpr std::uint32_t kHeight = 100;
// Leaves room in a byte for the largest change used here, 100 + 60 = 160.
constexpr std::uint8_t kShade = 100;

// Repeats the default centre by hand with exclusive upper bounds: 110 - 15 = 95 columns and 90 -
// 10 = 80 rows. It does not follow the session's options, so the test that changes the centre's
// size moves every pixel instead.
bool in_centre(std::uint32_t x, std::uint32_t y) { return x >= 15 && x < 110 && y >= 10 && y < 90; }

// The base picture with `centre` centre pixels and `margin` margin pixels (in reading order)
// moved by `delta` in one channel; `all` moves every pixel.
std::vector<std::uint8_t> changed_png(int centre, int margin, int delta, bool all = false) {
  std::vector<std::array<std::uint8_t, 3>> pixels(kWidth * kHeight, {kShade, kShade, kShade});
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // A reference to the by-value parameter, so each changed pixel uses up the budget of its own
      // region.
      int& budget = in_centre(x, y) ? centre : margin;
      // With `all` set the budgets are ignored and simply run below zero.
      if (!all && budget <= 0) continue;
      --budget;
      pixels[y * kWidth + x][1] = static_cast<std::uint8_t>(kShade + delta);
    }
  }
  return png_of(kWidth, kHeight, [&](std::uint32_t x, std::uint32_t y) { return pixels[y * kWidth + x]; });
}

// Starts each test with one grey picture that is both cached and referenced. Both are needed for a
// match, since a cached image without a reference is not compared.
class SavedImageCacheTest : public ::testing::Test {
 protected:
  SavedImageCacheTest() : m_mode(true) {
    m_session.visual_dir = m_dir.path();
    m_session.full_diagnostics = true;
    // The default options supply the centre size and tolerances that the expected numbers rest on;
    // a session without options finds no duplicates.
    m_session.options = commands::DecisionOptions{};
    cache_saved_image(m_session, "base.png", shared_bytes(plain_png(kWidth, kHeight, kShade)));
    m_session.references.push_back(VisualReference{.image_file = "base.png"});
  }

  fixtures::DiagnosticsMode m_mode;
  quorvil::testing::TempDir m_dir;
  VisualContextSession m_session;
};

TEST_F(SavedImageCacheTest, RegionRuleDecidesNearDuplicates) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> candidate;
    bool duplicate;
    double centre_percent = 0;
    double margin_percent = 0;
  };
  // The margin has 12,500 - 7,600 = 4,900 pixels, so 735 of them are exactly 15 %, as 38 are
  // exactly 0.5 % of the centre. Both limits are inclusive, and one pixel more in either region
  // ends the match. A pixel counts as changed from a channel difference of 25; at 24 even a shift
  // of the whole picture reports 0 %.
  const std::vector<Case> cases = {
      {"identical", plain_png(kWidth, kHeight, kShade), true, 0, 0},
      {"0.5 % of the centre", changed_png(38, 0, 60), true, 0.5, 0},
      {"one centre pixel more", changed_png(39, 0, 60), false},
      {"15 % of the margin", changed_png(0, 735, 60), true, 0, 15},
      {"one margin pixel more", changed_png(0, 736, 60), false},
      {"one channel 24 apart everywhere", changed_png(0, 0, 24, true), true, 0, 0},
      {"one channel 25 apart everywhere", changed_png(0, 0, 25, true), false},
      {"another size", plain_png(kWidth + 1, kHeight, kShade), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto match = find_duplicate_saved_image(m_session, c.candidate);
    ASSERT_EQ(match.has_value(), c.duplicate);
    if (!match) continue;
    EXPECT_EQ(match->image_file, "base.png");
    EXPECT_DOUBLE_EQ(match->regions.center_percent, c.centre_percent);
    EXPECT_DOUBLE_EQ(match->regions.margin_percent, c.margin_percent);
    EXPECT_EQ(match->regions.center_tolerance_percent, 0.5);
    EXPECT_EQ(match->regions.margin_tolerance_percent, 15.0);
  }
  const auto timings = events_named(m_dir.path(), "dedup_timing");
  // Each call writes one event, whether or not it finds a duplicate.
  ASSERT_EQ(timings.size(), cases.size());
  EXPECT_EQ(timings[0]["comparisons"], 1);
  EXPECT_EQ(timings[0]["cachedImages"], 1);
  EXPECT_EQ(timings[0]["dimensions"], core::Json::array({kWidth, kHeight}));
  EXPECT_EQ(timings[0]["duplicate"], true);
  EXPECT_EQ(timings[0]["nested"], true);
  // The last case has another width, and it still counts as one comparison.
  EXPECT_EQ(timings.back()["comparisons"], 1);
  EXPECT_EQ(timings.back()["duplicate"], false);
}

TEST_F(SavedImageCacheTest, CandidatesAndCachedImagesThatCannotMatch) {
  // A JPEG never decodes as a PNG.
  const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1};
  EXPECT_FALSE(find_duplicate_saved_image(m_session, jpeg));
  auto timings = events_named(m_dir.path(), "dedup_timing");
  ASSERT_EQ(timings.size(), 1u);
  // A candidate that cannot be decoded still leaves an event, with null dimensions and no
  // comparisons.
  EXPECT_EQ(timings[0]["decodeFailures"], 1);
  EXPECT_EQ(timings[0]["dimensions"], nullptr);
  EXPECT_EQ(timings[0]["comparisons"], 0);
  EXPECT_EQ(timings[0]["candidateBytes"], jpeg.size());

  // An image whose references were removed stays cached but is never compared.
  m_session.references.clear();
  // The candidate equals the cached picture, so only the missing reference can explain the result.
  EXPECT_FALSE(find_duplicate_saved_image(m_session, plain_png(kWidth, kHeight, kShade)));
  timings = events_named(m_dir.path(), "dedup_timing");
  EXPECT_EQ(timings.back()["comparisons"], 0);

  // A centre of the whole picture leaves no margin.
  m_session.references.push_back(VisualReference{.image_file = "base.png"});
  m_session.options->dedup_center_width_percent = 100;
  m_session.options->dedup_center_height_percent = 100;
  // Every pixel differs, which is 100 % of the centre and far over the default 0.5 %. Raising the
  // tolerance to 100 below makes the same picture a match, as the limit is inclusive, and the
  // empty margin reports 0 instead of dividing by zero.
  auto whole = find_duplicate_saved_image(m_session, changed_png(0, 0, 60, true));
  EXPECT_FALSE(whole);
  m_session.options->dedup_center_tolerance_percent = 100;
  whole = find_duplicate_saved_image(m_session, changed_png(0, 0, 60, true));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->regions.center_percent, 100.0);
  EXPECT_EQ(whole->regions.margin_percent, 0.0);

  // Without options nothing is a duplicate and nothing is written.
  const auto written = fixtures::diagnostics_lines(m_dir.path()).size();
  m_session.options.reset();
  // This picture equals the base and would match if options were set.
  EXPECT_FALSE(find_duplicate_saved_image(m_session, plain_png(kWidth, kHeight, kShade)));
  EXPECT_EQ(fixtures::diagnostics_lines(m_dir.path()).size(), written);
}

TEST_F(SavedImageCacheTest, CacheKeepsTheEightNewestOnce) {
  // The fixture's base.png makes nine entries with these, so the eighth call pushes it out as the
  // oldest. The two bytes are no picture, which is fine because the cache keeps bytes without
  // decoding them.
  for (int i = 1; i <= 8; ++i) cache_saved_image(m_session, std::to_string(i) + ".png", shared_bytes({1, 2}));
  std::vector<std::string> names;
  for (const auto& entry : m_session.cached_images) names.push_back(entry.image_file);
  EXPECT_EQ(names, (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png"}));
  // Caching a known name replaces its bytes and moves it to the newest place, and no other entry
  // is evicted for it.
  cache_saved_image(m_session, "3.png", shared_bytes({9}));
  names.clear();
  for (const auto& entry : m_session.cached_images) names.push_back(entry.image_file);
  EXPECT_EQ(names, (std::vector<std::string>{"1.png", "2.png", "4.png", "5.png", "6.png", "7.png", "8.png", "3.png"}));
  EXPECT_EQ(*m_session.cached_images.back().bytes, std::vector<std::uint8_t>{9});
  // 32 MiB in all: one large image pushes out all that came before it.
  cache_saved_image(m_session, "large.png", shared_bytes(std::vector<std::uint8_t>(33'554'432 - 1, 0)));
  ASSERT_EQ(m_session.cached_images.size(), 2u);
  EXPECT_EQ(m_session.cached_images.front().image_file, "3.png");
}

}  // namespace
}  // namespace quorvil::visual
