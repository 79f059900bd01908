// Cutting transcript lines into passages with UTF-16 offsets, naming passages and reading a
// passage id back against the transcript.
#include "summary/transcript_passages.h"

#include <gtest/gtest.h>

#include "summary/passage_text.h"

namespace quorvil::summary {
namespace {

using storage::TranscriptLine;

// The id defaults to "L7", the line id that the expected passages below carry, and the start
// timestamp keeps its default, so `end` alone sets the speaking time.
TranscriptLine spoken(std::string text, std::optional<std::uint64_t> end = std::nullopt, std::string id = "L7") {
  TranscriptLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  line.end_timestamp = end;
  return line;
}

// `times` counts units, not bytes: "中" 700 times is 2100 bytes but 700 UTF-16 units.
std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(TranscriptPassagesTest, Utf16LengthCountsByteClasses) {
  EXPECT_EQ(utf16_len(""), 0u);
  EXPECT_EQ(utf16_len("abc"), 3u);
  EXPECT_EQ(utf16_len("é"), 1u);
  EXPECT_EQ(utf16_len("中"), 1u);
  // This character lies above U+FFFF and so takes a surrogate pair in UTF-16, while "é" and "中"
  // take one unit each whatever their byte count.
  EXPECT_EQ(utf16_len("😀"), 2u);
  // Broken bytes are counted by their class, not decoded: a stray continuation byte is 0, a
  // lone four-byte lead 2.
  EXPECT_EQ(utf16_len("\x80"), 0u);
  EXPECT_EQ(utf16_len("\xF0"), 2u);
  // A lone two-byte lead already counts as much as a whole "é", because the continuation byte adds
  // nothing.
  EXPECT_EQ(utf16_len("\xC3"), 1u);
}

TEST(TranscriptPassagesTest, LimitFollowsSpeakingTime) {
  // Without an end there is no speaking time to go by, and the limit is the upper bound, 320.
  EXPECT_EQ(passage_limit(spoken(repeated("a", 1000))), 320u);
  // The expected values fit length times 30,000 over the speaking time, held between 32 and 320.
  // Here 1000 * 30,000 / 100,000 = 300 lies between the bounds and stands.
  EXPECT_EQ(passage_limit(spoken(repeated("a", 1000), 100000)), 300u);
  // 1000 * 30,000 / 10,000 = 3000, which is cut down to 320.
  EXPECT_EQ(passage_limit(spoken(repeated("a", 1000), 10000)), 320u);
  // 6 * 30,000 / 40,000 = 4.5, which is raised to the lower bound, 32.
  EXPECT_EQ(passage_limit(spoken(repeated("a", 6), 40000)), 32u);
  EXPECT_EQ(passage_limit(spoken(repeated("a", 6000), 40000)), 320u);
  // An end before the start counts as no time at all.
  TranscriptLine backwards = spoken(repeated("a", 1000), 5);
  // The start now lies after the end of 5. A plain subtraction in unsigned numbers would wrap to a
  // vast speaking time and push the limit down to 32 instead.
  backwards.timestamp = 90000;
  EXPECT_EQ(passage_limit(backwards), 320u);
}

TEST(TranscriptPassagesTest, WholeLineAndTrimmedLine) {
  // 19 times five characters and "last." make 100 units, below the limit of 320, so nothing is
  // cut. A passage that covers its whole line is named by the bare line id.
  const TranscriptLine whole = spoken(repeated("word ", 19) + "last.");
  const auto passages = split_line_into_passages(whole);
  ASSERT_EQ(passages.size(), 1u);
  EXPECT_EQ(passages[0], (CitationPassage{"L7", 0, 100, whole.text}));
  EXPECT_EQ(passage_id(passages[0], whole.text), "L7");

  // Offsets count in the untrimmed text: two spaces put the start at 2, and the no-break space
  // after 102 is left out. The passage no longer covers the line, so its id carries the range.
  const TranscriptLine padded = spoken("  " + whole.text + "\u00a0");
  const auto trimmed = split_line_into_passages(padded);
  ASSERT_EQ(trimmed.size(), 1u);
  EXPECT_EQ(trimmed[0], (CitationPassage{"L7", 2, 102, whole.text}));
  EXPECT_EQ(passage_id(trimmed[0], padded.text), "L7#passage:2:102");
}

TEST(TranscriptPassagesTest, WorkedExamples) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> end;
    std::vector<CitationPassage> passages;
  };
  // There is no space or sentence end to cut at, so the cuts fall at the limit itself: 320, 640,
  // and the remaining 60.
  const std::string han = repeated("中", 700);
  // "Hello there..." has 36 units over 40,000, which gives 27 and so a limit of 32; the line is
  // too long and splits after its sentence, and the space at 12 belongs to neither passage. In the
  // budget line the second sentence has 52 units, also over 32: "Next steps are hiring and the"
  // takes 29, and " launch" would make it 36, so the cut falls at the space before that word.
  const Case cases[] = {
      {"Hello there. How are you doing today",
       40000,
       {{"L7", 0, 12, "Hello there."}, {"L7", 13, 36, "How are you doing today"}}},
      {"We agreed on the budget. Next steps are hiring and the launch plan for spring",
       100000,
       {{"L7", 0, 24, "We agreed on the budget."},
        {"L7", 25, 54, "Next steps are hiring and the"},
        {"L7", 55, 77, "launch plan for spring"}}},
      {han,
       std::nullopt,
       {{"L7", 0, 320, repeated("中", 320)}, {"L7", 320, 640, repeated("中", 320)}, {"L7", 640, 700, repeated("中", 60)}}},
      {"", std::nullopt, {}},
      {" \t\u3000\n ", std::nullopt, {}},
      // An emoji counts two units, an accented letter one.
      {"  é😀 ok", std::nullopt, {{"L7", 2, 8, "é😀 ok"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_line_into_passages(spoken(c.text, c.end)), c.passages) << c.text;
  }
}

TEST(TranscriptPassagesTest, HardCutsCountCharactersNotBytes) {
  // 40 emoji over 100,000 units: limit 32, so 32 emoji (64 units) then 8 (16 units).
  const auto passages = split_line_into_passages(spoken(repeated("😀", 40), 100000));
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0], (CitationPassage{"L7", 0, 64, repeated("😀", 32)}));
  EXPECT_EQ(passages[1], (CitationPassage{"L7", 64, 80, repeated("😀", 8)}));
  // The range is in UTF-16 units, 32 emoji times two, and not the byte position 128 at which the
  // text is cut.
  EXPECT_EQ(passage_id(passages[1], repeated("😀", 40)), "L7#passage:64:80");
}

TEST(TranscriptPassagesTest, ReadsPassageIdsBack) {
  // The first and third lines share the id "L7". The cases expect text from the first one, so the
  // order of the lines decides which is read.
  const std::vector<TranscriptLine> lines = {spoken("Ship it now 😀 please"), spoken("other", std::nullopt, "L8"),
                                             spoken("second copy", std::nullopt, "L7")};
  struct Case {
    std::string id;
    std::optional<CitationPassage> passage;
  };
  // A range must hold two plain decimal numbers, each with an optional plus sign, start before its
  // end, stay inside the line and cut no surrogate pair. The text comes back untrimmed, as " it "
  // shows. 18446744073709551616 is one more than 64 bits hold. The bare "L7" is no passage id
  // here, although passage_id() gives that name to a passage covering its whole line.
  const Case cases[] = {
      {"L7#passage:0:4", CitationPassage{"L7", 0, 4, "Ship"}},
      {"L7#passage:+0:4", CitationPassage{"L7", 0, 4, "Ship"}},
      {"L7#passage:4:8", CitationPassage{"L7", 4, 8, " it "}},
      {"L7#passage:12:14", CitationPassage{"L7", 12, 14, "😀"}},
      {"L8#passage:0:5", CitationPassage{"L8", 0, 5, "other"}},
      {"L7#passage:3:3", std::nullopt},
      {"L7#passage:5:2", std::nullopt},
      {"L7#passage:0:9999", std::nullopt},
      {"L7#passage:0:4:9", std::nullopt},
      {"L7#passage:4:5", std::nullopt},    // only white space
      {"L7#passage:13:14", std::nullopt},  // splits the emoji
      {"L7#passage:12:13", std::nullopt},
      {"L7#passage::4", std::nullopt},
      {"L7#passage:+:4", std::nullopt},
      {"L7#passage:-1:4", std::nullopt},
      {"L7#passage:0:18446744073709551616", std::nullopt},
      {"L7#passage:0", std::nullopt},
      {"L7", std::nullopt},
      {"L9#passage:0:1", std::nullopt},
      {"L7#passage:0x1:4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_passage_id(c.id, lines), c.passage) << c.id;
  EXPECT_EQ(parse_passage_id("L7#passage:0:4", {}), std::nullopt);
}

// The search a citation's candidate lines go through answers as a plain find does: at either
// end, the whole text, repeats that make the shift small, bytes above 0x7F, near misses.
TEST(TranscriptPassagesTest, SubstringSearchAnswersAsFind) {
  // "abab" in "abaabab" fails at its fourth letter and is found only from index 3, so a shift that
  // is too long would miss it. An empty needle is found in every text, the empty one too, since
  // find() answers 0 for it.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"next step", "agreed that the next step is ours"}, {"agreed", "agreed that"}, {"ours", "it is ours"},
      {"same", "same"}, {"x", "x"}, {"x", "abc"}, {"c", "abc"}, {"longer than", "longer"},
      {"aab", "aaaaab"}, {"aab", "aaaaaa"}, {"abab", "abaabab"}, {"ab", "ba"},
      {"d\xC3\xA9j\xC3\xA0", "c'est d\xC3\xA9j\xC3\xA0 vu"}, {"\xFF\x80", "a\xFF\x7F\xFF\x80"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x88"}, {"step.", "step, step;step"},
      {"", "anything"}, {"", ""}, {"a", ""}};
  for (const auto& [needle, text] : cases) {
    EXPECT_EQ(SubstringSearcher(needle).found_in(text), text.find(needle) != std::string_view::npos)
        << "needle \"" << needle << "\" in \"" << text << "\"";
  }
  // One searcher answers for many texts.
  const SubstringSearcher searcher("the next");
  EXPECT_TRUE(searcher.found_in("so the next one"));
  // The miss between two hits shows that a search leaves nothing behind that changes the next
  // answer.
  EXPECT_FALSE(searcher.found_in("the nex"));
  EXPECT_TRUE(searcher.found_in("the next"));
}

}  // namespace
}  // namespace quorvil::summary
