/*
 * Checks the measures taken of transcript text: where a long run of digits begins, and how many
 * characters of which script a text holds.
 */
#include "live_transcription/text_stats.h"

#include <gtest/gtest.h>

namespace quorvil::live_transcription {
namespace {

TEST(DegenerateDigitRun, Cases) {
  struct Case {
    std::string text;
    std::optional<std::size_t> kept;
  };
  // The result is the number of bytes before the run: "Order " gives 6, and a letter plus a
  // three-byte full stop gives 4. Thirty digits suffice, spaces and commas do not break a run, but
  // a letter does.
  const Case cases[] = {
      {"Order 1234 5678 9012 3456 7890 1234 5678 9012", 6},
      {"123456789012345678901234567890", 0},
      {std::string(29, '1') + "a" + std::string(29, '2'), std::nullopt},
      {"1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0", 0},
      {"a\xe3\x80\x82" "012345678901234567890123456789", 4},
      {"12345 x 67890", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_degenerate_digit_run(c.text), c.kept) << c.text;
}

TEST(TextStats, CountsCjkLatinAndTruncation) {
  auto stats = compute_text_stats("Hé 日本語 12");
  EXPECT_EQ(stats.texts, 1u);
  EXPECT_EQ(stats.characters, 9u);
  EXPECT_EQ(stats.cjk, 3u);
  EXPECT_EQ(stats.latin, 2u);
  EXPECT_EQ(stats.truncated, 0u);
  auto long_text = compute_text_stats(std::string(16385, 'a'));
  EXPECT_EQ(long_text.characters, 16384u);
  EXPECT_EQ(long_text.truncated, 1u);
  // Adding to a full counter leaves it at the maximum instead of wrapping to 0.
  TextStats sum{UINT64_MAX, 0, 0, 0, 0};
  sum.add(stats);
  EXPECT_EQ(sum.texts, UINT64_MAX);
}

}  // namespace
}  // namespace quorvil::live_transcription
