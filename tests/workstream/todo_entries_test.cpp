// To-dos turned back into the model's entries, the assignee's display name, the bullet text,
// and the context correction of a plan.
#include <gtest/gtest.h>

#include "workstream/plan_corrections.h"
#include "workstream/todo_entries.h"

namespace quorvil::workstream {
namespace {

using todos::IpcTodoItem;
using todos::TaskType;
using todos::TodoAttribution;
using todos::TodoPriority;

// Sets the id and description and leaves the rest at the struct's defaults, which the tests below
// lean on: a to-do with no task type set comes back as "General".
IpcTodoItem todo(std::string id, std::string description) {
  IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  return item;
}

LlmTodoEntry model_entry(std::string description) {
  LlmTodoEntry out;
  out.description = std::move(description);
  return out;
}

TEST(TodoEntriesTest, NotesSuffixIsCutOnlyWhenItIsThere) {
  // "Send deck - by Friday" ends in " - " plus the notes, so the conversion takes that tail off
  // and hands the notes back in their own field. The second to-do carries the same notes without
  // the tail: its description stays whole and its notes come back unset.
  IpcTodoItem with = todo("task-1", "Send deck - by Friday");
  with.action_item_notes = "by Friday";
  with.priority = TodoPriority::High;
  IpcTodoItem without = todo("task-2", "Send deck");
  without.action_item_notes = "by Friday";
  without.priority = TodoPriority::Low;
  const LlmTodoPlan plan = todos_to_llm_entries({with, without}, {});
  ASSERT_EQ(plan.general.size(), 2u);
  EXPECT_EQ(plan.general[0].description, "Send deck");
  EXPECT_EQ(plan.general[0].notes, "by Friday");
  EXPECT_EQ(plan.general[1].description, "Send deck");
  EXPECT_EQ(plan.general[1].notes, std::nullopt);
  // High and Low went in, yet both entries read "medium": the stored priority is not carried back
  // into the model's entry.
  for (const auto& converted : plan.general) {
    EXPECT_EQ(converted.priority, "medium");
    EXPECT_EQ(converted.action_category, "executable");
    EXPECT_EQ(converted.task_type, "General");
  }
}

TEST(TodoEntriesTest, GroupsByFileHintAndTaskType) {
  IpcTodoItem sheet = todo("task-1", "Fix totals");
  sheet.task_type = TaskType::Excel;
  // The first two paths use different separators but share the last part, q3.xlsx, so this one
  // to-do lands twice in that group and its size is 2 below. "dir/" has nothing after its slash
  // and is kept whole as the group's name.
  sheet.target_files = std::vector<std::string>{"C:\\work\\q3.xlsx", "reports/q3.xlsx", "dir/"};
  sheet.utterances = {"l4"};
  sheet.assignee = "Ana";
  sheet.action_item_topic = "Finance";
  IpcTodoItem find_a = todo("task-2", "Find contract");
  find_a.attribution = TodoAttribution::NeedsFile;
  find_a.group_key = "contract";
  IpcTodoItem find_b = todo("task-3", "Find invoice");
  find_b.attribution = TodoAttribution::NeedsFile;
  // Shares its key with task-2, although task-3 stands between them. Groups come in the order
  // their keys first appear, so "contract" holds task-2 and task-4, and the keyless task-3 gets
  // the second group.
  IpcTodoItem find_c = todo("task-4", "Sign contract");
  find_c.attribution = TodoAttribution::NeedsFile;
  find_c.group_key = "contract";
  IpcTodoItem deck = todo("task-5", "New deck");
  deck.task_type = TaskType::Ppt;
  LlmTodoEntry human = model_entry("Thank the team");
  human.action_category = "human_only";
  // Entries from the second argument are grouped by file name as well, after the to-dos' groups,
  // and keep their action category.
  human.target_files = {"notes/thanks.txt"};

  const LlmTodoPlan plan = todos_to_llm_entries({sheet, find_a, find_b, find_c, deck}, {human});
  ASSERT_EQ(plan.unattached_files.size(), 2u);
  EXPECT_EQ(plan.unattached_files[0].document_hint, "contract");
  ASSERT_EQ(plan.unattached_files[0].tasks.size(), 2u);
  EXPECT_EQ(plan.unattached_files[0].tasks[1].description, "Sign contract");
  EXPECT_EQ(plan.unattached_files[1].document_hint, "");
  ASSERT_EQ(plan.file_groups.size(), 3u);
  EXPECT_EQ(plan.file_groups[0].file, "q3.xlsx");
  EXPECT_EQ(plan.file_groups[0].tasks.size(), 2u);
  EXPECT_EQ(plan.file_groups[0].tasks[0].task_type, "Excel");
  EXPECT_EQ(plan.file_groups[0].tasks[0].utterances, std::vector<std::string>{"l4"});
  EXPECT_EQ(plan.file_groups[0].tasks[0].assignee, "Ana");
  EXPECT_EQ(plan.file_groups[0].tasks[0].topic, "Finance");
  EXPECT_EQ(plan.file_groups[1].file, "dir/");
  EXPECT_EQ(plan.file_groups[2].file, "thanks.txt");
  EXPECT_EQ(plan.file_groups[2].tasks[0].action_category, "human_only");
  ASSERT_EQ(plan.new_files.size(), 1u);
  EXPECT_EQ(plan.new_files[0].task_type, "PPT");
  EXPECT_TRUE(plan.general.empty());
}

TEST(TodoEntriesTest, AssigneeDisplayNames) {
  struct Case {
    std::optional<std::string> assignee;
    std::optional<std::string> shown;
  };
  // Outer spaces and leading "@" signs are stripped first, so "  @@Ana Li " shows as "Ana Li" and
  // "@@@" leaves no name. "Speaker" with a separator and digits counts as a placeholder in either
  // case of letters, while "Speaker Two" and "speaker_" have no digits and pass as names. A line
  // break inside the name or a length of 121 also gives no name.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  @@Ana Li ", "Ana Li"},
      {"@ Bob", "Bob"},
      {"UNKNOWN", std::nullopt},
      {"Unknown Speaker", std::nullopt},
      {"Speaker_12", std::nullopt},
      {"speaker 3", std::nullopt},
      {"SPEAKER 3", std::nullopt},
      {"Speaker Two", "Speaker Two"},
      {"speaker_", "speaker_"},
      {"@@@", std::nullopt},
      {"line\nbreak", std::nullopt},
      {std::string(121, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    LlmTodoEntry e = model_entry("x");
    e.assignee = c.assignee;
    EXPECT_EQ(assignee_display_name(e), c.shown) << c.assignee.value_or("<none>");
  }
}

TEST(TodoEntriesTest, BulletText) {
  LlmTodoEntry e = model_entry("Ship v1.2 *now*");
  EXPECT_EQ(todo_bullet_text(e, std::nullopt), "Ship v1.2 *now*");
  e.notes = "   ";
  EXPECT_EQ(todo_bullet_text(e, std::nullopt), "Ship v1.2 *now*");
  // Runs of whitespace, the tab included, shrink to one space before the notes go into
  // parentheses; the blank notes above added no parentheses at all. The assignee is escaped for
  // markup, "." to "\." and "<" to "&lt;", while the description keeps its "." and "*" as written.
  e.notes = "  after   the\treview ";
  EXPECT_EQ(todo_bullet_text(e, std::string("J. <Doe>")), "Ship v1.2 *now* (after the review) @J\\. &lt;Doe&gt;");
}

TEST(PlanCorrectionsTest, CorrectsTextsAndFileNamesButNotTheRest) {
  LlmTodoEntry task = model_entry("Update the cloudbench chart for Jon");
  task.notes = "Jon asked";
  task.topic = "cloudbench";
  task.assignee = "jon";
  // Task type, priority and utterances get the same misspelt words as the free text, so the checks
  // below fail if the correction ever reaches these fields.
  task.task_type = "cloudbench";
  task.priority = "jon";
  task.target_files = {"docs/cloudbench.md"};
  task.utterances = {"jon"};
  LlmTodoPlan plan;
  plan.file_groups.push_back({"old/cloudbench.md", {task}});
  plan.unattached_files.push_back({"the cloudbench notes", {task}});
  plan.general.push_back(task);
  // The two sources fix different words: the file name supplies the spelling "Clawbench" for
  // "cloudbench", and the note turns "Jon" into "John", also where the assignee is written "jon".
  const std::vector<std::string> paths = {"/tmp/Clawbench.pdf"};
  const std::vector<vocabulary::CorrectionNote> notes = {{"Jon", "John", "name", std::nullopt, std::nullopt}};
  apply_corrections_to_plan(plan, paths, notes);

  EXPECT_EQ(plan.file_groups[0].file, "old/Clawbench.md");
  EXPECT_EQ(plan.unattached_files[0].document_hint, "the Clawbench notes");
  for (const auto* corrected : {&plan.file_groups[0].tasks[0], &plan.unattached_files[0].tasks[0], &plan.general[0]}) {
    EXPECT_EQ(corrected->description, "Update the Clawbench chart for John");
    EXPECT_EQ(corrected->notes, "John asked");
    EXPECT_EQ(corrected->topic, "Clawbench");
    EXPECT_EQ(corrected->assignee, "John");
    EXPECT_EQ(corrected->target_files, std::vector<std::string>{"docs/Clawbench.md"});
    EXPECT_EQ(corrected->task_type, "cloudbench");
    EXPECT_EQ(corrected->priority, "jon");
    EXPECT_EQ(corrected->utterances, std::vector<std::string>{"jon"});
  }

  // The assignee gets the notes only, never the file-name spellings.
  LlmTodoPlan named;
  LlmTodoEntry by_name = model_entry("x");
  by_name.assignee = "cloudbench";
  named.general.push_back(by_name);
  // With no notes passed, the path is the one source left that could change this assignee.
  apply_corrections_to_plan(named, paths, {});
  EXPECT_EQ(named.general[0].assignee, "cloudbench");
}

}  // namespace
}  // namespace quorvil::workstream
