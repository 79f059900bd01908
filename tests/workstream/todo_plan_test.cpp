// The to-do plan read out of model text, flattened into to-do items and human-only entries,
// and written back for a model.
#include <gtest/gtest.h>

#include "core/json_tree.h"
#include "workstream/json_candidates.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {
namespace {

using todos::IpcTodoItem;
using todos::TaskType;
using todos::TodoAttribution;
using todos::TodoPriority;

// The other fields keep their defaults, which the serialization test spells out: "general",
// "medium", "executable" and no files.
LlmTodoEntry entry(std::string description) {
  LlmTodoEntry out;
  out.description = std::move(description);
  return out;
}

// The expectation is not fatal, so a failed parse is reported and the test goes on with an empty
// plan. For a test that expects an empty plan, this check is what tells it from a failure.
LlmTodoPlan plan_of(std::string_view text) {
  auto plan = parse_llm_todo_plan(text);
  EXPECT_TRUE(plan.has_value()) << text;
  return plan.value_or(LlmTodoPlan{});
}

// The three searches run separately over the same text, so one input can give a fence, an object
// and an array that overlap, as in the first case, where the array is the "[]" inside the object.
TEST(JsonCandidatesTest, FindsTheFirstOfEachKind) {
  struct Case {
    std::string_view text;
    std::optional<std::string> fenced, object, array;
  };
  // A fence counts when its tag is absent or "json" in either case of letters; a python tag, a
  // space before the tag or a missing end rules it out, and a blank body gives empty text rather
  // than none. Objects are found by balancing brackets, not by parsing, so "{1: 2}" qualifies.
  // Brackets inside quotes are skipped, which passes over "{not}" and keeps the "}" after the
  // escaped quote from closing. "{{}" gives nothing: the search does not start again at the inner
  // brace.
  const Case cases[] = {
      {"Plan:\n```json\n{\"general\": []}\n```\nmore", "{\"general\": []}", "{\"general\": []}", "[]"},
      {"  ```JSON  \n [1]\n  ```", "[1]", std::nullopt, "[1]"},
      {"```\n\n```", "", std::nullopt, std::nullopt},
      {"```python\nx = {1: 2}\n```\n{\"a\": \"}\"}", std::nullopt, "{1: 2}", std::nullopt},
      {"``` json\n{}\n```", std::nullopt, "{}", std::nullopt},
      {"```json\n{\"a\": 1}", std::nullopt, "{\"a\": 1}", std::nullopt},
      {"say \"{not}\" then {\"k\": \"a\\\"}\"} [x", std::nullopt, "{\"k\": \"a\\\"}\"}", std::nullopt},
      {"{{}", std::nullopt, std::nullopt, std::nullopt},
      {"[[1], [2]] tail ]", std::nullopt, std::nullopt, "[[1], [2]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_fenced_json_block(c.text), c.fenced) << c.text;
    EXPECT_EQ(first_json_object(c.text), c.object) << c.text;
    EXPECT_EQ(first_json_array(c.text), c.array) << c.text;
  }
}

TEST(TodoPlanTest, ProseThenATaggedFenceReadsTheFence) {
  // The first balanced object in this text is "{as promised}", which is not JSON; the plan comes
  // from the fence that follows it.
  const LlmTodoPlan plan = plan_of(
      "Here are the tasks {as promised}.\n```json\n{\"general\": [{\"description\": \"Call Ana\"}]}\n```");
  ASSERT_EQ(plan.general.size(), 1u);
  EXPECT_EQ(plan.general[0].description, "Call Ana");
}

TEST(TodoPlanTest, AFenceOfAnotherLanguageIsSkippedForTheBareObject) {
  // The first array in this text is the "[]" inside the yaml fence. Reading arrays before objects
  // would give an empty plan here, so the order of the candidates matters.
  const LlmTodoPlan plan =
      plan_of("```yaml\nnew_files: []\n```\n{\"new_files\": [{\"description\": \"Draft deck\", \"task_type\": \"ppt\"}]}");
  ASSERT_EQ(plan.new_files.size(), 1u);
  EXPECT_EQ(plan.new_files[0].task_type, "ppt");
}

TEST(TodoPlanTest, AnObjectWithoutPlanKeysIsAnEmptyPlan) {
  // Unknown keys are ignored and missing lists count as empty, so this is a plan without entries,
  // not a failed parse.
  EXPECT_EQ(plan_of("{\"summary\": \"nothing to do\"}"), LlmTodoPlan{});
}

TEST(TodoPlanTest, AnEntryNamingTwoFilesGoesToBothGroups) {
  // The model may also send a bare list of entries, which is then sorted into groups by file.
  const LlmTodoPlan plan = plan_of(
      "[{\"description\": \"Fix totals\", \"target_files\": [\"a.xlsx\", \"b.xlsx\"]},"
      " {\"description\": \"More totals\", \"target_files\": [\"a.xlsx\"]}]");
  ASSERT_EQ(plan.file_groups.size(), 2u);
  EXPECT_EQ(plan.file_groups[0].file, "a.xlsx");
  ASSERT_EQ(plan.file_groups[0].tasks.size(), 2u);
  // The copy placed in a group is narrowed to that group's file. "Fix totals" named both files,
  // but here it carries a.xlsx and in the second group b.xlsx.
  EXPECT_EQ(plan.file_groups[0].tasks[0].target_files, std::vector<std::string>{"a.xlsx"});
  EXPECT_EQ(plan.file_groups[1].file, "b.xlsx");
  ASSERT_EQ(plan.file_groups[1].tasks.size(), 1u);
  EXPECT_EQ(plan.file_groups[1].tasks[0].target_files, std::vector<std::string>{"b.xlsx"});
}

TEST(TodoPlanTest, AFileTaskTypeWithoutFilesIsANewFile) {
  // The Excel entry names no file, so it is taken as a file to create. "travel" is not a file
  // type, and the memo is marked human_only, which outweighs its "doc" type; both go to the
  // general list.
  const LlmTodoPlan plan = plan_of(
      "[{\"description\": \"Budget sheet\", \"task_type\": \"Excel\"},"
      " {\"description\": \"Book room\", \"task_type\": \"travel\"},"
      " {\"description\": \"Write memo\", \"task_type\": \"doc\", \"action_category\": \"human_only\"}]");
  ASSERT_EQ(plan.new_files.size(), 1u);
  ASSERT_EQ(plan.general.size(), 2u);
  const auto todos = plan_entries_to_todo_items(flatten_todo_plan(plan));
  ASSERT_EQ(todos.items.size(), 1u);
  EXPECT_EQ(todos.items[0].task_type, TaskType::Excel);
  EXPECT_TRUE(todos.items[0].creates_new_file);
  EXPECT_EQ(todos.items[0].attribution, TodoAttribution::NewFile);
  // The "travel" entry was not marked human_only by the model, yet it counts here, since
  // flattening turns general entries into human-only ones.
  EXPECT_EQ(todos.human_only.size(), 2u);
}

TEST(TodoPlanTest, StrictReadingFallsThroughToTheNextCandidate) {
  struct Case {
    std::string_view text;
    std::optional<std::string> first_description;  // of general, none when no plan
  };
  // Fence, object and array are tried in turn, and a candidate that fails to read passes the text
  // on to the next. A fault inside the entry itself therefore spoils the inner array too. The null
  // priority shows that a default applies to an absent key, not to a null value.
  const Case cases[] = {
      // A repeated key fails every candidate.
      {"```json\n{\"general\": [{\"description\": \"a\", \"description\": \"b\"}]}\n```", std::nullopt},
      // A fence of prose; the object after it is read.
      {"```\nno json\n```\n{\"general\": [{\"description\": \"c\"}]}", "c"},
      // An object that never closes; the array inside it is read.
      {"{\"general\": 1 [{\"description\": \"d\"}]", "d"},
      // A missing description fails every candidate.
      {"{\"general\": [{\"notes\": \"x\"}]}", std::nullopt},
      // A wrong type fails every candidate.
      {"{\"general\": [{\"description\": 5}]}", std::nullopt},
      {"{\"general\": [{\"description\": \"e\", \"priority\": null}]}", std::nullopt},
      {"no json here", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto plan = parse_llm_todo_plan(c.text);
    if (!c.first_description) {
      EXPECT_FALSE(plan.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(plan.has_value()) << c.text;
    ASSERT_FALSE(plan->general.empty()) << c.text;
    EXPECT_EQ(plan->general[0].description, *c.first_description);
  }
}

TEST(TodoPlanTest, DeepNestingIsRefused) {
  // Brackets nested this deep could exhaust the stack of a recursive reader, so the parser has to
  // give up with no plan. The second text hides the nesting under a known key.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(parse_llm_todo_plan(deep), std::nullopt);
  const std::string objects = "{\"general\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(parse_llm_todo_plan(objects), std::nullopt);
}

TEST(TodoPlanTest, ReadersNameTheRecordAndTheField) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // The messages name the expected record or the field at fault. The repeated "topic" is an error
  // although its second value is null: what counts is the key's presence, not its value.
  const Case cases[] = {
      {"{\"file_groups\": [5]}", "invalid type: integer `5`, expected struct LlmFileGroup"},
      {"{\"unattached_files\": [{\"tasks\": []}]}", "missing field `document_hint`"},
      {"{\"general\": [{\"description\": \"a\", \"topic\": \"t\", \"topic\": null}]}", "duplicate field `topic`"},
      {"{\"new_files\": [[]]}", "invalid type: sequence, expected struct LlmTodoEntry"},
      {"{\"general\": {}}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto node = core::parse_json_tree(c.json);
    // The tree itself parses even with the repeated key, so duplicates are kept at this stage and
    // refused by the plan reader.
    ASSERT_TRUE(node.has_value());
    auto plan = read_llm_todo_plan(*node);
    ASSERT_FALSE(plan.has_value()) << c.json;
    EXPECT_EQ(plan.error().message, c.error);
  }
  auto list = core::parse_json_tree("[1]");
  // The plan reader takes an object alone. The bare lists accepted by parse_llm_todo_plan are
  // handled outside it.
  EXPECT_EQ(read_llm_todo_plan(*list).error().message, "invalid type: sequence, expected struct LlmTodoPlan");
}

TEST(TodoPlanTest, EntriesBecomeItemsInFlatteningOrder) {
  LlmTodoPlan plan;
  LlmTodoEntry fix = entry("Fix chart");
  fix.priority = "URGENT";
  fix.task_type = "excel";
  fix.notes = "  use Q3 data ";
  fix.topic = "Finance";
  fix.assignee = "Ana";
  fix.utterances = {"U002"};
  plan.file_groups.push_back({"report.xlsx", {fix}});
  LlmTodoEntry find = entry("Find the contract");
  // "someday" is not a known priority and becomes Medium, while "URGENT" above maps to High. The
  // blank notes below are dropped, so no " - " is added to the description.
  find.priority = "someday";
  find.notes = "   ";
  plan.unattached_files.push_back({"signed contract", {find}});
  plan.general.push_back(entry("Thank the team"));
  LlmTodoEntry deck = entry("New deck");
  deck.priority = "low";
  deck.task_type = "PPT";
  plan.new_files.push_back(deck);

  // Flattening goes through file groups, unattached files, new files and then general entries,
  // whatever order they were added in: the deck comes third and "Thank the team" last. The group's
  // file name is copied into the entry, which had no target files of its own.
  const auto flat = flatten_todo_plan(plan);
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[0].entry.target_files, std::vector<std::string>{"report.xlsx"});
  EXPECT_EQ(flat[1].group_key, "signed contract");
  EXPECT_EQ(flat[3].entry.action_category, "human_only");

  const auto todos = plan_entries_to_todo_items(flat);
  ASSERT_EQ(todos.items.size(), 3u);
  const IpcTodoItem& a = todos.items[0];
  EXPECT_EQ(a.id, "task-1");
  EXPECT_EQ(a.description, "Fix chart - use Q3 data");
  EXPECT_EQ(a.action_item_notes, "use Q3 data");
  EXPECT_EQ(a.action_item_topic, "Finance");
  EXPECT_EQ(a.assignee, "Ana");
  EXPECT_EQ(a.priority, TodoPriority::High);
  EXPECT_EQ(a.task_type, TaskType::Excel);
  EXPECT_EQ(a.target_files, std::vector<std::string>{"report.xlsx"});
  EXPECT_FALSE(a.creates_new_file);
  EXPECT_EQ(a.attribution, TodoAttribution::File);
  // A group key belongs to an item still waiting for its file. The item bound to report.xlsx has
  // none, and the waiting one below has a key but no target files.
  EXPECT_EQ(a.group_key, std::nullopt);
  EXPECT_EQ(a.utterances, std::vector<std::string>{"U002"});
  const IpcTodoItem& b = todos.items[1];
  EXPECT_EQ(b.id, "task-2");
  EXPECT_EQ(b.description, "Find the contract");
  EXPECT_EQ(b.action_item_notes, std::nullopt);
  EXPECT_EQ(b.priority, TodoPriority::Medium);
  EXPECT_EQ(b.attribution, TodoAttribution::NeedsFile);
  EXPECT_EQ(b.group_key, "signed contract");
  EXPECT_EQ(b.target_files, std::nullopt);
  const IpcTodoItem& c = todos.items[2];
  // Ids are numbered from 1 in flattened order, so moving a group in that order would change which
  // item gets which id.
  EXPECT_EQ(c.id, "task-3");
  EXPECT_EQ(c.priority, TodoPriority::Low);
  EXPECT_EQ(c.task_type, TaskType::Ppt);
  EXPECT_TRUE(c.creates_new_file);
  EXPECT_EQ(c.attribution, TodoAttribution::NewFile);
  ASSERT_EQ(todos.human_only.size(), 1u);
  EXPECT_EQ(todos.human_only[0].description, "Thank the team");
  EXPECT_FALSE(a.created_at.empty());
  EXPECT_EQ(a.status, todos::TodoStatus::Pending);
}

TEST(TodoPlanTest, SerializesEntriesCompactly) {
  LlmTodoEntry full = entry("Send \"notes\"");
  full.task_type = "DOC";
  full.target_files = {"a.docx"};
  full.assignee = "Ana";
  full.notes = "by Friday";
  full.topic = "Follow-up";
  full.utterances = {"l1", "l2"};
  LlmTodoEntry bare = entry("Book room");
  // The key order is part of the expected text. An absent assignee or absent notes are written as
  // null, while an unset topic and empty utterances are left out; empty target_files still appear
  // as "[]".
  EXPECT_EQ(serialize_llm_todo_entries({full, bare}).value(),
            "[{\"description\":\"Send \\\"notes\\\"\",\"task_type\":\"DOC\",\"target_files\":[\"a.docx\"],"
            "\"priority\":\"medium\",\"assignee\":\"Ana\",\"action_category\":\"executable\",\"notes\":\"by Friday\","
            "\"topic\":\"Follow-up\",\"utterances\":[\"l1\",\"l2\"]},"
            "{\"description\":\"Book room\",\"task_type\":\"general\",\"target_files\":[],\"priority\":\"medium\","
            "\"assignee\":null,\"action_category\":\"executable\",\"notes\":null}]");
  EXPECT_EQ(serialize_llm_todo_entries({}).value(), "[]");
  // The byte 0xFF cannot occur in valid UTF-8, so the call returns no value instead of producing
  // broken JSON.
  EXPECT_FALSE(serialize_llm_todo_entries({entry("bad \xff byte")}).has_value());
}

}  // namespace
}  // namespace quorvil::workstream
