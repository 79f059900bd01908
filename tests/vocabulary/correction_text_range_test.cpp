// A corrected passage cut out of a line by UTF-16 offsets, and word-processor documents cut
// into pages at their level-one headings.
#include <gtest/gtest.h>

#include "vocabulary/correction_text.h"
#include "vocabulary/markdown_pages.h"

namespace quorvil::vocabulary {
namespace {

// Checks two pure functions with tables of cases. correct_text_range takes a range of the
// uncorrected line and returns the matching part of the corrected line, so its offsets must be
// carried over replacements that change the length. split_document_sections cuts Markdown at its
// level-one headings into numbered pages. This helper fills only the two spellings of a note,
// which is all the range cases need.
CorrectionNote spelling(std::string original, std::string corrected) {
  CorrectionNote note;
  note.original = std::move(original);
  note.corrected = std::move(corrected);
  return note;
}

struct RangeCase {
  const char* name;
  const char* text;
  // Offsets count UTF-16 units of the uncorrected text, with end exclusive, although the text
  // itself is UTF-8.
  std::size_t start;
  std::size_t end;
  std::vector<CorrectionNote> notes;
  // Empty when the range itself is refused; a range where no note applies still gives its plain
  // excerpt.
  std::optional<std::string> expected;
};

TEST(CorrectedTextRange, OffsetsAreCarriedThroughTheCorrection) {
  const std::vector<CorrectionNote> clawbench = {spelling("cloudbench", "Clawbench")};
  // A range that touches part of a replaced word grows to the whole replacement. In "the
  // cloudbench team" the word covers 4 to 14, so 6 to 8 gives all of Clawbench. Ranges behind the
  // word shift: team at 15 to 19 lies at 14 to 18 once the word is a letter shorter. The emoji
  // takes two units, so the word after it and a space starts at 3, and an offset between its
  // halves is refused. So are empty, reversed and overlong ranges.
  const std::vector<RangeCase> cases = {
      {"no notes: the plain excerpt", "We ship cloudbench", 3, 7, {}, "ship"},
      {"whitespace-only notes are ignored", "We ship cloudbench", 8, 18, {spelling("  ", "x"), spelling("cloudbench", " \t")},
       "cloudbench"},
      {"a range after a longer replacement moves", "cloudbench ships today", 11, 16, {spelling("cloudbench", "Clawbench Pro")},
       "ships"},
      {"a range after a shorter replacement moves", "the cloudbench team", 15, 19, clawbench, "team"},
      {"a range over the word", "the cloudbench team", 4, 14, clawbench, "Clawbench"},
      {"ending inside a replaced word ends after it", "the cloudbench team", 0, 7, {spelling("cloudbench", "Clawbench Pro")},
       "the Clawbench Pro"},
      {"starting inside a replaced word starts at it", "the cloudbench team", 8, 19, clawbench, "Clawbench team"},
      {"inside one word covers the whole replacement", "the cloudbench team", 6, 8, clawbench, "Clawbench"},
      {"an emoji before the word counts two units", "\xF0\x9F\x9A\x80 cloudbench!", 3, 13, clawbench, "Clawbench"},
      {"an emoji inside the range", "cloudbench \xF0\x9F\x9A\x80 go", 0, 13, clawbench, "Clawbench \xF0\x9F\x9A\x80"},
      {"a start between the halves of a pair", "a\xF0\x9F\x9A\x80" "b", 2, 4, {}, std::nullopt},
      {"an end between the halves of a pair", "a\xF0\x9F\x9A\x80" "b", 0, 2, clawbench, std::nullopt},
      {"an end past the text", "abc", 1, 4, {}, std::nullopt},
      {"an empty range", "abc", 1, 1, {}, std::nullopt},
      {"a reversed range", "abc", 2, 1, {}, std::nullopt},
      {"the longer original wins, the shorter later",
       "jon smyth met jon",
       0,
       17,
       {spelling("jon", "John"), spelling("jon smyth", "John Smith")},
       "John Smith met John"},
      {"a corrected spelling already there is kept", "Ada Lovelace spoke", 0, 12, {spelling("Lovelace", "Ada Lovelace")},
       "Ada Lovelace"},
      {"one in another letter case is re-spelled whole", "so ada lovelace spoke", 3, 15, {spelling("Lovelace", "Ada Lovelace")},
       "Ada Lovelace"},
      {"a range inside the re-spelled occurrence covers it", "so ada lovelace spoke", 7, 9,
       {spelling("Lovelace", "Ada Lovelace")}, "Ada Lovelace"},
      {"after a re-spelled occurrence", "so ada lovelace spoke", 16, 21, {spelling("Lovelace", "Ada Lovelace")}, "spoke"},
      {"inside a longer word nothing changes", "cloudbenches", 0, 12, clawbench, "cloudbenches"},
      {"next to a non-ASCII letter it is replaced", "\xC3\xA9" "cloudbench", 0, 11, clawbench, "\xC3\xA9" "Clawbench"},
      {"non-ASCII letters match exactly", "M\xC3\x9CLLER came", 0, 6, {spelling("m\xC3\xBCller", "M\xC3\xBCller")},
       "M\xC3\x9CLLER"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(correct_text_range(c.text, c.start, c.end, c.notes), c.expected) << c.name;
  }
}

// The content of an expected page leaves out the heading line that gave it its title.
struct SectionCase {
  const char* name;
  const char* markdown;
  std::vector<ParsedPage> pages;
};

TEST(WordDocumentSections, LevelOneHeadingsStartPages) {
  auto page = [](std::uint32_t number, std::optional<std::string> title, std::string content) {
    return ParsedPage{number, std::move(title), std::move(content)};
  };
  // A heading needs one # at the line start and white space after it, so "## Sub" and "#tag" stay
  // in the content. Text before the first heading becomes an untitled page 1 and moves the titled
  // ones up by one. A section without text keeps its page, so later numbers still count it.
  const std::vector<SectionCase> cases = {
      {"no heading: one page", "Intro\n## Sub\n#tag", {page(1, std::nullopt, "Intro\n## Sub\n#tag")}},
      {"a first heading leaves no untitled page", "# One\na\n# Two\nb", {page(1, "One", "a"), page(2, "Two", "b")}},
      {"text before the first heading is page 1", "lead\n# One\na", {page(1, std::nullopt, "lead"), page(2, "One", "a")}},
      {"an empty section stays", "# One\n# Two\nb", {page(1, "One", ""), page(2, "Two", "b")}},
      {"the title is trimmed", "#   Budget  \ncosts", {page(1, "Budget", "costs")}},
      {"a heading title may be non-ASCII", "# Pl\xC3\xA4ne\nx", {page(1, "Pl\xC3\xA4ne", "x")}},
      {"only a heading at a line start counts", "a # B\nc", {page(1, std::nullopt, "a # B\nc")}},
  };
  for (const auto& c : cases) {
    // The whole list is compared, so a wrong number, title or extra page fails the case.
    EXPECT_EQ(split_document_sections(c.markdown), c.pages) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::vocabulary
