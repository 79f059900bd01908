// The unified answer taken apart: sections, title, summary, to-do plan, clean-up blocks, and
// the checks made once it is accepted.
#include <gtest/gtest.h>

#include "summary/citation_transcript.h"
#include "workstream/participant_cleanup.h"
#include "workstream/tagged_sections.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {
namespace {

// The tests count on entry 0 being English, since they look for the heading "## Action Items" in
// answers and summaries.
const summary::Language& english_language() { return summary::built_in_languages()[0]; }

// A helper that returns a value cannot use ASSERT, so a refused answer is recorded as a failure
// and an empty response is handed back to let the test go on.
ParsedUnifiedResponse parse(std::string_view answer, bool action_items = false) {
  auto parsed = parse_unified_response(answer, english_language(), {}, {}, action_items);
  EXPECT_TRUE(parsed.has_value()) << answer;
  return parsed.value_or(ParsedUnifiedResponse{});
}

TEST(TaggedSectionsTest, ExtractsAndStrips) {
  // The first pair wins and its content comes back untrimmed; callers that want clean text must
  // trim it.
  EXPECT_EQ(extract_tagged_section("<a> x </a><a>y</a>", "a"), " x ");
  // A closing tag ahead of the first opening one means no section at all, even though a complete
  // pair follows. An empty pair, by contrast, is a section with empty text.
  EXPECT_EQ(extract_tagged_section("</a><a>x</a>", "a"), std::nullopt);
  EXPECT_EQ(extract_tagged_section("<a>x", "a"), std::nullopt);
  EXPECT_EQ(extract_tagged_section("<a></a>", "a"), "");
  EXPECT_EQ(strip_output_locale_blocks(" A<output_locale>de</output_locale>B<output_locale>x</output_locale>C "),
            "ABC");
  // An unclosed locale block stays in the text, and only the complete one before it is cut. The
  // result is trimmed in both cases.
  EXPECT_EQ(strip_output_locale_blocks("A<output_locale>de</output_locale>B<output_locale>x C "),
            "AB<output_locale>x C");
  // Scores are handled differently from locales: an unclosed block is cut through to the end of
  // the text, so a partial answer cannot leak scores. A stray closing tag is left alone.
  EXPECT_EQ(strip_vocabulary_scores_blocks("A<vocabulary_scores>1</vocabulary_scores>B<vocabulary_scores>2"), "AB");
  EXPECT_EQ(strip_vocabulary_scores_blocks("A</vocabulary_scores>B"), "A</vocabulary_scores>B");
  // The language's name is accepted as well as its code, after trimming, so " German " gives "de".
  // Unknown values and a missing block both give a null pointer.
  EXPECT_EQ(output_locale_from_response("<output_locale> German </output_locale>")->code, "de");
  EXPECT_EQ(output_locale_from_response("<output_locale>zz</output_locale>"), nullptr);
  EXPECT_EQ(output_locale_from_response("no locale"), nullptr);
}

TEST(UnifiedReplyTest, Titles) {
  struct Case {
    std::string section;
    std::optional<std::string> title;
  };
  // Surrounding quotes, end punctuation (full-width marks too) and line breaks are cleaned away. A
  // title that opens with the whole word "meeting" in any case is refused, while "Meetings of the
  // board" passes because the word differs. Nothing left after cleaning also means no title.
  const Case cases[] = {
      {"  \"Budget review!\" \n", "Budget review"},
      {"Launch plan.", "Launch plan"},
      {"\n Q3 \n\n planning \n", "Q3 planning"},
      {"`Roadmap？。`", "Roadmap"},
      {"MEETING about the budget", std::nullopt},
      {"Discussion", std::nullopt},
      {"Session: notes", "Session: notes"},
      {"Meetings of the board", "Meetings of the board"},
      {" '' ", std::nullopt},
      {std::string(90, 'x'), std::string(80, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_unified_title(c.section), c.title) << c.section;
  std::string accented;
  for (int i = 0; i < 90; ++i) accented += "é";
  // The limit of 80 counts characters, not bytes: 80 times the two-byte "é" is 160 bytes, and no
  // character is split.
  EXPECT_EQ(clean_unified_title(accented)->size(), 160u);
}

TEST(UnifiedReplyTest, SectionsOfAnAnswer) {
  const auto parsed = parse(
      "<output_locale>en</output_locale><title>Budget review.</title>\n"
      "<summary>\n# Summary\nFirst [U001] point.\n {{action_items}} \n<citations>{\"items\":[]}</citations>\n\n\nEnd"
      "</summary>\n<summary>second</summary>\n"
      "<todos>```json\n{\"general\": [{\"description\": \"Thank Ana\"}],"
      " \"new_files\": [{\"description\": \"Deck\", \"task_type\": \"ppt\", \"utterances\": [\"U002\"]}]}\n```</todos>");
  EXPECT_EQ(parsed.title, "Budget review");
  // One summary shows several clean-ups at once: the citation token goes together with a space,
  // the placeholder line and the citations block vanish, the blank lines left over shrink to one,
  // and the second summary section is ignored.
  EXPECT_EQ(parsed.summary, "# Summary\nFirst point.\n\nEnd\n");
  ASSERT_EQ(parsed.todos.size(), 1u);
  // Entries under "general" go to the human-only list, so the deck is the first task and gets the
  // first id although it comes second in the JSON.
  EXPECT_EQ(parsed.todos[0].id, "task-1");
  // Parsing leaves the tokens as written; turning them into line ids is the separate step of
  // resolve_todo_utterances.
  EXPECT_EQ(parsed.todos[0].utterances, std::vector<std::string>{"U002"});
  ASSERT_EQ(parsed.human_only.size(), 1u);
  EXPECT_EQ(parsed.human_only[0].action_category, "human_only");
}

TEST(UnifiedReplyTest, ActionItemsGoWhereThePlaceholderStands) {
  const auto parsed = parse(
      "<summary>Intro\n{{action_items}}\nOutro</summary><todos>[{\"description\": \"Call Bo\", \"assignee\": \"Bo\"}]</todos>",
      true);
  // With the last argument true, the placeholder is replaced by a heading and a numbered list, and
  // the assignee is appended as "@Bo". The text on both sides keeps its place.
  EXPECT_EQ(parsed.summary, "Intro\n## Action Items\n\n1. Call Bo @Bo\n\nOutro\n");
}

TEST(UnifiedReplyTest, SummaryFallsBackToTheTextBeforeTheToDos) {
  // The closing tag comes first, so there is no summary section, and everything before the to-dos
  // is used as it stands, stray tags included.
  EXPECT_EQ(parse("</summary> Notes <summary>x <todos>[]</todos>").summary, "</summary> Notes <summary>x\n");
  EXPECT_EQ(parse("Just notes\n## Action Items\n[]").summary, "Just notes\n");
}

TEST(UnifiedReplyTest, AnUnclosedScoresBlockTakesTheSummaryWithIt) {
  // The cut removes the to-dos too, so the "[]" in the notes is all that can still be read as a
  // plan. It keeps the answer acceptable and also stays in the summary.
  const auto parsed = parse("Notes [] <vocabulary_scores>{} <summary>lost</summary><todos>[]</todos>");
  EXPECT_EQ(parsed.summary, "Notes []\n");
}

TEST(UnifiedReplyTest, PlanFailures) {
  // A plan that is present but unreadable and a plan that is absent give different messages, so
  // each is checked on its own.
  const auto unreadable = parse_unified_response("<summary>s</summary><todos>not json</todos>", english_language(), {}, {}, false);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message, kUnparsableTodosBlock);
  const auto none = parse_unified_response("<summary>s</summary> no plan", english_language(), {}, {}, false);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, kNoTaskPlan);
  // Without a <todos> section the plan is looked for from the action-items heading on.
  const auto later =
      parse("{\"general\": [{\"description\": \"early\"}]}\n## Action Items\n{\"general\": [{\"description\": \"late\"}]}");
  // The object before the heading is a readable plan as well. A single entry, "late", shows that
  // it was skipped and not merged.
  ASSERT_EQ(later.human_only.size(), 1u);
  EXPECT_EQ(later.human_only[0].description, "late");
}

TEST(UnifiedReplyTest, PlanIsCorrected) {
  // The note turns "Jon" into "John" inside the task's description, so corrections reach the plan
  // and not just the summary. The answer also has no summary section and is still accepted.
  const std::vector<vocabulary::CorrectionNote> notes = {{"Jon", "John", "name", std::nullopt, std::nullopt}};
  const auto parsed = parse_unified_response("<todos>[{\"description\": \"Ask Jon\", \"task_type\": \"doc\"}]</todos>",
                                             english_language(), {}, notes, false);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->todos.at(0).description, "Ask John");
}

TEST(UnifiedReplyTest, PlaceholdersDropped) {
  // An action-items section already written out goes along with the placeholder, up to the next
  // heading, and the trailing blank lines become one newline.
  EXPECT_EQ(drop_action_items_placeholder("A\n  {{action_items}}  \n## Action Items\n1. x\n## Next\nB\n\n"),
            "A\n## Next\nB\n");
  // A placeholder alone on its line takes the whole line with it, while one inside a sentence
  // leaves the rest: "B {{participants}}C" becomes "B C". The remaining \r\n is kept.
  EXPECT_EQ(drop_participants_placeholder("A\r\n {{participants}} \r\nB {{participants}}C\n{{participants}}"),
            "A\r\nB C\n");
}

TEST(UnifiedReplyTest, ReferenceMarkupOnlyInProse) {
  todos::IpcTodoItem item;
  item.id = "task-1";
  item.description = "Call back";
  LlmTodoEntry human;
  human.description = "Thank";
  // The unaltered values must pass first; otherwise the refusals below could come from something
  // other than the field each case changes.
  EXPECT_TRUE(check_reference_markup({item}, {human}, std::string("Plan")).has_value());
  struct Case {
    std::string where;
    std::string text;
  };
  // The cases cover a task's notes, a human entry's notes and the title. The spellings include
  // different letter case and a "<" written as a named, decimal or hexadecimal character entity,
  // so a plain search for "<@" would not be enough.
  const Case cases[] = {{"todo", "Ask <@speaker:ab>"}, {"human", "ask @Speaker 1"},  {"title", "@PARTICIPANTS: all"},
                        {"todo", "x &LT;@y"},          {"human", "x &#60;@y"},       {"title", "x &#X3C;@y"}};
  for (const auto& c : cases) {
    todos::IpcTodoItem bad_item = item;
    LlmTodoEntry bad_human = human;
    std::optional<std::string> title;
    if (c.where == "todo") bad_item.action_item_notes = c.text;
    if (c.where == "human") bad_human.notes = c.text;
    if (c.where == "title") title = c.text;
    const auto checked = check_reference_markup({bad_item}, {bad_human}, title);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error().message, kReferencesOutsideProse);
  }
}

TEST(UnifiedReplyTest, UtteranceTokensBecomeLineIds) {
  storage::TranscriptLine a;
  a.id = "a";
  a.text = "Budget first.";
  storage::TranscriptLine c;
  c.id = "c";
  // This text is long enough to be split into several passages, so U002, U003 and U004 all lead
  // back to line "c".
  c.text = "We agreed on the budget. Next steps are hiring and the launch plan for spring";
  c.end_timestamp = 100000;
  const auto index = summary::build_citation_transcript({a, c});
  todos::IpcTodoItem item;
  item.utterances = {"U001", "[u003]", "U099", "a", "U002"};
  LlmTodoEntry human;
  human.utterances = {"U004"};
  std::vector<todos::IpcTodoItem> items = {item};
  std::vector<LlmTodoEntry> humans = {human};
  resolve_todo_utterances(items, humans, index);
  // "[u003]" is read despite its brackets and lower case. U099 names no passage and "a" is a line
  // id, not a token, so both are dropped. Repeats stay, which leaves a, c, c in the order given.
  EXPECT_EQ(items[0].utterances, (std::vector<std::string>{"a", "c", "c"}));
  EXPECT_EQ(humans[0].utterances, (std::vector<std::string>{"c"}));
}

TEST(ParticipantCleanupTest, BlocksAreCutAndOnlyTheFirstIsRead) {
  const auto two = strip_participant_cleanup_blocks(
      "A<participant_cleanup> {\"results\":[]} </participant_cleanup>B<participant_cleanup>x</participant_cleanup>C");
  EXPECT_EQ(two.text, "ABC");
  EXPECT_EQ(two.content, "{\"results\":[]}");
  const auto unclosed = strip_participant_cleanup_blocks("A<participant_cleanup>{\"results\":[]}\n<summary>S</summary>");
  // An unclosed block ends where the summary section starts, so a forgotten closing tag does not
  // cost the summary. Its content is not read, even though it is complete JSON.
  EXPECT_EQ(unclosed.text, "A<summary>S</summary>");
  EXPECT_EQ(unclosed.content, std::nullopt);
  const auto to_end = strip_participant_cleanup_blocks("A<participant_cleanup>rest");
  EXPECT_EQ(to_end.text, "A");
  // 65,537 bytes is one more than 64 KiB. A block this long is still cut from the text but not
  // read, and the later block is not taken in its place.
  const auto long_block = strip_participant_cleanup_blocks("<participant_cleanup>" + std::string(65537, ' ') +
                                                           "</participant_cleanup>Z<participant_cleanup>{}</participant_cleanup>");
  EXPECT_EQ(long_block.text, "Z");
  EXPECT_EQ(long_block.content, std::nullopt);
}

TEST(ParticipantCleanupTest, AnswersAreCheckedAllOrNothing) {
  // "Bo Chen" does not occur in the label "Meeting Room 4" but is listed beside it, which is what
  // makes it an acceptable name for id 1 and not for id 0.
  const std::vector<summary::ParticipantLabel> labels = {{0, "Dana Li (Contractor)", {}, false},
                                                {1, "Meeting Room 4", {"Bo Chen"}, false}};
  struct Case {
    std::string_view json;
    bool accepted;
  };
  // Each label needs exactly one answer, in any order, and null is a valid one. A missing,
  // repeated, unknown or negative id, a name with outer spaces, part of a word ("Dan" from
  // "Dana"), a name belonging to another label or a repeated key refuses the whole answer.
  const Case cases[] = {
      {R"({"results":[{"id":0,"name":"Dana Li"},{"id":1,"name":"Bo Chen"}]})", true},
      {R"({"results":[{"id":1,"name":null},{"id":0,"name":"Dana"}]})", true},
      {R"({"results":[{"id":0,"name":"Dana Li"}]})", false},
      {R"({"results":[{"id":0,"name":"Dana Li"},{"id":0,"name":null}]})", false},
      {R"({"results":[{"id":0,"name":"Dana Li"},{"id":2,"name":null}]})", false},
      {R"({"results":[{"id":0,"name":" Dana Li"},{"id":1,"name":null}]})", false},
      {R"({"results":[{"id":0,"name":"Dan"},{"id":1,"name":null}]})", false},
      {R"({"results":[{"id":0,"name":"Bo Chen"},{"id":1,"name":null}]})", false},
      {R"({"results":[{"id":0,"name":"Dana Li","name":null},{"id":1,"name":null}]})", false},
      {R"({"results":[{"id":-1,"name":null},{"id":1,"name":null}]})", false},
  };
  for (const auto& c : cases) {
    const auto cleanup = read_participant_cleanup(labels, std::string(c.json));
    EXPECT_EQ(cleanup.has_value(), c.accepted) << c.json;
  }
  const auto cleanup = read_participant_cleanup(labels, std::string(cases[1].json));
  ASSERT_TRUE(cleanup.has_value());
  // A null answer keeps its entry in the map without a name, so "checked, no name" differs from
  // "not in the map". Only real names reach cleaned_names.
  EXPECT_EQ(cleanup->names_by_label.at("Meeting Room 4"), std::nullopt);
  EXPECT_EQ(cleanup->names_by_label.at("Dana Li (Contractor)"), "Dana");
  EXPECT_EQ(cleanup->cleaned_names, std::vector<std::string>{"Dana"});
  // With no labels there is nothing to check against, so even JSON that was accepted above gives
  // no result.
  EXPECT_EQ(read_participant_cleanup({}, std::string(cases[0].json)), std::nullopt);
}

}  // namespace
}  // namespace quorvil::workstream
