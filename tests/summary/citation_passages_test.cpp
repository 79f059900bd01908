// The transcript shown to a model as numbered passages within its byte budget, and what the
// model answers read back: the citations block, the stripped summary text and references
// resolved to passages and lines.
#include <gtest/gtest.h>

#include "summary/bullet_text.h"
#include "summary/citation_transcript.h"
#include "summary/citations_block.h"

namespace quorvil::summary {
namespace {

using storage::TranscriptLine;

// Follows one transcript from its lines to numbered passages and back from what a model writes.
// build_citation_transcript numbers the passages and fills maps keyed by token, passage id and
// line id; the resolving functions then read those maps. The block and bullet tests work on answer
// text alone and need no transcript. Expected ids carry UTF-16 offsets into the raw line, while
// the budget is counted in bytes, so a change to a sample text means working out both again.
TranscriptLine said(std::string id, std::string text, std::optional<std::string> speaker = std::nullopt) {
  TranscriptLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  line.speaker = std::move(speaker);
  return line;
}

// Numbers run over passages, not lines: five lines give six tokens, because the blank l3 gets none
// and l5 is split in three. The first sentence of l5 is one passage and the second is cut between
// words into two.
TEST(CitationTranscriptTest, RendersNumberedPassages) {
  TranscriptLine slow = said("l5", "We agreed on the budget. Next steps are hiring and the launch plan for spring", "Bob");
  slow.end_timestamp = 100000;
  const std::vector<TranscriptLine> lines = {said("l1", " Hello all. ", "Alice"), said("l2", "Budget first.", "Alice"),
                                             said("l3", "   "), said("l4", "Agreed."), std::move(slow)};
  const CitationTranscript transcript = build_citation_transcript(lines);
  EXPECT_EQ(transcript.text,
            "[U001] [Alice] Hello all.\n"
            "[U002] [Alice] Budget first.\n"
            "[U003] Agreed.\n"
            "[U004] [Bob] We agreed on the budget.\n"
            "[U005] [Bob] Next steps are hiring and the\n"
            "[U006] [Bob] launch plan for spring");
  // The line has 12 units with a space at either end, so its trimmed passage is 1 to 11 and needs
  // offsets in its id. The next line is covered completely and keeps its bare id.
  EXPECT_EQ(transcript.id_by_token.at("U001"), "l1#passage:1:11");
  EXPECT_EQ(transcript.id_by_token.at("U002"), "l2");
  // The first sentence takes units 0 to 24 and a space follows. The next 29 characters make 25 to
  // 54, and the last passage starts after another space at 55.
  EXPECT_EQ(transcript.id_by_token.at("U005"), "l5#passage:25:54");
  EXPECT_EQ(transcript.text_by_token.at("U005"), "Next steps are hiring and the");
  EXPECT_EQ(transcript.passage_by_id.at("l5#passage:55:77"), (CitationPassage{"l5", 55, 77, "launch plan for spring"}));
  // text_by_id holds the trimmed text and line_text_by_id the raw one. Offsets refer to the raw
  // text, so the two must not be swapped.
  EXPECT_EQ(transcript.text_by_id.at("l1"), "Hello all.");
  EXPECT_EQ(transcript.text_by_id.at("l3"), "");
  EXPECT_EQ(transcript.line_text_by_id.at("l1"), " Hello all. ");
  EXPECT_EQ(transcript.id_by_token.size(), 6u);
}

// Lines without any visible text get no token but keep their entries by id, so that a reference to
// such a line can still be resolved.
TEST(CitationTranscriptTest, BlankTranscriptKeepsItsLineIds) {
  const CitationTranscript transcript = build_citation_transcript({said("a", ""), said("b", " \n ")});
  EXPECT_EQ(transcript.text, "");
  EXPECT_TRUE(transcript.id_by_token.empty());
  EXPECT_TRUE(transcript.text_by_token.empty());
  EXPECT_EQ(transcript.text_by_id.size(), 2u);
  EXPECT_EQ(transcript.line_text_by_id.at("b"), " \n ");
}

// 400 lines of one word each, "[Unnn] " + word, whose rendering is exactly 100,000 bytes.
std::vector<TranscriptLine> budget_lines() {
  std::vector<TranscriptLine> lines;
  for (int i = 0; i < 400; ++i) {
    // "[Unnn] " takes 7 bytes, so 400 prefixes are 2,800 bytes and the line breaks between them
    // 399. The texts add 400 times 240, ten times 80 and 1, which is 96,801. Together that is
    // 100,000.
    std::size_t length = 240 + (i < 10 ? 80 : 0) + (i == 10 ? 1 : 0);
    lines.push_back(said("line" + std::to_string(i), std::string(length, 'a' + i % 26)));
  }
  return lines;
}

TEST(CitationTranscriptTest, BudgetKeepsAnExactFitAndDropsTheEarliestBeyondIt) {
  auto lines = budget_lines();
  const CitationTranscript whole = build_citation_transcript(lines);
  EXPECT_EQ(whole.text.size(), kCitationTranscriptBudget);
  EXPECT_TRUE(whole.text.starts_with("[U001] aaaa"));
  EXPECT_EQ(whole.id_by_token.size(), 400u);

  lines[10].text += 'k';
  const CitationTranscript cut = build_citation_transcript(lines);
  EXPECT_LE(cut.text.size(), kCitationTranscriptBudget);
  // The marker and its line break are 29 bytes and "[U001] b" is 8, which gives 37. Dropping the
  // first line frees 328 bytes, more than the marker needs, so one line is enough.
  EXPECT_EQ(cut.text.substr(0, 37), "[...transcript truncated...]\n[U001] b");
  // Tokens are numbered after the cut: line1 moves up to U001 and the last line to U399.
  EXPECT_EQ(cut.id_by_token.at("U001"), "line1");
  EXPECT_EQ(cut.id_by_token.at("U399"), "line399");
  EXPECT_FALSE(cut.id_by_token.contains("U400"));
  // The dropped passage keeps its entries; only its token is gone.
  EXPECT_TRUE(cut.passage_by_id.contains("line0"));
  EXPECT_EQ(cut.text_by_id.at("line0"), lines[0].text);
}

TEST(CitationTranscriptTest, OneOversizedPassageLineShowsTheEndOfItsText) {
  // A speaker label of 99,500 bytes leaves 461 bytes for the 640 bytes of text: the cut falls
  // inside a character and moves to the next one, and the token's passage follows the cut.
  std::string accents;
  for (int i = 0; i < 320; ++i) accents += "é";
  const CitationTranscript transcript = build_citation_transcript({said("L1", accents, std::string(99500, 'S'))});
  std::string shown;
  // Of the 640 bytes 179 must go, which is half way into a two-byte character. The cut moves on to
  // 180, so 90 characters are lost and 230 remain.
  for (int i = 0; i < 230; ++i) shown += "é";
  EXPECT_EQ(transcript.text, std::string(kTranscriptTruncatedMarker) + "[U001] [" + std::string(99500, 'S') + "] " + shown);
  EXPECT_EQ(transcript.text_by_token.at("U001"), shown);
  EXPECT_EQ(transcript.id_by_token.at("U001"), "L1#passage:90:320");
  EXPECT_EQ(transcript.passage_by_id.at("L1#passage:90:320"), (CitationPassage{"L1", 90, 320, shown}));
  EXPECT_EQ(transcript.text_by_id.at("L1#passage:90:320"), shown);
  // The passage for the whole line stays next to the shortened one, so its id can still be looked
  // up.
  EXPECT_TRUE(transcript.passage_by_id.contains("L1"));

  // A label that leaves no room at all: the text is the last 100,000 bytes and the token goes.
  const CitationTranscript nothing = build_citation_transcript({said("L1", accents, std::string(99990, 'S'))});
  // "[U001] [", the label and "] " are 100,000 bytes by themselves. Keeping the end of the row
  // cuts off its start, where the token stands.
  EXPECT_EQ(nothing.text.size(), kCitationTranscriptBudget);
  EXPECT_TRUE(nothing.id_by_token.empty());
  EXPECT_TRUE(nothing.text_by_token.empty());
}

TEST(CitationTranscriptTest, ResolvesReferences) {
  const CitationTranscript transcript = build_citation_transcript(
      {said("L1", "Opening."), said("L7", "Ship the release on Friday."), said("L9", "")});
  // The cases below use U002 for L7, so a different numbering stops the test here.
  ASSERT_EQ(transcript.id_by_token.at("U002"), "L7");
  struct Case {
    std::string reference;
    std::optional<std::string> id;
  };
  // Case, brackets and surrounding space do not matter in a token, but its digits must match as
  // written: U2 is not U002. The blank line L9 resolves by id. A passage id is accepted only
  // within its line, so an end of 99 fails on a text of 27 units.
  const Case cases[] = {
      {"U002", "L7"},           {"[u002]", "L7"},        {" [ U002 ] ", "L7"},   {"U2", std::nullopt},
      {"U099", std::nullopt},   {" L1 ", "L1"},           {"L9", "L9"},           {"", std::nullopt},
      {"  ", std::nullopt},     {"L7#passage:0:4", "L7#passage:0:4"},           {"L7#passage:0:99", std::nullopt},
      {"L8", std::nullopt},     {"U", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_citation_reference(transcript, c.reference), c.id) << c.reference;

  EXPECT_EQ(resolve_citation_passage(transcript, "L7#passage:0:4"), (CitationPassage{"L7", 0, 4, "Ship"}));
  EXPECT_EQ(resolve_citation_passage(transcript, "L7"), (CitationPassage{"L7", 0, 27, "Ship the release on Friday."}));
  // A blank line is a valid reference but has no passage to quote.
  EXPECT_EQ(resolve_citation_passage(transcript, "L9"), std::nullopt);
  EXPECT_EQ(resolve_citation_passage(transcript, "L8#passage:0:1"), std::nullopt);
}

// A bullet that just says none is not new, even when there are no items to compare with. Others
// are compared with the items' bullets without regard to case or inline markup, so a changed word
// counts and bold text does not.
TEST(CitationTranscriptTest, TellsNewBullets) {
  const std::vector<SummaryCitationItem> items = {SummaryCitationItem{"Ship the release on Friday", {}, {}, true, {}}};
  EXPECT_FALSE(is_new_citation_bullet(items, "- None."));
  EXPECT_FALSE(is_new_citation_bullet(items, "None."));
  EXPECT_FALSE(is_new_citation_bullet({}, "- **Keine.**"));
  EXPECT_FALSE(is_new_citation_bullet(items, "Ship the **release** on Friday"));
  EXPECT_FALSE(is_new_citation_bullet(items, "SHIP the release on friday"));
  EXPECT_TRUE(is_new_citation_bullet(items, "Ship the release on Monday"));
  EXPECT_TRUE(is_new_citation_bullet(items, "None of the budget was spent."));
}

TEST(CitationsBlockTest, ReadsTheBlock) {
  const std::string payload = R"({"items":[{"bullet":"Ship it","utterances":["U001","L2"]}]})";
  const CitationsPayload expected{{RawCitationItem{"Ship it", {"U001", "L2"}}}};
  struct Case {
    std::string answer;
    std::optional<CitationsPayload> payload;
  };
  // Fields may be given by name or by position, and the utterances may be left out. A missing
  // bullet, a repeated key, a null list or an extra position rejects the whole block, while an
  // unknown named field is ignored. Braces inside a string do not end the JSON, and a second value
  // after the first changes nothing. Very deep nesting gives no result.
  const Case cases[] = {
      {"Summary\n<citations>\n" + payload + "\n</citations>", expected},
      {"Summary\n<CITATIONS>" + payload + "</Citations>", expected},
      {"<citations>Here they are:\n```json\n" + payload + "\n```\n</citations>", expected},
      {"<citations>" + payload + "\n" + R"({"items":[]})" + "</citations>", expected},
      {R"(<citations>{"items":[{"bullet":"b"}]}</citations>)", CitationsPayload{{RawCitationItem{"b", {}}}}},
      {R"(<citations>[[["b",["U1"]],["c"]]]</citations>)",
       CitationsPayload{{RawCitationItem{"b", {"U1"}}, RawCitationItem{"c", {}}}}},
      {R"(<citations>{"items":[{"bullet":"}{"}],"note":1}</citations>)", CitationsPayload{{RawCitationItem{"}{", {}}}}},
      {R"(<citations>{"items":[{"utterances":[]}]}</citations>)", std::nullopt},
      {R"(<citations>{"list":[]}</citations>)", std::nullopt},
      {R"(<citations>{"items":[{"bullet":"a","bullet":"b"}]}</citations>)", std::nullopt},
      {R"(<citations>{"items":[{"bullet":"a","utterances":null}]}</citations>)", std::nullopt},
      {R"(<citations>{"items":[["a",[],"extra"]]}</citations>)", std::nullopt},
      {"</citations>" + payload + "<citations>", std::nullopt},
      {"<citations>" + payload, std::nullopt},
      {"<citations>no json here</citations>", std::nullopt},
      {R"(<citations>{"items":[</citations>)", std::nullopt},
      {"<citations>" + std::string(200, '[') + std::string(200, ']') + "</citations>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_citations_block(c.answer), c.payload) << c.answer;
}

TEST(CitationsBlockTest, StripsTheBlockAndTokens) {
  // Removing the block leaves the line breaks from both sides next to each other; they are reduced
  // to one blank line.
  EXPECT_EQ(strip_citations_block("Summary\n\n<Citations>{}</CITATIONS>\n\nNext"), "Summary\n\nNext");
  EXPECT_EQ(strip_citations_block("a\n\n\n\nb<citations></citations>"), "a\n\nb");
  // Tags in the wrong order are not a block, so the text is returned as it was, including its long
  // run of line breaks.
  EXPECT_EQ(strip_citations_block("a\n\n\n\nb</citations><citations>"), "a\n\n\n\nb</citations><citations>");
  EXPECT_EQ(strip_citations_block("a\n\n\n\nb"), "a\n\n\n\nb");

  EXPECT_EQ(strip_utterance_tokens("Budget approved [U003] [U007]."), "Budget approved .");
  // White space around a removed token becomes one space, and a line break counts as white space,
  // so two bullets end up on one line.
  EXPECT_EQ(strip_utterance_tokens("- Ship it [U1]\n- Next"), "- Ship it - Next");
  // Here a token needs a capital U, ASCII digits and a closing bracket. This is stricter than
  // normalize_utterance_token, which takes lower case and no brackets.
  EXPECT_EQ(strip_utterance_tokens("Keep [u001] and [U] and [Ux1] and [U12"), "Keep [u001] and [U] and [Ux1] and [U12");
  EXPECT_EQ(strip_utterance_tokens("a [U12]\u3000\u00a0b [U٣]"), "a b [U٣]");
}

TEST(BulletTextTest, NormalisesModelText) {
  // The letter is raised to upper case, but the number is not padded: u12 becomes U12, not U012.
  EXPECT_EQ(normalize_utterance_token("[u12]"), "U12");
  EXPECT_EQ(normalize_utterance_token(" U012 "), "U012");
  EXPECT_EQ(normalize_utterance_token("[]"), std::nullopt);
  EXPECT_EQ(normalize_utterance_token("U"), std::nullopt);
  EXPECT_EQ(normalize_utterance_token("U12a"), std::nullopt);
  EXPECT_EQ(normalize_utterance_token("L7"), std::nullopt);

  EXPECT_EQ(strip_list_marker("  - item"), "item");
  EXPECT_EQ(strip_list_marker("* item"), "item");
  EXPECT_EQ(strip_list_marker("12. item"), "item");
  // A marker counts only with white space after it, and a number only with a full stop.
  EXPECT_EQ(strip_list_marker("-item"), std::nullopt);
  EXPECT_EQ(strip_list_marker("1) item"), std::nullopt);

  EXPECT_EQ(strip_inline_markdown("  **Bold**  [link](http://x)\n_under_ `code` "), "Bold link under code");
  EXPECT_EQ(strip_inline_markdown("***word***"), "word");
  // Markers with a space on both sides are ordinary characters and stay.
  EXPECT_EQ(strip_inline_markdown("a * b _ c"), "a * b _ c");

  EXPECT_TRUE(is_none_bullet("- None."));
  EXPECT_TRUE(is_none_bullet("- **None.**"));
  EXPECT_TRUE(is_none_bullet("none."));
  // The whole bullet has to be the word, so a sentence that starts with it is kept as content.
  EXPECT_FALSE(is_none_bullet("None of it."));
}

}  // namespace
}  // namespace quorvil::summary
