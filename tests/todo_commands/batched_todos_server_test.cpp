// Several to-dos on notes.txt in one agent turn against the agent server the program starts,
// the fake model scripting the turn: the markers the agent writes settle their to-dos, a turn
// that leaves the file byte for byte unchanged gets one corrective turn, and a file still
// unchanged after it fails every to-do of the batch.
#include "model_jobs/model_job_scope.h"
#include "support/run_task.h"
#include "todo_commands/batched_todo_execution.h"
#include "todo_commands/execute_todo_server_fixture.h"
#include "todo_commands/todo_batch_texts.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using todos::TodoStatus;

std::string progress_block(const std::string& id, const std::string& fields) {
  return fmt::format("```todo_progress\n{{\"id\": \"{}\"{}}}\n```", id, fields);
}

// One scripted scenario together with what it must leave behind. A set expected_error switches the
// test to its failure checks, and outcome needs both entries because the test indexes it once for
// t1 and once for t2.
struct BatchRow {
  std::string name;
  std::string first_change;  // the batched turn's edit of the working copy; empty: none
  std::string first_text;
  bool repair = false;        // a corrective turn is expected
  std::string repair_change;  // its edit; empty: none
  std::optional<std::string> expected_error;
  std::string repair_list;  // what the corrective prompt lists
  std::vector<std::pair<TodoStatus, std::optional<std::string>>> outcome;  // t1, t2: status, response
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing row is reported by its
// name instead of a dump of its bytes.
void PrintTo(const BatchRow& row, std::ostream* out) { *out << row.name; }

class BatchedTodosServerTest : public execute_server::ExecuteTodoServerTest,
                               public ::testing::WithParamInterface<BatchRow> {
 protected:
  // An empty change gives an empty tool list, so the scripted turn answers with text alone and
  // touches no file. Otherwise the turn makes one patch call, aimed at the working copy and not at
  // the original.
  static Json edit(const std::string& change) {
    return change.empty() ? Json::array() : Json::array({patch_call(working_copy(), change)});
  }
  std::vector<todos::IpcTodoItem> meeting_todos() const override {
    std::vector<todos::IpcTodoItem> list;
    for (auto [id, text] : {std::pair{"t1", "Fix the first line"}, std::pair{"t2", "Fix the second line"}}) {
      auto todo = todos::new_todo_item(id, text);
      todo.task_type = todos::TaskType::Doc;
      todo.target_files = std::vector<std::string>{"notes.txt"};
      list.push_back(std::move(todo));
    }
    // This third to-do is stored beside the other two but never requested, which lets the test
    // show that a batch leaves its neighbours alone.
    list.push_back(todos::new_todo_item("other", "Call Ana"));
    return list;
  }

  core::Status execute_batch() {
    BatchExecutionRequest request{{"t1", "t2"}, original().string(), "m", "run-1", std::nullopt, nullptr};
    return testing::run(model_jobs::run_in_model_job_scope(std::nullopt, execute_batched_todos(*manager, harness.app(),
                                                                                              std::move(request))),
                        execute_server::kExecutionLimit);
  }
  // Each call reads the list from storage again, so the checks see what was persisted and not what
  // the batch returned. An unknown id records a failure and yields a default item, letting the
  // caller's remaining comparisons run.
  todos::IpcTodoItem stored(std::string_view id) {
    // Held here: a range-for over the read's value() would walk a destroyed temporary.
    const auto list = todos::read_session_todos(storage::resolve_sessions_root(), "m").value();
    for (const auto& todo : list) {
      if (todo.id == id) return todo;
    }
    ADD_FAILURE() << "no stored to-do " << id;
    return {};
  }
  // Matches keep the order of the messages, so front() is the first prompt that holds the needle.
  std::vector<std::string> prompts_containing(std::string_view needle) {
    std::vector<std::string> found;
    for (auto& prompt : last_user_messages()) {
      if (prompt.find(needle) != std::string::npos) found.push_back(std::move(prompt));
    }
    return found;
  }
};

// Used both to pick the scripted corrective reply and to find the corrective prompt afterwards, so
// it has to match the wording of that prompt exactly.
constexpr std::string_view kRepairHeading = "The target file was never modified";

TEST_P(BatchedTodosServerTest, TheFileDecidesTheBatch) {
  const BatchRow& row = GetParam();
  Json replies = Json::array();
  if (row.repair) {
    replies.push_back({{"contains", std::string(kRepairHeading)}, {"tools", edit(row.repair_change)}, {"text", "Written back."}});
  }
  replies.push_back({{"contains", "Your Tasks"}, {"tools", edit(row.first_change)}, {"text", row.first_text}});
  testing::script_replies(peer, replies);

  const auto result = execute_batch();
  if (row.expected_error) {
    // This has to be an ASSERT: the next line reads error(), which is only meaningful when the
    // batch failed.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, *row.expected_error);
  } else {
    // The streamed message is evaluated only when the expectation fails, so error() is not touched
    // on a successful result.
    EXPECT_TRUE(result) << result.error().message;
  }

  const auto batch_prompts = prompts_containing("Your Tasks");
  ASSERT_FALSE(batch_prompts.empty());
  // A single search string pins the numbering, the ids, the order and the lone line break between
  // the two tasks.
  EXPECT_NE(batch_prompts.front().find("1. [todo_id: t1] Fix the first line\n2. [todo_id: t2] Fix the second line"),
            std::string::npos)
      << batch_prompts.front();
  const auto repairs = prompts_containing(kRepairHeading);
  // Comparing both ways means a row without a repair also fails if a corrective prompt was sent
  // anyway.
  ASSERT_EQ(!repairs.empty(), row.repair);
  if (row.repair) {
    EXPECT_NE(repairs.front().find(row.repair_list), std::string::npos) << repairs.front();
  }

  const std::vector<std::string> ids{"t1", "t2"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto todo = stored(ids[i]);
    EXPECT_EQ(todo.status, row.outcome[i].first) << ids[i];
    EXPECT_EQ(todo.response, row.outcome[i].second) << ids[i];
    // The batch error is expected on both to-dos, even on t1 whose own marker had claimed
    // completion, and neither may carry a completion time.
    if (row.expected_error) {
      EXPECT_EQ(todo.error, row.expected_error) << ids[i];
      EXPECT_EQ(todo.completed_at, std::nullopt) << ids[i];
    }
  }
  // In the first row the agent also writes a completed marker for this id, and it must have no
  // effect.
  EXPECT_EQ(stored("other").status, TodoStatus::Pending);
  // One streamed or late "todo:status" per marker, never one for a to-do outside the batch.
  for (const auto& payload : payloads("todo:status")) EXPECT_NE(payload["todoId"], "other");

  // A failed batch records no edit at all, so there is no file for the parsing below to read.
  if (row.expected_error) {
    EXPECT_FALSE(fs::exists(meeting() / "data" / "edited_files.json"));
    return;
  }
  const Json records = Json::parse(text_of(meeting() / "data" / "edited_files.json"));
  // The whole batch shares one edit record, with its ids joined by a comma, and the record points
  // at the working copy while the original keeps its text.
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0]["todoId"], "t1,t2");
  EXPECT_EQ(records[0]["path"], working_copy().string());
  EXPECT_EQ(text_of(original()), execute_server::kOriginal);
}

std::vector<BatchRow> batch_rows() {
  const std::string t1_done = progress_block("t1", R"(, "status": "completed", "summary": "First line fixed.")");
  // This marker carries a summary but no status, and the second row still expects t2 to end
  // completed with that summary.
  const std::string t2_done = progress_block("t2", R"(, "summary": "Second line fixed.")");
  const std::string stray = progress_block("other", R"(, "status": "completed")");
  const std::string unchanged = "notes.txt was not modified \u2014 the edit did not reach the file.";
  // In the first row t2 has no marker, yet it completes without a response because the file
  // changed. In the last row only t2 is listed for repair, since t1 had reported, and t1's summary
  // is not kept as a response once the batch fails.
  return {
      {"ResolvedByMarkers", "-line two\n+line two, fixed", "Working.\n" + t1_done + "\n" + stray + "\nAll done.", false, "",
       std::nullopt, "",
       {{TodoStatus::Completed, "First line fixed."}, {TodoStatus::Completed, std::nullopt}}},
      {"RepairTurnWritesBack", "", t1_done + "\n" + t2_done, true, "-line two\n+line two, written back", std::nullopt, std::string(kEveryTaskReported),
       {{TodoStatus::Completed, "First line fixed."}, {TodoStatus::Completed, "Second line fixed."}}},
      {"StillUnchangedAfterRepair", "", t1_done, true, "", unchanged,
       "1. [todo_id: t2] Fix the second line",
       {{TodoStatus::Failed, std::nullopt}, {TodoStatus::Failed, std::nullopt}}},
  };
}

// Row names become part of the test names, so they must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Rows, BatchedTodosServerTest, ::testing::ValuesIn(batch_rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvil::todo_commands
