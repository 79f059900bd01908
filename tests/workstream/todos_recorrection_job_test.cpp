// The to-dos re-correction's own steps without a model: the items shown to the model as the list
// to preserve, the comparison of target files, what an unchanged item keeps of its old self, the
// answer read into new lists, and the human-only action items read back from their file.
#include "workstream/todos_recorrection_job.h"

#include <gtest/gtest.h>

#include "support/meeting_fixture.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "workstream/action_items_store.h"

namespace quorvil::workstream {
namespace {

using todos::IpcTodoItem;
using todos::TodoStatus;

// Leaving `files` out gives a to-do with no target_files value at all, which is not the same as
// the empty list that "Draft the memo" passes.
IpcTodoItem existing_todo(std::string description, std::optional<std::vector<std::string>> files = std::nullopt) {
  IpcTodoItem item;
  // The id is built first, because the next line moves `description` away. "Unspoken" gets the id
  // "t-Unspoken", so an id shows which list its item came from.
  item.id = "t-" + description;
  item.description = std::move(description);
  item.target_files = std::move(files);
  return item;
}

// Sets the human-only category and leaves assignee alone, so what the rendered line shows after
// the dash comes from the notes.
LlmTodoEntry person_task(std::string description, std::optional<std::string> notes = std::nullopt,
                   std::vector<std::string> files = {}) {
  LlmTodoEntry entry;
  entry.description = std::move(description);
  entry.notes = std::move(notes);
  entry.target_files = std::move(files);
  entry.action_category = std::string(kHumanOnlyCategory);
  return entry;
}

class TodosRecorrectionJobTest : public ::testing::Test {
 protected:
  testing::ScopedEnv m_env;
  // Rendering reads its section templates from this directory, so the variable has to be set
  // before a case body runs. A case may set it again to point elsewhere.
  void SetUp() override { m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string()); }
};

TEST_F(TodosRecorrectionJobTest, ExistingItemsAreNumberedPerSectionWithTheirFilesAndGroups) {
  auto waiting = existing_todo("Fill in the budget");
  waiting.attribution = todos::TodoAttribution::NeedsFile;
  waiting.group_key = "budget sheet";
  // Needs a file but has no group key, so its line carries no bracket at all instead of an empty
  // "[needs file: ]".
  auto no_group = existing_todo("Check the numbers");
  no_group.attribution = todos::TodoAttribution::NeedsFile;
  // A new-file to-do has a group key too, yet its line stays plain: the group is shown for to-dos
  // that wait for a file, not for this one.
  auto other = existing_todo("Draft the memo", std::vector<std::string>{});
  other.attribution = todos::TodoAttribution::NewFile;
  other.group_key = "memo";
  // Numbers count rendered lines, not items: the deck to-do has two files and takes 1 and 2, which
  // moves the budget to 3. Notes are trimmed before they follow the dash, so "  Bo  " becomes " -
  // Bo" and the blank " \t " adds nothing.
  const std::string section = render_existing_items_section(
      {existing_todo("Update the deck", std::vector<std::string>{"/m/a.pptx", "/m/b.pptx"}), waiting, no_group, other},
      {person_task("Call the vendor", "  Bo  "), person_task("Book the room", " \t "), person_task("Send the notes", std::nullopt, {"n.md"})});

  EXPECT_NE(section.find("1. Update the deck [file: /m/a.pptx]\n2. Update the deck [file: /m/b.pptx]\n"
                         "3. Fill in the budget [needs file: budget sheet]\n4. Check the numbers\n5. Draft the memo\n"),
            std::string::npos)
      << section;
  // The second section starts again at 1, so a number identifies an item only together with its
  // section.
  EXPECT_NE(section.find("1. Call the vendor - Bo\n2. Book the room\n3. Send the notes [file: n.md]\n"),
            std::string::npos)
      << section;
  EXPECT_LT(section.find("Existing to-dos"), section.find("Existing tasks for people")) << section;
  EXPECT_TRUE(section.starts_with("\n")) << section;
  // With nothing to preserve there is no heading and no leading line break either, so the prompt
  // gains no text.
  EXPECT_TRUE(render_existing_items_section({}, {}).empty());
}

TEST_F(TodosRecorrectionJobTest, AMissingSectionTemplateLeavesItsTextOutButNotItsLineBreaks) {
  testing::TempDir prompts;
  // The new directory is empty, so neither section's template can be found although both lists
  // hold an item.
  m_env.set("OPENCODE_PROMPTS_DIR", prompts.path().string());
  ::testing::internal::CaptureStderr();
  const std::string section = render_existing_items_section({existing_todo("Update the deck")}, {person_task("Call the vendor")});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // The items vanish along with their templates, and rendering still returns normally; the four
  // line breaks are all that is left.
  EXPECT_EQ(section, "\n\n\n\n");
  EXPECT_NE(printed.find("[prompt_templates] missing or invalid template: "
                         "workstream-todos-recorrect-existing-todos-section.md"),
            std::string::npos)
      << printed;
}

TEST_F(TodosRecorrectionJobTest, TargetFilesAreTheSameInAnyOrderWithTheirDuplicates) {
  using Files = std::vector<std::string>;
  // The comparison counts occurrences: {a, a, b} and {a, b, b} have equal length and the same
  // distinct names but still differ. Letter case matters here, unlike in descriptions.
  const struct {
    Files a, b;
    bool same;
  } cases[] = {
      {{}, {}, true},
      {{}, {"a"}, false},
      {{"b", "a"}, {"a", "b"}, true},
      {{"a", "a"}, {"a"}, false},
      {{"a", "a", "b"}, {"a", "b", "b"}, false},
      {{"A"}, {"a"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_target_files(c.a, c.b), c.same) << ::testing::PrintToString(c.a) << " / " << ::testing::PrintToString(c.b);
  }
}

TEST_F(TodosRecorrectionJobTest, AMatchedItemKeepsItsLinesAndAFinishedRunButNotAnExecutingOne) {
  // The files are listed in reverse of the new items' order, so the match below also relies on the
  // order being ignored.
  auto done = existing_todo("Update the deck", std::vector<std::string>{"b.pptx", "a.pptx"});
  done.status = TodoStatus::Completed;
  done.response = "Updated slide 3";
  done.completed_at = "2026-03-01T12:00:00+00:00";
  done.utterances = {"l1"};
  auto running = existing_todo("Write the plan");
  running.status = TodoStatus::Executing;
  running.utterances = {"l2"};
  auto unspoken = existing_todo("Unspoken");
  unspoken.utterances = {"l3"};
  const std::vector<IpcTodoItem> old_todos = {done, running, unspoken};

  RecorrectedTodos recorrected;
  // The first two both match the finished to-do, differing from it at most in letter case, which
  // makes them compete for one old item.
  recorrected.todos = {existing_todo("UPDATE the DECK", std::vector<std::string>{"a.pptx", "b.pptx"}),
                       existing_todo("Update the deck", std::vector<std::string>{"a.pptx", "b.pptx"}), existing_todo("write the plan"),
                       existing_todo("Unspoken ")};
  // Lines of its own make it visible whether an item was left alone or overwritten with the old
  // item's lines.
  recorrected.todos[1].utterances = {"own"};
  recorrected.todos[3].utterances = {"own"};
  carry_over_recorrected_items(recorrected, old_todos, {});

  const auto& first = recorrected.todos[0];
  // The new item's id and wording win; status, response, completion time and utterances are what
  // comes over from the old one.
  EXPECT_EQ(first.id, "t-UPDATE the DECK");
  EXPECT_EQ(first.description, "UPDATE the DECK");
  EXPECT_EQ(first.status, TodoStatus::Completed);
  EXPECT_EQ(first.response, "Updated slide 3");
  EXPECT_EQ(first.completed_at, done.completed_at);
  EXPECT_EQ(first.utterances, (std::vector<std::string>{"l1"}));
  // The old one is used up: an equal second item stays as the plan has it.
  EXPECT_EQ(recorrected.todos[1].status, TodoStatus::Pending);
  EXPECT_EQ(recorrected.todos[1].utterances, (std::vector<std::string>{"own"}));
  // An executing status is not taken over, so this to-do can be started again, but its lines still
  // come along.
  EXPECT_EQ(recorrected.todos[2].status, TodoStatus::Pending);
  EXPECT_EQ(recorrected.todos[2].utterances, (std::vector<std::string>{"l2"}));
  // Nothing is trimmed: "Unspoken " is another description.
  EXPECT_EQ(recorrected.todos[3].utterances, (std::vector<std::string>{"own"}));
}

// Notes are compared trimmed and without regard to case, so " Ann " agrees with "ann", and blank
// notes agree with absent ones. "Ann" against "Bo" is a different task even though the
// descriptions are equal.
TEST_F(TodosRecorrectionJobTest, HumanOnlyItemsCarryTheirLinesOnlyWhenTheirNotesAgree) {
  auto with_lines = [](LlmTodoEntry entry, std::vector<std::string> lines) {
    entry.utterances = std::move(lines);
    return entry;
  };
  const std::vector<LlmTodoEntry> old_items = {with_lines(person_task("Call the vendor", " Ann "), {"l1"}),
                                               with_lines(person_task("Book the room", "  "), {"l2"}),
                                               with_lines(person_task("Send the notes", "Ann"), {"l3"})};
  RecorrectedTodos recorrected;
  recorrected.human_only = {person_task("call the vendor", "ann"), person_task("Book the room"), person_task("Send the notes", "Bo")};
  carry_over_recorrected_items(recorrected, {}, old_items);
  EXPECT_EQ(recorrected.human_only[0].utterances, (std::vector<std::string>{"l1"}));
  EXPECT_EQ(recorrected.human_only[1].utterances, (std::vector<std::string>{"l2"}));
  EXPECT_TRUE(recorrected.human_only[2].utterances.empty());
}

TEST_F(TodosRecorrectionJobTest, AnAnswerWithoutAPlanIsRefused) {
  TodosRecorrectionInputs inputs;
  const auto index = summary::build_citation_transcript({});
  // The first pair spells out its type so that the second can be plain braces. Whitespace alone
  // counts as an empty answer, while text without a plan gets the other message.
  for (const auto& [answer, error] : {std::pair{" \n\t", kEmptyTodosRegenAnswer}, {"Nothing to do here.", kNoTodosRegenPlan}}) {
    auto read = recorrected_todos_from_answer(answer, inputs, index, {});
    ASSERT_FALSE(read) << answer;
    EXPECT_EQ(read.error().message, error);
  }
}

class ActionItemsLoadTest : public sessions::MeetingStoreTest {};

TEST_F(ActionItemsLoadTest, AnythingButAnArrayOfEntriesReadsAsNone) {
  make_meeting("m1", storage::SessionState::Ready);
  // Text after the closing bracket voids the whole file, including the good entry before it. A
  // null `notes` is accepted like a missing one.
  const struct {
    const char* text;
    std::size_t count;
  } cases[] = {
      {R"([{"description":"Call the vendor"},{"description":"Book","notes":null,"assignee":"Bo"}])", 2},
      {R"([{"description":"Call the vendor"}] x)", 0},
      {R"([{"notes":"no description"}])", 0},
      {R"({"description":"not a list"})", 0},
      {"[", 0},
  };
  for (const auto& c : cases) {
    write(data("m1") / "all_action_items.json", c.text);
    const auto items = load_all_action_items(root(), "m1");
    ASSERT_EQ(items.size(), c.count) << c.text;
    // The one case with a non-zero count has two entries, which is what makes index 1 valid here.
    if (c.count) EXPECT_EQ(items[1].assignee, "Bo");
    // The file names no task type, so this value is the reader's default.
    if (c.count) EXPECT_EQ(items[0].task_type, "general");
  }
  EXPECT_TRUE(load_all_action_items(root(), "missing").empty());
  // An id that steps out of the root gives an empty list, not an error.
  EXPECT_TRUE(load_all_action_items(root(), "../m1").empty());

  // What the writer writes reads back as it was.
  const std::vector<LlmTodoEntry> written = {person_task("Call the vendor", "Bo", {"a.xlsx"})};
  // The file still holds the broken "[" of the last case, so the write has to replace it for the
  // next line to hold.
  ASSERT_TRUE(write_all_action_items(root(), "m1", written));
  EXPECT_EQ(load_all_action_items(root(), "m1"), written);
}

}  // namespace
}  // namespace quorvil::workstream
