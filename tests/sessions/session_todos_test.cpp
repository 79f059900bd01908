// The session manager's changes of one stored to-do (its status, or the fields the user
// edits) and the inputs an agent run reads.
#include <gtest/gtest.h>

#include "sessions/session_manager.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "todo_commands/todo_run_inputs.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

using testing::run;
using todos::TodoStatus;

// Works on one stored meeting with two to-dos: a failed one with an old error, and one that
// creates a new file. The manager never makes "m1" its current meeting, so the tests look at what
// reaches the files.
class SessionTodoStatusTest : public MeetingStoreTest {
 protected:
  void SetUp() override {
    make_meeting("m1", storage::SessionState::Ready);
    auto failed = todos::new_todo_item("f", "Failed one");
    failed.status = TodoStatus::Failed;
    failed.error = "old error";
    auto made = todos::new_todo_item("n", "New file");
    made.creates_new_file = true;
    // The order matters: stored(0) is the failed item "f" and stored(1) the new-file item "n".
    ASSERT_TRUE(todos::save_todos(root(), "m1", {failed, made}));
  }
  // Reads the list from disk on each call, so a check sees what was saved and not what the manager
  // returned.
  todos::IpcTodoItem stored(std::size_t at) { return (*todos::read_session_todos(root(), "m1"))[at]; }

  std::shared_ptr<SessionManager> manager = std::make_shared<SessionManager>(root());
};

TEST_F(SessionTodoStatusTest, StatusChangesReplaceTheErrorAndStampCompletion) {
  // Passing no error removes "old error"; the error always belongs to the latest status.
  ASSERT_TRUE(run(manager->set_todo_status("m1", "f", TodoStatus::Pending, std::nullopt)));
  EXPECT_EQ(stored(0).status, TodoStatus::Pending);
  EXPECT_EQ(stored(0).error, std::nullopt);

  ASSERT_TRUE(run(manager->set_todo_status("m1", "f", TodoStatus::Completed, std::nullopt)));
  const auto first = stored(0).completed_at;
  ASSERT_TRUE(first);
  std::string second;
  // Two completions close together can get the same time text, so completing is repeated until the
  // stamp differs. This shows that completing an already completed item stamps it anew.
  ASSERT_TRUE(testing::wait_until([&] {
    EXPECT_TRUE(run(manager->set_todo_status("m1", "f", TodoStatus::Completed, std::nullopt)));
    second = stored(0).completed_at.value_or("");
    return second != *first;
  }));
  // Failing the item later sets the error but keeps the last completion time; reset_todo_outcome
  // is the call that clears it.
  ASSERT_TRUE(run(manager->set_todo_status("m1", "f", TodoStatus::Failed, "boom")));
  EXPECT_EQ(stored(0).completed_at, second);
  EXPECT_EQ(stored(0).error, "boom");

  const auto missing = run(manager->set_todo_status("m1", "zz", TodoStatus::Skipped, std::nullopt));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Todo not found: zz");
  // Not the active meeting: only the files change.
  EXPECT_TRUE(run(manager->current_todo_list_snapshot()).empty());
}

TEST_F(SessionTodoStatusTest, FieldChangesKeepANewFileToDoWithoutTargets) {
  todos::TodoFieldChanges changes;
  // The item creates a new file, so the targets are dropped without an error while the response in
  // the same change is still stored.
  changes.target_files = std::vector<std::string>{"a.docx"};
  changes.response = "done";
  auto changed = run(manager->update_todo_fields("m1", "n", changes));
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(changed->target_files, std::nullopt);
  EXPECT_EQ(stored(1).response, "done");
  // The session id becomes part of a path, so one with "../" is refused as a storage error.
  EXPECT_EQ(run(manager->update_todo_fields("../x", "n", changes)).error().message(),
            "Storage error: Invalid path: Invalid session ID");
}

TEST_F(SessionTodoStatusTest, AResetOutcomeKeepsNoResponseNorCompletion) {
  todos::TodoFieldChanges changes;
  changes.response = "claimed done";
  ASSERT_TRUE(run(manager->update_todo_fields("m1", "n", changes)));
  ASSERT_TRUE(run(manager->set_todo_status("m1", "n", TodoStatus::Completed, std::nullopt)));
  // Unlike set_todo_status, this removes the response and the completion time along with setting
  // the status and error, so no claim of success outlives the failure.
  auto reset = run(manager->reset_todo_outcome("m1", "n", TodoStatus::Failed, "report.txt was not modified"));
  ASSERT_TRUE(reset) << reset.error().message();
  // The returned item and the stored one are held to the same values.
  for (const auto& todo : {*reset, stored(1)}) {
    EXPECT_EQ(todo.status, TodoStatus::Failed);
    EXPECT_EQ(todo.error, "report.txt was not modified");
    EXPECT_EQ(todo.response, std::nullopt);
    EXPECT_EQ(todo.completed_at, std::nullopt);
  }
  EXPECT_EQ(run(manager->reset_todo_outcome("m1", "zz", TodoStatus::Pending, std::nullopt)).error().message(),
            "Todo not found: zz");
}

TEST_F(SessionTodoStatusTest, RunInputsAreTheToDosContextFilesAndSummary) {
  auto inputs = todo_commands::load_todo_execution_inputs(root(), "m1");
  ASSERT_TRUE(inputs) << inputs.error().message;
  EXPECT_EQ(inputs->todos.size(), 2u);
  EXPECT_TRUE(inputs->context_files.empty());
  // A meeting without a summary file has no summary, which is not an error; once summary.md exists
  // its text is passed on as it stands.
  EXPECT_EQ(inputs->summary, std::nullopt);
  write(folder("m1") / "summary.md", "## Notes");
  EXPECT_EQ(todo_commands::load_todo_execution_inputs(root(), "m1")->summary, "## Notes");

  // Valid JSON, but the item lacks its fields, so the list is refused and not read as an empty
  // to-do.
  write(data("m1") / "todos.json", "[{}]");
  EXPECT_TRUE(todo_commands::load_session_todo_list(root(), "m1").error().message.starts_with("Storage error: JSON error: "));
  // The broken list goes first, so that its parse error cannot be what the next call reports once
  // session.json is missing.
  std::filesystem::remove(data("m1") / "todos.json");
  std::filesystem::remove(folder("m1") / "session.json");
  EXPECT_TRUE(todo_commands::load_todo_execution_inputs(root(), "m1").error().message.starts_with("Storage error: "));
}

}  // namespace
}  // namespace quorvil::sessions
