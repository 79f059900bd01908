// Seeded loops over everything that reads text a model or a transcript wrote: the citations
// block reader, the two strip functions, passage ids, the passage splitter, the transcript
// shown to a model and the remapping. No crash, no sanitizer report, no hang, and the
// splitter's passages always stand for their line.
#include <gtest/gtest.h>

#include <random>

#include "core/code_points.h"
#include "core/text.h"
#include "summary/citation_remap.h"
#include "summary/citation_transcript.h"
#include "summary/citations_block.h"
#include "summary/line_word_index.h"
#include "summary/transcript_passages.h"
#include "summary/text_mutator.h"

namespace quorvil::summary {
namespace {

using storage::TranscriptLine;
using testing::Mutator;

// Checks properties that must hold for arbitrary input instead of comparing with fixed answers.
// LineMaker builds transcript lines from whole characters, while Mutator damages handwritten ids
// and answers. Where a function may reject its input, the tests check what it accepts and let a
// rejection pass. The generators start from fixed seeds and carry their state from round to round,
// so adding or removing a draw changes the input of the rounds after it.
constexpr int kCitationFuzzRounds = 1500;
// The characters that tags, tokens, passage ids and JSON are written with, so that a mutation
// often lands near valid syntax, plus some bytes beyond ASCII.
constexpr std::string_view kCitationBytes = "<>/[]U0123456789#passage:{}\"\\,. \n\t\xe3\x80\x80\xf0\x9f\x98\x80";

// Random text of Latin, accented, CJK and Cyrillic letters, emoji, sentence ends and white
// space of several kinds.
class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : m_random(seed) {}

  // About one text in four may have up to 899 pieces, the others up to 59. A length of zero is
  // possible, so callers must cope with an empty text. Every piece is a complete UTF-8 sequence,
  // and so the joined text is valid UTF-8.
  std::string text() {
    static constexpr std::string_view kPieces[] = {
        "a", "Z", "é", "中", "文", "ж", "😀", "👍🏽", ".", "!", "?", "。", "！", "？", " ", "  ", "\t",
        "\n", "\u00a0", "\u3000", "\u2028", "\u0085", "word", "ok", ",", "x\u0301",
    };
    std::string out;
    const std::size_t length = m_random() % 4 == 0 ? m_random() % 900 : m_random() % 60;
    for (std::size_t i = 0; i < length; ++i) out += kPieces[m_random() % std::size(kPieces)];
    return out;
  }

  TranscriptLine line(std::string id) {
    TranscriptLine out;
    out.id = std::move(id);
    out.text = text();
    out.timestamp = m_random() % 100000;
    // Leaves about a third of the lines without an end time; where there is one, it can equal the
    // start but never precede it.
    if (m_random() % 3 != 0) out.end_timestamp = out.timestamp + m_random() % 200000;
    if (m_random() % 2 == 0) out.speaker = m_random() % 2 ? "Ana" : "Бо";
    return out;
  }

  // The index makes ids unique within one call. Two sets that are used together need different
  // prefixes, as "o" and "n" in the remapping test.
  std::vector<TranscriptLine> lines(std::size_t count, std::string_view prefix) {
    std::vector<TranscriptLine> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(line(std::string(prefix) + std::to_string(i)));
    return out;
  }

  // Gives a number from 0 to n - 1. n must not be zero, which is why callers that pick from a
  // possibly empty range pass its size plus one.
  std::size_t pick(std::size_t n) { return m_random() % n; }

 private:
  std::mt19937 m_random;
};

// The text must not be empty, because the first and last code points are read without a check.
bool edged_with_whitespace(std::string_view text) {
  const std::u32string points = core::utf8_to_code_points(text);
  return core::is_unicode_whitespace(points.front()) || core::is_unicode_whitespace(points.back());
}

TEST(CitationFuzzTest, SplitterPassagesStandForTheirLine) {
  LineMaker maker(151);
  for (int round = 0; round < kCitationFuzzRounds; ++round) {
    const TranscriptLine line = maker.line("L" + std::to_string(round));
    const auto passages = split_line_into_passages(line);
    std::uint64_t previous_end = 0;
    for (const auto& passage : passages) {
      // Stops the test here on an empty quote, since edged_with_whitespace below cannot take one.
      ASSERT_FALSE(passage.quote.empty()) << line.text;
      EXPECT_FALSE(edged_with_whitespace(passage.quote)) << line.text;
      // The limit counts code points, whereas the offsets count UTF-16 units: one emoji such as 😀
      // is one towards the limit but moves the offsets by two.
      EXPECT_LE(core::utf8_to_code_points(passage.quote).size(), kMaxPassageCharacters);
      // Passages come in line order and do not overlap; a gap between them is allowed, for example
      // the space between two sentences.
      EXPECT_GE(passage.start_utf16, previous_end);
      previous_end = passage.end_utf16;
      // The quote is the UTF-16 slice of its line.
      const std::u16string units = core::utf8_to_utf16(line.text);
      ASSERT_LE(passage.end_utf16, units.size());
      EXPECT_EQ(core::utf16_to_utf8(std::u16string_view(units).substr(passage.start_utf16,
                                                                        passage.end_utf16 - passage.start_utf16)),
                passage.quote);
      // Its id reads back to it.
      const std::string id = passage_id(passage, line.text);
      // A passage that covers its whole line is named by the bare line id, which carries no
      // offsets to parse. It must then run from 0 to the last unit of the line.
      if (id == line.id) {
        EXPECT_EQ(passage.start_utf16, 0u);
        EXPECT_EQ(passage.end_utf16, units.size());
      } else {
        EXPECT_EQ(parse_passage_id(id, {line}), passage) << id;
      }
    }
    // Only a blank line may have no passages; any other text must give at least one.
    EXPECT_EQ(passages.empty(), core::trim_unicode_whitespace(line.text).empty()) << line.text;
  }
}

TEST(CitationFuzzTest, PassageIdsAndReferences) {
  LineMaker maker(9151);
  Mutator mutator(9152, kCitationBytes);
  // The ids run from L0 to L5, so the lines named by the seeds below exist before they are
  // mutated.
  const auto lines = maker.lines(6, "L");
  const CitationTranscript transcript = build_citation_transcript(lines);
  const std::string seeds[] = {"L1#passage:0:4", "L2#passage:+3:12", "[u012]", " U001 ", "L3", "L4#passage:1:2:3"};
  for (int round = 0; round < kCitationFuzzRounds; ++round) {
    const std::string id = mutator.mutate(seeds[mutator.pick(std::size(seeds))]);
    if (const auto passage = parse_passage_id(id, lines)) {
      EXPECT_FALSE(core::trim_unicode_whitespace(passage->quote).empty()) << id;
      EXPECT_LE(passage->start_utf16, passage->end_utf16) << id;
    }
    if (const auto resolved = resolve_citation_reference(transcript, id)) {
      // A resolved id has to be usable: either it has a text entry, as a blank line does too, or
      // it can be resolved to a passage.
      EXPECT_TRUE(transcript.text_by_id.contains(*resolved) || resolve_citation_passage(transcript, *resolved)) << id;
    }
  }
}

TEST(CitationFuzzTest, BlockReaderAndStrippers) {
  const std::string seeds[] = {
      "## Summary\n- Ship it [U001] [U012]\n\n\n<citations>\n{\"items\":[{\"bullet\":\"Ship it\",\"utterances\":"
      "[\"U001\",\"L2#passage:0:4\"]}]}\n</citations>\n\n\nEnd",
      "<CITATIONS>Here:\n```json\n{\"items\":[[\"b\",[\"[u3]\"]],{\"bullet\":\"}\",\"x\":{}}]}\n```\n{\"items\":[]}"
      "</Citations>",
      "[U1]\u3000[U22]\n[U333]</citations><citations>",
  };
  Mutator mutator(9150, kCitationBytes);
  for (int round = 0; round < kCitationFuzzRounds; ++round) {
    const std::string answer = mutator.mutate(seeds[mutator.pick(std::size(seeds))]);
    (void)parse_citations_block(answer);
    const std::string stripped = strip_citations_block(answer);
    EXPECT_LE(stripped.size(), answer.size());
    // A run of three line breaks may remain only when the answer came back unchanged, as it does
    // without a complete block. Once a block is removed, longer runs must have been shortened to
    // two.
    EXPECT_EQ(stripped.find("\n\n\n") != std::string::npos, stripped == answer && answer.find("\n\n\n") != std::string::npos);
    EXPECT_LE(strip_utterance_tokens(stripped).size(), stripped.size());
  }
}

TEST(CitationFuzzTest, TranscriptForTheModel) {
  LineMaker maker(9153);
  for (int round = 0; round < 60; ++round) {
    auto lines = maker.lines(1 + maker.pick(300), "L");
    // Every tenth round gives the last line a label of 99,000 to 100,999 bytes, around the 100,000
    // byte budget, so that a single passage line has little or no room for its text.
    if (round % 10 == 0) lines.back().speaker = std::string(99000 + maker.pick(2000), 'S');
    const CitationTranscript transcript = build_citation_transcript(lines);
    EXPECT_LE(transcript.text.size(), kCitationTranscriptBudget);
    // What a token shows must be the quote of the passage it stands for, also when the text was
    // cut to fit the budget.
    for (const auto& [token, id] : transcript.id_by_token) {
      ASSERT_TRUE(transcript.passage_by_id.contains(id)) << token;
      EXPECT_EQ(transcript.text_by_token.at(token), transcript.passage_by_id.at(id).quote) << token;
    }
  }
}

// The index is checked in one direction: it may name lines that do not match, but it must not
// leave out one that does. A plain substring search over the same lines gives the truth.
TEST(CitationFuzzTest, WordIndexMissesNoLine) {
  LineMaker maker(9155);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> texts;
    // The cut counts bytes and can fall inside a character, so the index also meets broken UTF-8.
    for (std::size_t i = 0, count = 1 + maker.pick(60); i < count; ++i) texts.push_back(maker.text().substr(0, maker.pick(80)));
    const LineWordIndex index(std::vector<std::string_view>(texts.begin(), texts.end()));
    for (int probe = 0; probe < 40; ++probe) {
      const std::string& source = texts[maker.pick(texts.size())];
      const std::size_t at = maker.pick(source.size() + 1);
      // Odd probes have a whole line appended, which makes it likely that some shorter line lies
      // inside the probe; even probes are plain slices of one line.
      const std::string text = source.substr(at, maker.pick(source.size() - at + 1)) + (probe % 2 ? texts[maker.pick(texts.size())] : "");
      if (text.empty()) continue;
      const auto containing = index.lines_that_may_contain(text);
      const auto inside = index.lines_that_may_be_inside(text);
      for (std::uint32_t line = 0; line < texts.size(); ++line) {
        // Without a value the index has made no selection, so there is nothing to have missed.
        if (containing && texts[line].find(text) != std::string::npos) {
          EXPECT_NE(std::find(containing->begin(), containing->end(), line), containing->end()) << text << " in " << texts[line];
        }
        // Empty lines are left out, since they lie inside every text, and so are lines as long as
        // the probe.
        if (!texts[line].empty() && texts[line].size() < text.size() && text.find(texts[line]) != std::string::npos) {
          EXPECT_NE(std::find(inside.begin(), inside.end(), line), inside.end()) << texts[line] << " in " << text;
        }
      }
    }
  }
}

TEST(CitationFuzzTest, Remapping) {
  LineMaker maker(9154);
  for (int round = 0; round < 200; ++round) {
    const auto old_lines = maker.lines(maker.pick(30), "o");
    auto new_lines = maker.lines(maker.pick(30), "n");
    for (const auto& line : old_lines) {
      // About a third of the old lines survive with id and text unchanged, at random places among
      // the new ones. The rest must be matched by other means or dropped.
      if (maker.pick(3) == 0) new_lines.insert(new_lines.begin() + maker.pick(new_lines.size() + 1), line);
    }
    std::vector<std::string> references;
    std::vector<SummaryCitationItem> items;
    for (const auto& line : old_lines) {
      references.push_back(line.id);
      for (const auto& passage : split_line_into_passages(line)) {
        references.push_back(passage_id(passage, line.text));
        items.push_back(SummaryCitationItem{"b", {}, {}, false, std::vector<CitationPassage>{passage}});
      }
      // An item without passages: "x" names no line, and the quote is cut at a byte, possibly
      // within a character.
      items.push_back(SummaryCitationItem{"c", {line.id, "x"}, {line.text.substr(0, maker.pick(40))}, false, std::nullopt});
    }
    const TranscriptRemap remap(old_lines, new_lines);
    for (const auto& id : remap.remap_cited_ids(references)) {
      const bool line = std::any_of(new_lines.begin(), new_lines.end(), [&](const auto& l) { return l.id == id; });
      EXPECT_TRUE(line || parse_passage_id(id, new_lines)) << id;
    }
    for (const auto& item : remap.remap_items(items)) {
      if (!item.passages) continue;
      for (const auto& passage : *item.passages) {
        const auto owner = std::find_if(new_lines.begin(), new_lines.end(), [&](const auto& l) {
          // Offsets are in UTF-16 units but the text is UTF-8, so both ends are converted first.
          // The conditions run left to right, so a missing or reversed offset is rejected before
          // the slice is taken.
          const auto at = utf16_offset_to_byte_offset(l.text, passage.start_utf16);
          const auto end = utf16_offset_to_byte_offset(l.text, passage.end_utf16);
          return l.id == passage.line_id && at && end && *end >= *at &&
                 std::string_view(l.text).substr(*at, *end - *at) == passage.quote;
        });
        EXPECT_NE(owner, new_lines.end()) << passage.quote;
      }
    }
  }
}

}  // namespace
}  // namespace quorvil::summary
