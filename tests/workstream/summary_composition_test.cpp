// The summary's action items rebuilt from the to-dos, and a long meeting's citation bound to
// the line the model named in the prompt it was shown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "support/meeting_fixture.h"
#include "workstream/summary_composition.h"
#include "workstream/unified_prompt.h"

namespace quorvil::workstream {
namespace {

using storage::SessionState;
using storage::TranscriptLine;

// Checks two steps between the model's answer and the finished summary: the Action Items section
// rebuilt from to-do items, and a citation token turned back into a transcript line. The first
// test hands small Markdown texts straight to compose_summary_markdown. The second builds a
// transcript of 12000 lines, reads a token out of the prompt text, writes a model response that
// cites it, and expects prepare_summary_context to arrive at the same line.
todos::IpcTodoItem deck_todo() {
  auto item = todos::new_todo_item("task-1", "Send the deck");
  item.assignee = "Ana";
  return item;
}

TEST(ComposeSummaryTest, ActionItemsRebuiltWhereTheSummaryWantsThem) {
  const auto& english = *summary::normalize_language_code("en");
  const std::string plain = "# Meeting Summary\n## Decisions\n- Ship on Friday.\n";
  // With the option off and neither a placeholder nor an Action Items heading in the text, the
  // summary comes back unchanged even though a to-do is passed.
  EXPECT_EQ(compose_summary_markdown(plain, {deck_todo()}, {}, english, false), plain);

  // Three separate reasons for the section to appear: the option, the placeholder, and a heading
  // the model wrote. The last two rows keep the option off, so the text alone must bring it about.
  for (const auto& [summary, option] : std::vector<std::pair<std::string, bool>>{
           {plain, true},
           {"# Meeting Summary\n{{action_items}}\n## Decisions\n- Ship on Friday.\n", false},
           {"# Meeting Summary\n## Action Items\n1. Old item\n## Decisions\n- Ship on Friday.\n", false}}) {
    const auto composed = compose_summary_markdown(summary, {deck_todo()}, {}, english, option);
    EXPECT_NE(composed.find("## Action Items"), std::string::npos) << composed;
    EXPECT_NE(composed.find("Send the deck"), std::string::npos) << composed;
    // The model's own list is replaced, not added to; only the to-do's text may stand under the
    // heading.
    EXPECT_EQ(composed.find("Old item"), std::string::npos) << composed;
    EXPECT_EQ(composed.find("{{action_items}}"), std::string::npos) << composed;
    EXPECT_NE(composed.find("- Ship on Friday."), std::string::npos) << composed;
  }
}

class SummaryContextTest : public sessions::MeetingStoreTest {};

TEST_F(SummaryContextTest, ALongMeetingsCitationBindsToTheNamedLine) {
  make_meeting("m1", SessionState::Ready);
  std::vector<TranscriptLine> lines;
  for (int i = 1; i <= 12000; ++i) {
    // The id and the text carry the same number, so a line found by its words in the prompt can be
    // checked by its id: "Item 11990" is line-11990, spoken by Bo because 11990 is even.
    TranscriptLine line{.speaker_identity = storage::SpeakerIdentity{"attempt-1", i % 2 ? "s1" : "s2"},
                        .id = fmt::format("line-{}", i),
                        .speaker = i % 2 ? "Ana" : "Bo",
                        .text = fmt::format("Item {} of the long review is settled.", i)};
    lines.push_back(std::move(line));
  }
  // The token the prompt shows over line 11990; an index over the untagged lines cuts at
  // another line and would give the token another meaning.
  const auto index = unified_prompt_index(lines);
  std::smatch found;
  // Captures the U token, skips one bracketed field and then needs the item's words. The match
  // points into index.text, so index has to outlive it; the token is copied out as a string.
  ASSERT_TRUE(std::regex_search(index.text, found, std::regex(R"(\[(U\d+)\] \[[^\]]*\] Item 11990 of)")));
  const std::string token = found[1];
  const auto untagged = summary::build_citation_transcript(lines);
  const auto elsewhere = untagged.id_by_token.find(token);
  // Makes the last checks meaningful: if both indexes gave this token the same line, the citation
  // would bind correctly whichever one was used.
  EXPECT_TRUE(elsewhere == untagged.id_by_token.end() || elsewhere->second != "line-11990");

  const std::string response = "<summary>\n## Decisions\n- Item 11990 is settled.\n</summary>\n<citations>"
                               R"({"items":[{"bullet":"Item 11990 is settled.","utterances":[")" + token +
                               R"("]}]})" "</citations>";
  auto context = prepare_summary_context(root(), "m1", lines, response, {}, {});
  ASSERT_TRUE(context) << context.error().message;
  ASSERT_EQ(context->citations.size(), 1u);
  EXPECT_EQ(context->citations[0].bullet_text, "Item 11990 is settled.");
  EXPECT_EQ(context->citations[0].line_ids, std::vector<std::string>{"line-11990"});
  // The response holds only the bullet and the token, so the quote has to come from the
  // transcript: it is the line's full wording, which differs from the bullet.
  EXPECT_EQ(context->citations[0].quotes, std::vector<std::string>{"Item 11990 of the long review is settled."});
  EXPECT_TRUE(context->notes.empty());
}

}  // namespace
}  // namespace quorvil::workstream
