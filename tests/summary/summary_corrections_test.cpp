// Correction notes in summary text: the escaping of inserted names, the participant line of a
// rendered summary, and the tagged source form whose tags are never touched.
#include "summary/summary_corrections.h"

#include <gtest/gtest.h>

namespace quorvil::summary {
namespace {

using vocabulary::CorrectionNote;

// Fills only the two names; the remaining members stay empty because the cases here do not depend
// on them.
CorrectionNote correction(std::string original, std::string corrected) {
  return CorrectionNote{std::move(original), std::move(corrected), "", std::nullopt, std::nullopt};
}

TEST(SummaryCorrectionsTest, EscapesEveryAsciiPunctuationCharacter) {
  // The characters &, < and > become entities, and the other punctuation gets a backslash, so v1.2
  // turns into v1\.2.
  EXPECT_EQ(escape_markdown_text("R&D <draft> v1.2 (Q3) #1 - Jon_Doe"),
            R"(R&amp;D &lt;draft&gt; v1\.2 \(Q3\) \#1 \- Jon\_Doe)");
  EXPECT_EQ(escape_markdown_text("!\"$%'*+,/:;=?@[\\]^`{|}~"), R"(\!\"\$\%\'\*\+\,\/\:\;\=\?\@\[\\\]\^\`\{\|\}\~)");
  // Letters outside ASCII, spaces and tabs pass through unchanged.
  EXPECT_EQ(escape_markdown_text("Zoë 李 \t x"), "Zoë 李 \t x");
}

TEST(SummaryCorrectionsTest, SplitsParticipantItemsOnlyAtUnescapedCommas) {
  // A separator is a comma followed by a space, and exactly those two characters are removed.
  // "Ann,Bo " therefore stays one item with its trailing space, and " Cy" keeps the second of its
  // two leading spaces. The results are views, so the text they came from has to outlive them.
  EXPECT_EQ(split_participant_items(R"(Smith\, Jo, Ann,Bo ,  Cy)"),
            (std::vector<std::string_view>{R"(Smith\, Jo)", "Ann,Bo ", " Cy"}));
  // Empty text still gives one empty item, and a separator at the end gives an empty last item, so
  // the result is never an empty list here.
  EXPECT_EQ(split_participant_items(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(split_participant_items("A, "), (std::vector<std::string_view>{"A", ""}));
}

TEST(SummaryCorrectionsTest, ParticipantLineCases) {
  struct Case {
    const char* label;
    std::string markdown;
    std::vector<CorrectionNote> notes;
    std::string expected;
    std::size_t count;
  };
  // Names match without regard to case and in unescaped form: the item Smith\, Jo matches the note
  // for "Smith, Jo". The new name is escaped when inserted, which turns "Ann B." into Ann B\. in
  // the text. The count covers changed items only: an item already spelled as corrected gives 0,
  // and dropping the repeated John Doe adds nothing to the 1 for Jon Do.
  const std::vector<Case> cases = {
      {"corrected under the heading",
       "## Participants\nJon Do, Ann\n",
       {correction("jon do", "John Doe")},
       "## Participants\nJohn Doe, Ann\n",
       1},
      {"another heading",
       "## Decisions\nJon Do, Ann\n",
       {correction("jon do", "John Doe")},
       "## Decisions\nJon Do, Ann\n",
       0},
      {"only the first non-blank line",
       "## Participants\n\nAnn\nJon Do\n",
       {correction("jon do", "John Doe")},
       "## Participants\n\nAnn\nJon Do\n",
       0},
      {"the later note of one key wins",
       "## Participants\nAnn, Bo\n",
       {correction("Ann", "Anne"), correction("ANN", "Ann B.")},
       "## Participants\nAnn B\\., Bo\n",
       1},
      {"a repeated name is dropped",
       "## Participants\nJon Do, John Doe\n",
       {correction("Jon Do", "John Doe")},
       "## Participants\nJohn Doe\n",
       1},
      {"CR LF kept",
       "## Participants\r\nJon Do, Ann\r\n",
       {correction("Jon Do", "John Doe")},
       "## Participants\r\nJohn Doe, Ann\r\n",
       1},
      {"an escaped comma keeps one item",
       "## Participants\nSmith\\, Jo, Ann\n",
       {correction("Smith, Jo", "Jo Smith")},
       "## Participants\nJo Smith, Ann\n",
       1},
      {"a heading of another language",
       "## 参会者\nJon Do\n",
       {correction("Jon Do", "John Doe")},
       "## 参会者\nJohn Doe\n",
       1},
      {"no notes", "## Participants\nJon Do\n", {}, "## Participants\nJon Do\n", 0},
      {"an item already right",
       "## Participants\nJohn Doe\n",
       {correction("john doe", "John Doe")},
       "## Participants\nJohn Doe\n",
       0},
      {"last line without ending",
       "## Participants\nJon Do",
       {correction("Jon Do", "John")},
       "## Participants\nJohn",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto corrected = apply_correction_notes_to_markdown(c.markdown, c.notes);
    EXPECT_EQ(corrected.text, c.expected);
    EXPECT_EQ(corrected.replaced, c.count);
  }
}

TEST(SummaryCorrectionsTest, TaggedTextIsCorrectedOutsideItsTagsOnly) {
  // The note would match "Jon" by its letters, so the first text shows that it is the tag that
  // protects the name.
  const std::vector<CorrectionNote> notes = {correction("jon", "John")};
  std::string text = "Hi <@speaker:abc|Jon> and jon";
  apply_correction_notes_outside_references(text, notes);
  EXPECT_EQ(text, "Hi <@speaker:abc|Jon> and John");
  // Without a closing > the opening characters do not make a tag, so the rest of the text is
  // corrected like ordinary prose.
  text = "Hi <@speaker:abc jon";
  apply_correction_notes_outside_references(text, notes);
  EXPECT_EQ(text, "Hi <@speaker:abc John");
  // Two tags in direct succession check that the search resumes correctly after each one: both
  // inner names stay, and only the last word changes.
  text = "<@a jon><@b jon>jon";
  apply_correction_notes_outside_references(text, notes);
  EXPECT_EQ(text, "<@a jon><@b jon>John");
}

}  // namespace
}  // namespace quorvil::summary
