// The transcript a screenshot's review shows: sampled associations, line spans, the time base,
// the 30-second window, the 1,000-character budget and its cut at sentence bounds, UTF-16
// offsets, de-duplication, and the sentence numbers shared by the screenshots of one group.
#include "visual/review_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visual/review_fixtures.h"

namespace quorvil::visual {
namespace {

using fixtures::review_line;

// Checks how build_review_context turns transcript lines and screenshot references into excerpts
// and the JSON that describes them, and how number_review_sentences then numbers the sentences of
// such excerpts. The sampling and time helpers are tested alone first. The middle tests pass
// review_line and spoken_at values through the builder and read its lines or its JSON. The last
// test carries one SentenceRegistry through several calls, so its steps depend on their order.
// spoken_at gives speech and capture the same moment, so one number places the window.
VisualReference spoken_at(std::uint64_t t, std::string text = "") {
  return VisualReference{.transcript_id = "l", .transcript_text = std::move(text), .speech_timestamp_ms = t,
                         .captured_at_ms = t, .image_file = std::string(64, 'a') + ".png"};
}

TEST(ReviewContextTest, SamplesEightReferencesWithTheFirstAndTheLast) {
  // The picks agree with i * (n - 1) / 7 rounded down: of 20 references, 1 * 19 / 7 gives 2, 2 *
  // 19 / 7 gives 5 and 7 * 19 / 7 gives 19.
  EXPECT_EQ(sampled_reference_indices(20), (std::vector<std::size_t>{0, 2, 5, 8, 10, 13, 16, 19}));
  EXPECT_EQ(sampled_reference_indices(8), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(sampled_reference_indices(1), (std::vector<std::size_t>{0}));
}

TEST(ReviewContextTest, OffsetsTakeTheTimeBaseAndAbsoluteTimesStay) {
  EXPECT_EQ(normalized_review_time(5'000, 1'699'999'990'000), 1'699'999'995'000u);
  EXPECT_EQ(normalized_review_time(1'700'000'000'000, 1'699'999'990'000), 1'700'000'000'000u);
  EXPECT_EQ(normalized_review_time(5'000, 0), 5'000u);
  // The sum stops at the largest value; wrapping around would give 4, a time before the base.
  EXPECT_EQ(normalized_review_time(5, UINT64_MAX), UINT64_MAX);
}

TEST(ReviewContextTest, DescribesSpansWindowsAndSpeech) {
  const std::vector lines = {review_line("a", 1'000, "First."), review_line("b", 20'000, "Second.", 25'000), review_line("c", 90'000, "Far.")};
  const auto context = build_review_context(lines, std::vector{spoken_at(10'000, "spoken")}, 0);
  const auto& s = context.supplied;
  // The window reaches 30 seconds to each side of 10,000, with its start held at 0 instead of
  // going below it. Lines a and b fall inside and c does not, so two blocks are eligible and their
  // 6 + 7 characters make 13.
  EXPECT_EQ(s["captured_speech"][0],
            (nlohmann::json{{"text", "spoken"}, {"timestamp_ms", 10'000}, {"window_start_ms", 0}, {"window_end_ms", 40'000}}));
  EXPECT_EQ(s["eligible_blocks"], 2);
  EXPECT_EQ(s["supplied_chars"], 13);
  EXPECT_EQ(s["association_budgets"][0]["selected_chars"], 13);
  EXPECT_EQ(s["approximate_capture_time_ms"], 10'000);
  // a ends where the next later line starts; b keeps its own end; c, the last, has no length.
  EXPECT_EQ(s["transcript"][0]["end_timestamp_ms"], 20'000);
  EXPECT_EQ(s["transcript"][1]["end_timestamp_ms"], 25'000);
  const auto last = build_review_context(lines, std::vector{spoken_at(90'000)}, 0);
  EXPECT_EQ(last.supplied["transcript"][0]["timestamp_ms"], 90'000);
  EXPECT_EQ(last.supplied["transcript"][0]["end_timestamp_ms"], 90'000);
  EXPECT_TRUE(s.dump().starts_with(R"({"approximate_capture_time_ms":10000,"association_budgets")"));
  EXPECT_TRUE(build_review_context(lines, {}, 0).supplied.empty());
}

TEST(ReviewContextTest, AWholeBudgetLineLeavesTheOthersCountedButUnsent) {
  // Line a uses up all 1,000 characters, so b and c, though inside the window and counted as
  // eligible, find no room.
  const std::vector lines = {review_line("a", 10'000, std::string(1000, 'x')), review_line("b", 12'000, "More."),
                             review_line("c", 14'000, "Even more.")};
  const auto context = build_review_context(lines, std::vector{spoken_at(10'500)}, 0);
  ASSERT_EQ(context.lines.size(), 1u);
  EXPECT_EQ(context.lines[0].source_start_utf16, 0u);
  EXPECT_EQ(context.supplied["eligible_blocks"], 3);
  EXPECT_EQ(context.supplied["association_budgets"][0]["selected_chars"], 1000);
}

TEST(ReviewContextTest, ALongLineIsCutAroundTheSpeechAtSentenceBounds) {
  const std::string before = std::string(1200, 'a') + ". " + std::string(100, 'b');
  // The middle sentence starts after 1,200 + 2 characters, which is the expected offset of 1202.
  // It has 219 characters, so the budget would have room for parts of its neighbours; they are
  // left out because the cut keeps whole sentences.
  const std::string text = before + " the budget slide " + std::string(100, 'c') + ". " + std::string(1200, 'd');
  const auto context = build_review_context(std::vector{review_line("a", 0, text)}, std::vector{spoken_at(0, " the budget slide ")}, 0);
  ASSERT_EQ(context.lines.size(), 1u);
  const std::string& excerpt = context.lines[0].line.text;
  EXPECT_EQ(excerpt, std::string(100, 'b') + " the budget slide " + std::string(100, 'c') + ".");
  EXPECT_EQ(context.lines[0].source_start_utf16, 1202u);
}

TEST(ReviewContextTest, OffsetsCountTrimmedSpacesAndSurrogatePairs) {
  struct Case {
    std::string text;
    std::string speech;
    std::uint64_t start;
  };
  const std::string x(1500, 'x');
  // In the second case MARK covers characters 1,501 to 1,504, and 500 characters before its
  // middle, 1,503, is 1,003. Those are one emoji and 1,002 x, and the emoji takes two UTF-16
  // units, hence 1,004. Counting bytes would give 1,006.
  const std::vector<Case> cases = {
      {"  " + x, "", 2},                                       // cut at the first character
      {"\xF0\x9F\x98\x80" + x + "MARK" + x, "MARK", 1004},  // the window opens 1,003 characters in
  };
  for (const auto& c : cases) {
    const auto context = build_review_context(std::vector{review_line("a", 0, c.text, 1)}, std::vector{spoken_at(0, c.speech)}, 0);
    ASSERT_EQ(context.lines.size(), 1u);
    EXPECT_EQ(context.lines[0].source_start_utf16, c.start) << c.text.size();
    EXPECT_NE(context.lines[0].line.text.front(), ' ');
  }
}

TEST(ReviewContextTest, ALineChosenTwiceIsSentOnceButCountedForBoth) {
  const auto context = build_review_context(std::vector{review_line("a", 5'000, "Shared line.")},
                                            std::vector{spoken_at(5'000), spoken_at(6'000)}, 0);
  ASSERT_EQ(context.lines.size(), 1u);
  // The total counts the 12 characters once, while each association below is charged for them in
  // full.
  EXPECT_EQ(context.supplied["supplied_chars"], 12);
  EXPECT_EQ(context.supplied["association_budgets"][0]["selected_chars"], 12);
  EXPECT_EQ(context.supplied["association_budgets"][1]["selected_chars"], 12);
}

TEST(ReviewContextTest, SentencesAreNumberedOncePerGroup) {
  SentenceRegistry registry;
  const std::vector<ExcerptLine> first = {{review_line("a", 0, "Hello. Hello. Bye"), 0}};
  // The two equal sentences get different numbers, because a sentence is told apart by its place
  // in the line and not by its text alone.
  EXPECT_EQ(number_review_sentences(first, registry), (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_EQ(registry.positions().size(), 3u);
  EXPECT_EQ(registry.positions()[1].start_utf16, 7u);
  EXPECT_EQ(registry.positions()[2].text, "Bye");
  const std::vector<ExcerptLine> second = {{review_line("a", 0, "Hello. Hello. Bye"), 0}, {review_line("b", 0, "New one."), 4}};
  EXPECT_EQ(number_review_sentences(second, registry), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(registry.positions()[3].start_utf16, 4u);
  // The excerpt begins 7 units into line a, so its first sentence is at 7 + 0, the place of the
  // second "Hello." above, and gets that number, 2, again.
  const std::vector<ExcerptLine> shifted = {{review_line("a", 0, "Hello."), 7}};
  EXPECT_EQ(number_review_sentences(shifted, registry), (std::vector<std::uint64_t>{2}));
  for (const std::string text : {"?!", "   ", ""}) {
    EXPECT_TRUE(number_review_sentences(std::vector<ExcerptLine>{{review_line("c", 0, text), 0}}, registry).empty());
  }
  // The leading full stop makes no sentence of its own. Numbering goes on at 5, which also shows
  // that the texts without words above used up no numbers.
  EXPECT_EQ(number_review_sentences(std::vector<ExcerptLine>{{review_line("d", 0, "。你好！好？")}}, registry),
            (std::vector<std::uint64_t>{5, 6}));
}

}  // namespace
}  // namespace quorvil::visual
