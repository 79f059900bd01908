// Task extraction: the four readings of the agent's answer, the extractor's two failures and
// its blank transcript, and the tool output's form and conversion into to-dos.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "workstream/task_extractor.h"

namespace quorvil::workstream {
namespace {

// The brackets in the description are there for the answers that hold this item inside prose: a
// scan that counted them as array brackets could go wrong. There is no "deadline" key, so the item
// must also read without one.
constexpr std::string_view kItem =
    R"({"description":"Send the deck [v2]","task_type":"PPT","target_files":["deck.pptx"],"priority":"high","assignee":"Ana"})";

// The value kItem must read as, field by field: "PPT" becomes Ppt and the absent deadline becomes
// nullopt. Change the two together.
TodoItem deck_item() {
  return TodoItem{"Send the deck [v2]", TodoItemTaskType::Ppt, {"deck.pptx"}, TodoItemPriority::High, "Ana", std::nullopt};
}

// The expected value is optional because nullopt means that no reading fitted, which is different
// from an answer that was read and holds no tasks.
TEST(TaskAnswerTest, ReadingsInOrder) {
  struct Case {
    std::string answer;
    std::optional<std::vector<TodoItem>> expected;
  };
  // A string_view cannot be joined to text with +, so the item is copied into a string for
  // building the answers.
  const std::string item(kItem);
  // In the second "sh" case the "[" after echo opens an array that never closes: the item's own
  // array ends one level deeper, so nothing balanced is found. In the "notes" and "tasks" case the
  // first array is ["a","b"], whose strings are no items, so the key decides.
  const Case cases[] = {
      // 1: the whole answer.
      {"[" + item + "]", std::vector<TodoItem>{deck_item()}},
      {R"([["Plan","general",[],"low",null,"Friday"]])",
       std::vector<TodoItem>{{"Plan", TodoItemTaskType::General, {}, TodoItemPriority::Low, std::nullopt, "Friday"}}},
      // 2: the first fenced block marked json.
      {"Here you go:\n```JSON\n[" + item + "]\n```\nDone.", std::vector<TodoItem>{deck_item()}},
      // 3: a bare array inside prose; a bracket inside a string does not end it.
      {"The tasks are " + std::string("[") + item + "] as discussed.", std::vector<TodoItem>{deck_item()}},
      // 3: an object's first array.
      {R"({"result":[)" + item + "]}", std::vector<TodoItem>{deck_item()}},
      // 4: the "tasks" key when the first array is something else.
      {R"({"notes":["a","b"],"tasks":[)" + item + "]}", std::vector<TodoItem>{deck_item()}},
      // A first block of another kind is not read, even when a later one is json; the bare
      // array still is.
      {"```sh\necho\n```\n```json\n[" + item + "]\n```", std::vector<TodoItem>{deck_item()}},
      {"```sh\necho [\n```\n```json\n[" + item + "]\n```", std::nullopt},
      {R"({"notes":["a","b"]})", std::nullopt},
      // Spellings outside the table fail their item, and with it the reading.
      {R"([{"description":"x","task_type":"Ppt","target_files":[],"priority":"low"}])", std::nullopt},
      {R"([{"description":"x","task_type":"ppt","target_files":[],"priority":"critical"}])", std::nullopt},
      {R"([{"description":"x","task_type":"ppt","target_files":[],"priority":"LOW"}])", std::nullopt},
      {R"([{"description":"x","description":"y","task_type":"ppt","target_files":[],"priority":"low"}])", std::nullopt},
      {R"([{"description":"x","task_type":"ppt","priority":"low"}])", std::nullopt},
      {"no tasks here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_task_answer(c.answer), c.expected) << c.answer;
  // Calls the item reader directly, because read_task_answer gives only nullopt and loses the
  // reason. The message lists each accepted spelling, and "Ppt" is not among them.
  auto wrong = read_todo_item(core::parse_json_tree(R"({"description":"x","task_type":"Word","target_files":[],"priority":"low"})").value());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message,
            "unknown variant `Word`, expected one of `PPT`, `ppt`, `DOC`, `doc`, `Excel`, `excel`, `CODE`, `code`, "
            "`General`, `general`");
}

class TaskExtractorTest : public ::testing::Test {
 protected:
  // The template is written in the constructor's body, when both the folder and the variable
  // pointing at it exist, so it is in place before a test builds an extractor. The prompt is the
  // part inside the fence, with the transcript put in for its placeholder.
  TaskExtractorTest() : m_env("OPENCODE_PROMPTS_DIR", m_prompts.path().string()) {
    testing::write_file(m_prompts / "task-extractor-llm.md", "# t\n\n```text\nTASKS OF:{{transcript}}\n```\n");
  }

  // Builds an extractor whose model records the prompt, counts the call and answers with the given
  // reply, which may be a failure. The lambda refers to the fixture, and the extractor made here
  // must outlive the run. As a temporary in the tests' expressions it does, since it lasts to the
  // end of the full expression.
  TaskExtractor scripted(core::Result<std::string> reply) {
    return TaskExtractor([this, reply](std::string prompt) -> core::Task<core::Result<std::string>> {
      m_prompt = std::move(prompt);
      ++m_calls;
      co_return reply;
    });
  }

  // Must stay above m_env: members are initialised in the order of declaration, and m_env takes
  // its value from this folder's path.
  testing::TempDir m_prompts;
  testing::ScopedEnv m_env;
  std::string m_prompt;
  std::atomic<int> m_calls{0};
};

TEST_F(TaskExtractorTest, AnswersFailuresAndBlankTranscripts) {
  auto found = testing::run(scripted("[" + std::string(kItem) + "]").extract_tasks(" [Ana] send the deck\n"));
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(*found, std::vector<TodoItem>{deck_item()});
  // The transcript goes in untrimmed: "TASKS OF:" is followed by its own leading space, and the
  // closing line break is its own, not the one before the template's closing fence.
  EXPECT_EQ(m_prompt, "TASKS OF: [Ana] send the deck\n");

  auto unreadable = testing::run(scripted("I found none.").extract_tasks("x"));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().display(), "Parsing failed: JSON parse error: could not extract task array");

  auto down = testing::run(scripted(core::fail("agent server not reachable")).extract_tasks("x"));
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().display(), "Agent service error: agent server not reachable");

  // The calls above raised the counter. It has to start at zero here, because the scripted "[]"
  // would give an empty list as well, and only the count shows that the model was not asked.
  m_calls = 0;
  auto blank = testing::run(scripted("[]").extract_tasks(" \n \n"));
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
  EXPECT_EQ(m_calls.load(), 0);
}

TEST_F(TaskExtractorTest, WithoutItsDocumentThePromptIsTheTranscript) {
  // Without a complete fence the document cannot be loaded.
  testing::write_file(m_prompts / "task-extractor-llm.md", "# t\n\nno template\n");
  ::testing::internal::CaptureStderr();
  (void)testing::run(scripted("[]").extract_tasks("raw words"));
  // The whole captured text is compared, so the warning must appear once and nothing else may be
  // written to stderr during the extraction.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[prompt_templates] missing or invalid template: task-extractor-llm.md\n");
  EXPECT_EQ(m_prompt, "raw words");
}

TEST(TaskExtractOutputTest, WrittenReadAndTurnedIntoTodos) {
  const std::vector<TodoItem> items = {deck_item(), {"Fix the build", TodoItemTaskType::Code, {}, TodoItemPriority::Urgent, std::nullopt, std::nullopt}};
  const auto output = task_extract_output(items);
  // Compared as text, so the order of the keys counts too. The assignee "Ana" does not appear: the
  // output form has no place for it.
  EXPECT_EQ(task_extract_output_to_json(output).dump(),
            R"({"tasks":[{"id":"task-1","description":"Send the deck [v2]","taskType":"ppt","priority":"high",)"
            R"("targetFiles":["deck.pptx"]},{"id":"task-2","description":"Fix the build","taskType":"code",)"
            R"("priority":"urgent","targetFiles":[]}],"taskCount":2})");
  EXPECT_EQ(read_task_extract_output(task_extract_output_to_json(output)).value(), output);
  // The same record in its list form: first the tasks, then the count, and in each task the id,
  // description, type, priority and files.
  auto as_arrays = read_task_extract_output(core::Json::parse(R"([[["t","Write","Word","URGENT",[]]],1])"));
  ASSERT_TRUE(as_arrays) << as_arrays.error().message;
  const auto converted = extracted_tasks_to_todo_items(as_arrays->tasks);
  ASSERT_EQ(converted.size(), 1u);
  // An unknown type such as "Word" becomes General in this conversion, whereas read_todo_item
  // refuses it. The priority "URGENT" is still recognised in capitals.
  EXPECT_EQ(converted[0].task_type, TodoItemTaskType::General);
  EXPECT_EQ(converted[0].priority, TodoItemPriority::Urgent);
  // The three inputs fail for a missing count, for text instead of a record, and for a task list
  // with four values where five are needed.
  for (const char* bad : {R"({"tasks":[]})", R"("tasks")", R"({"tasks":[["t","d","x","y"]],"taskCount":1})"}) {
    EXPECT_FALSE(read_task_extract_output(core::Json::parse(bad))) << bad;
  }

  // To-dos get new distinct ids instead of task-1 and task-2. Urgent and High both end as High,
  // and an empty file list becomes nullopt.
  const auto todo_items = todo_items_to_ipc_todos(items);
  ASSERT_EQ(todo_items.size(), 2u);
  EXPECT_EQ(todo_items[0].priority, todos::TodoPriority::High);
  EXPECT_EQ(todo_items[0].task_type, todos::TaskType::Ppt);
  EXPECT_EQ(todo_items[0].target_files, std::vector<std::string>{"deck.pptx"});
  EXPECT_EQ(todo_items[1].priority, todos::TodoPriority::High);
  EXPECT_EQ(todo_items[1].target_files, std::nullopt);
  EXPECT_EQ(todo_items[1].status, todos::TodoStatus::Pending);
  EXPECT_EQ(todo_items[0].id.size(), 36u);
  EXPECT_NE(todo_items[0].id, todo_items[1].id);
}

}  // namespace
}  // namespace quorvil::workstream
