// Summary bullets and to-dos tied to the transcript passages they cite.
#include <gtest/gtest.h>

#include "workstream/citation_binding.h"

namespace quorvil::workstream {
namespace {

using storage::TranscriptLine;
using summary::CitationPassage;
using summary::RawCitationItem;
using summary::SummaryCitationItem;

// Sets the id and text only; a test that needs timestamps adds them itself.
TranscriptLine said(std::string id, std::string text) {
  TranscriptLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  return line;
}

// U001 is line a whole, U002 the trimmed passage of b, U003 to U005 the three passages of c.
std::vector<TranscriptLine> meeting() {
  TranscriptLine slow = said("c", "We agreed on the budget. Next steps are hiring and the launch plan for spring");
  slow.end_timestamp = 100000;
  return {said("a", "Budget first."), said("b", " Hello all. "), std::move(slow)};
}

LlmTodoEntry cited_task(std::string description, std::vector<std::string> utterances) {
  LlmTodoEntry out;
  out.description = std::move(description);
  out.utterances = std::move(utterances);
  return out;
}

// Builds an expected item. Leaving `passages` out means no passage list at all, which does not
// compare equal to an empty one.
SummaryCitationItem cited(std::string bullet, std::vector<std::string> line_ids, std::vector<std::string> quotes,
                          bool action = false, std::optional<std::vector<CitationPassage>> passages = std::nullopt) {
  SummaryCitationItem item;
  item.bullet_text = std::move(bullet);
  item.line_ids = std::move(line_ids);
  item.quotes = std::move(quotes);
  item.action_item = action;
  item.passages = std::move(passages);
  return item;
}

// The two numbers are the start and the end, with the end excluded, within the line's text. In b
// the passage runs from 1 to 11 because the spaces around "Hello all." are not part of it; in c
// the second passage starts at 25, after the space that follows the first.
const CitationPassage kA{"a", 0, 13, "Budget first."};
const CitationPassage kB{"b", 1, 11, "Hello all."};
const CitationPassage kC1{"c", 0, 24, "We agreed on the budget."};
const CitationPassage kC2{"c", 25, 54, "Next steps are hiring and the"};

TEST(CitationBindingTest, BindsReferences) {
  const auto index = summary::build_citation_transcript(meeting());
  struct Case {
    RawCitationItem raw;
    std::optional<SummaryCitationItem> bound;
  };
  // A reference may be a passage number in any case and with brackets, a passage id, or a line id.
  // Line a is one whole passage, so citing "a" still gives kA. Line b has spaces that its passage
  // lacks, so citing "b" quotes the raw line and the item loses its passage list. Only the first
  // three references count, unknown ones included: in "Same line twice" U002 is the fourth and is
  // ignored, and in "Fourth is too late" nothing usable is left.
  const Case cases[] = {
      {{"Two passages", {" [u003] ", "U004"}}, cited("Two passages", {"c", "c"}, {kC1.quote, kC2.quote}, false, {{kC1, kC2}})},
      {{"Passage and line", {"U003", "b"}}, cited("Passage and line", {"c", "b"}, {kC1.quote, " Hello all. "})},
      {{"Same line twice", {"U001", "a", "U999", "U002"}}, cited("Same line twice", {"a"}, {kA.quote}, false, {{kA}})},
      {{"Passage id", {"c#passage:25:54", "U002"}}, cited("Passage id", {"c", "b"}, {kC2.quote, kB.quote}, false, {{kC2, kB}})},
      {{"Fourth is too late", {"U9", "x", "U3", "U001"}}, std::nullopt},
      {{"Nothing cited", {}}, std::nullopt},
      {{"   ", {"U001"}}, std::nullopt},
      {{" Kept as written ", {"a"}}, cited(" Kept as written ", {"a"}, {kA.quote}, false, {{kA}})},
  };
  for (const auto& c : cases) {
    const auto bound = bind_raw_citations({c.raw}, index);
    if (!c.bound) {
      EXPECT_TRUE(bound.empty()) << c.raw.bullet;
      continue;
    }
    ASSERT_EQ(bound.size(), 1u) << c.raw.bullet;
    EXPECT_EQ(bound[0], *c.bound) << c.raw.bullet;
  }
}

// The text is put together as the rendered to-do shows it: description, trimmed notes in
// parentheses, assignee, then the file if there is one. A to-do that cites nothing gives no
// citation.
TEST(CitationBindingTest, ToDoCitations) {
  LlmTodoEntry entry = cited_task("Fix totals", {"U001"});
  entry.assignee = "@Ana";
  entry.notes = "  by Friday ";
  EXPECT_EQ(todo_raw_citation(entry, std::string("q3.xlsx")),
            (RawCitationItem{"Fix totals (by Friday) @Ana (q3.xlsx)", {"U001"}}));
  EXPECT_EQ(todo_raw_citation(entry, std::nullopt), (RawCitationItem{"Fix totals (by Friday) @Ana", {"U001"}}));
  EXPECT_EQ(todo_raw_citation(cited_task("Uncited", {}), std::nullopt), std::nullopt);
}

// One to-do from each part of the plan. The general one cites nothing, so tests expect two action
// citations, with the unattached file's first.
LlmTodoPlan cited_plan() {
  LlmTodoPlan plan;
  plan.file_groups.push_back({"q3.xlsx", {cited_task("Fix the budget", {"U001"})}});
  plan.unattached_files.push_back({"contract", {cited_task("Find contract", {"U002"})}});
  plan.general.push_back(cited_task("Thank everyone", {}));
  return plan;
}

TEST(CitationBindingTest, ReplyCitationsFollowTheActionItems) {
  // The first bullet matches the summary despite the bold marks. "find CONTRACT" repeats an action
  // item in other letter case and is dropped in favour of that item, and the "None." bullet is not
  // a statement to cite.
  const std::string reply =
      "<summary>- The **budget** was agreed</summary>\n<citations>{\"items\": ["
      "{\"bullet\": \"The budget was agreed\", \"utterances\": [\"U003\"]},"
      "{\"bullet\": \"find CONTRACT\", \"utterances\": [\"U002\"]},"
      "{\"bullet\": \"- None.\", \"utterances\": [\"U001\"]}]}</citations>";
  const std::vector<vocabulary::CorrectionNote> notes = {{"budget", "Budget 2027", "term", std::nullopt, std::nullopt}};
  const auto result = bind_summary_citations(meeting(), reply, cited_plan(), notes, std::nullopt);
  // The correction note changes the bullets and the quotes, so "Budget first." is quoted as
  // "Budget 2027 first.". The passages keep the original words, since their offsets refer to the
  // transcript's own text.
  const std::vector<SummaryCitationItem> expected = {
      cited("Find contract", {"b"}, {kB.quote}, true, {{kB}}),
      cited("Fix the Budget 2027 (q3.xlsx)", {"a"}, {"Budget 2027 first."}, true, {{kA}}),
      cited("The Budget 2027 was agreed", {"c"}, {"We agreed on the Budget 2027."}, false, {{kC1}}),
  };
  EXPECT_EQ(result, expected);
}

TEST(CitationBindingTest, WithoutACitationsBlockStoredBulletsMustStillBeInTheSummary) {
  const std::string reply =
      "## Decisions\n- Budget **approved**\n* Hiring next\n\n| Item | Owner |\n|---|---|\n| Deck | Ana |\n"
      "Loose line\n<citations>broken</citations>";
  // Only the first and fourth survive. Bold marks and letter case do not matter for a bullet, but
  // "|deck|ana|" does not match the table row. A header row and a loose line are not bullets,
  // "Hiring later" is no longer in the summary, and an old action item is dropped because the plan
  // supplies those.
  const std::vector<SummaryCitationItem> stored = {
      cited("budget approved", {"a"}, {"q"}),
      cited("Hiring later", {"a"}, {"q"}),
      cited("|deck|ana|", {"a"}, {"q"}),
      cited("| Deck | Ana |", {"a"}, {"q"}),
      cited("| Item | Owner |", {"a"}, {"q"}),
      cited("Loose line", {"a"}, {"q"}),
      cited("Old action", {"a"}, {"q"}, true),
  };
  const auto result = bind_summary_citations(meeting(), reply, LlmTodoPlan{}, {}, stored);
  EXPECT_EQ(result, (std::vector<SummaryCitationItem>{stored[0], stored[3]}));
}

// With no reply there is no new summary to compare with, so ordinary stored bullets stay. The
// third stored item is not marked as an action, yet its text equals a new action item apart from
// letter case, so the new one, bound to line a, takes its place.
TEST(CitationBindingTest, WithoutAReplyStoredActionCitationsAreReplaced) {
  const std::vector<SummaryCitationItem> stored = {
      cited("Old action", {"a"}, {"q"}, true),
      cited("Kept summary bullet", {"b"}, {"q"}),
      cited("fix the BUDGET (q3.xlsx)", {"b"}, {"q"}),
  };
  const auto result = bind_summary_citations(meeting(), std::nullopt, cited_plan(), {}, stored);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].bullet_text, "Find contract");
  EXPECT_EQ(result[1].bullet_text, "Fix the budget (q3.xlsx)");
  EXPECT_TRUE(result[1].action_item);
  EXPECT_EQ(result[2], stored[1]);
  EXPECT_TRUE(bind_summary_citations(meeting(), std::nullopt, LlmTodoPlan{}, {}, std::nullopt).empty());
}

}  // namespace
}  // namespace quorvil::workstream
