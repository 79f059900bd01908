// Seeded mutations of model answers for the readers of model text: the unified answer's
// sections, the to-do plan and the participant clean-up. No crash, no sanitizer report, no
// hang; whatever is accepted keeps its promises.
#include <gtest/gtest.h>

#include "summary/citation_transcript.h"
#include "summary/text_mutator.h"
#include "workstream/citation_binding.h"
#include "workstream/participant_cleanup.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {
namespace {

using summary::testing::Mutator;

// Each of the three tests runs this many mutated inputs; raising it lengthens all of them.
constexpr int kAnswersPerTarget = 1500;
// The bytes lean towards what the readers look for: tag and JSON punctuation, fences, reference
// digits and template braces. The last two together are the UTF-8 form of one accented letter, so
// text outside ASCII is covered too.
constexpr std::string_view kReplyBytes = "<>/{}[]\":,`\\#-*_U0123456789 \n\t@\xc3\xa9";

// The plan fills all four groups, with one task carrying every optional field and others only a
// description, so mutations start from both full and sparse entries.
const std::string kPlanJson =
    R"({"file_groups":[{"file":"q3.xlsx","tasks":[{"description":"Fix totals","task_type":"excel","priority":"high",)"
    R"("assignee":"Ana","utterances":["U001","U003"],"topic":"Finance","notes":"by Friday"}]}],)"
    R"("unattached_files":[{"document_hint":"contract","tasks":[{"description":"Find it"}]}],)"
    R"("new_files":[{"description":"Deck","task_type":"ppt"}],"general":[{"description":"Thank Bo","assignee":"@Bo"}]})";

// The seeds differ in shape: a complete tagged answer, loose Markdown with a bare task array under
// a heading, and one whose clean-up block comes first and is opened again at the end without being
// closed.
std::vector<std::string> answer_seeds() {
  return {
      "<title>Budget review</title>\n<summary>\n# Summary\n- Budget agreed [U001]\n{{action_items}}\n{{participants}}\n"
      "</summary>\n<todos>\n```json\n" + kPlanJson + "\n```\n</todos>\n<citations>{\"items\":[{\"bullet\":\"Budget agreed\","
      "\"utterances\":[\"U001\",\"U002\"]}]}</citations>\n<output_locale>de</output_locale>",
      "Notes\n## Action Items\n[{\"description\":\"Call\",\"target_files\":[\"a.md\",\"b.md\"]}]"
      "<vocabulary_scores>{\"x\":1}</vocabulary_scores>",
      "<participant_cleanup>{\"results\":[{\"id\":0,\"name\":\"Dana\"}]}</participant_cleanup><summary>S</summary>"
      "<todos>" + kPlanJson + "</todos><participant_cleanup>unclosed <todos>",
  };
}

// Odd lines hold two sentences with spaces around them, even lines a single short one, so
// citations are bound against both forms.
std::vector<storage::TranscriptLine> fuzz_transcript() {
  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < 6; ++i) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(i);
    line.text = i % 2 ? " We agreed on the budget. Next steps are hiring. " : "Budget first.";
    line.end_timestamp = 100000;
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(WorkstreamFuzzTest, UnifiedAnswer) {
  const auto seeds = answer_seeds();
  const auto lines = fuzz_transcript();
  const auto index = summary::build_citation_transcript(lines);
  const std::vector<summary::ParticipantLabel> labels = {{0, "Dana Li", {}, false}};
  // Every target has its own fixed seed, so a failing input can be reached again by running the
  // same test.
  Mutator mutator(3301, kReplyBytes);
  for (int i = 0; i < kAnswersPerTarget; ++i) {
    const std::string answer = mutator.mutate(seeds[mutator.pick(seeds.size())]);
    // The clean-up block is taken out before the answer is parsed, as its contents are read
    // separately. Stripping may only remove text, hence the size check.
    const StrippedCleanup stripped = strip_participant_cleanup_blocks(answer);
    EXPECT_LE(stripped.text.size(), answer.size());
    if (stripped.content) {
      EXPECT_LE(stripped.content->size(), kMaxCleanupBlockBytes);
    }
    (void)read_participant_cleanup(labels, stripped.content);
    // The last argument alternates with i, so both settings meet mutated answers.
    auto parsed = parse_unified_response(stripped.text, summary::built_in_languages()[0], {"/m/Clawbench.pdf"}, {},
                                         i % 2 == 0);
    // Refusing a mutated answer is a valid result; the checks below apply only to what was
    // accepted.
    if (!parsed) continue;
    if (parsed->title) {
      // A title is either absent or has text, never present and empty.
      EXPECT_FALSE(parsed->title->empty());
    }
    // Ids run from task-1 without gaps, in list order.
    for (std::size_t n = 0; n < parsed->todos.size(); ++n) EXPECT_EQ(parsed->todos[n].id, "task-" + std::to_string(n + 1));
    // This rewrites the references in place, so it must come before the loop that expects line
    // ids.
    resolve_todo_utterances(parsed->todos, parsed->human_only, index);
    for (const auto& todo : parsed->todos) {
      // A reference that a mutation broke has to be dropped, not passed on, since later lookups go
      // by line id.
      for (const auto& id : todo.utterances) EXPECT_TRUE(index.line_text_by_id.contains(id)) << id;
    }
    (void)check_reference_markup(parsed->todos, parsed->human_only, parsed->title);
    // Binding gets the unstripped answer along with the parsed plan. Each bound item needs at
    // least one line, and its lines, quotes and, where present, passages are parallel lists: index
    // n in one belongs to index n in the others.
    for (const auto& item : bind_summary_citations(lines, answer, parsed->plan, {}, std::nullopt)) {
      EXPECT_FALSE(item.line_ids.empty());
      EXPECT_EQ(item.line_ids.size(), item.quotes.size());
      if (item.passages) {
        EXPECT_EQ(item.passages->size(), item.quotes.size());
      }
    }
  }
}

TEST(WorkstreamFuzzTest, PlanReader) {
  // The seeds cover a bare plan, one fenced between prose, and a top-level array. The last has an
  // unbalanced brace in a non-JSON fence, then a description whose value is "}" in quotes, so a
  // reader that counts braces without minding strings would stop too early.
  const std::string seeds[] = {
      kPlanJson,
      "Here is the plan:\n```json\n" + kPlanJson + "\n```\nThanks",
      R"([{"description":"A","target_files":["x","y"],"utterances":["U1"]},{"description":"B","task_type":"Code"}])",
      "```yaml\nx: {\n```\n{\"general\":[{\"description\":\"\\\"}\\\"\"}]} [1]",
  };
  Mutator mutator(3302, kReplyBytes);
  for (int i = 0; i < kAnswersPerTarget; ++i) {
    const std::string text = mutator.mutate(seeds[mutator.pick(std::size(seeds))]);
    const auto plan = parse_llm_todo_plan(text);
    if (!plan) continue;
    const auto todos = plan_entries_to_todo_items(flatten_todo_plan(*plan));
    // Entries sorted into human_only must carry the matching category, and they must be writable
    // again as JSON whatever bytes the mutation left in them.
    for (const auto& entry : todos.human_only) EXPECT_EQ(entry.action_category, "human_only");
    EXPECT_TRUE(serialize_llm_todo_entries(todos.human_only).has_value());
  }
}

TEST(WorkstreamFuzzTest, CleanupReader) {
  // The second seed answers in reverse id order and adds a nested field nobody asked for; the
  // first gives a null name.
  const std::string seeds[] = {
      R"({"results":[{"id":0,"name":"Dana Li"},{"id":1,"name":null}]})",
      R"({"results":[{"id":1,"name":"Bo"},{"id":0,"name":"Dana"}],"extra":[[[{}]]]})",
  };
  const std::vector<summary::ParticipantLabel> labels = {{0, "Dana Li (Contractor)", {}, false}, {1, "Room", {"Bo"}, true}};
  Mutator mutator(3303, kReplyBytes);
  for (int i = 0; i < kAnswersPerTarget; ++i) {
    const std::string content = mutator.mutate(seeds[mutator.pick(std::size(seeds))]);
    const auto cleanup = read_participant_cleanup(labels, content);
    if (!cleanup) continue;
    // An accepted reply yields one slot per label, here two, even if the mutated text repeats an
    // id or leaves one out.
    EXPECT_EQ(cleanup->names_by_label.size(), labels.size());
  }
}

}  // namespace
}  // namespace quorvil::workstream
