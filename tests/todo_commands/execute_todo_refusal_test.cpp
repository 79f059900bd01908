// `execute_todo` and `retry_todo` refused before any agent is asked: no open meeting, a run of
// the meeting still going, a to-do that is not listed, needs a file or names none, a bare
// target name that two attached files share, a target that cannot be staged. Each answer, the
// to-do's stored status and the "todo:status" events it sent.
#include <gtest/gtest.h>

#include <filesystem>

#include "sessions/run_gate.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"
#include "core/json_read.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;

class ExecuteTodoRefusalTest : public TodoCommandTest {
 protected:
  // A meeting "m" whose to-dos are each case's, with two attached files of one name.
  void seed_meeting() {
    auto needs = item("needs", "Fill the form");
    needs.attribution = todos::TodoAttribution::NeedsFile;
    auto unfiled = item("unfiled", "Tidy up", todos::TodoStatus::Failed);
    unfiled.error = "earlier";
    auto ambiguous = item("ambiguous", "Fix the notes");
    ambiguous.target_files = std::vector<std::string>{"notes.txt"};
    auto folder_target = item("folder", "Fix the folder");
    folder_target.target_files = std::vector<std::string>{(dir() / "a-folder").string()};
    auto done = item("done", "Ship it", todos::TodoStatus::Completed);
    done.target_files = folder_target.target_files;
    seed("m", {needs, unfiled, ambiguous, folder_target, done});
    fs::create_directories(dir() / "a-folder");
    auto record = storage::load_session_metadata(root(), "m").value();
    record.context_files = {(dir() / "a" / "notes.txt").string(), (dir() / "b" / "notes.txt").string()};
    ASSERT_TRUE(storage::save_session_metadata(root(), record));
  }
  Json envelope(const std::string& command, const std::string& id) { return call(command, {{"todoId", id}}); }
  // The to-do as data/todos.json holds it.
  std::optional<todos::IpcTodoItem> stored(const std::string& id) {
    for (const auto& todo : todos_file("m")) {
      if (todo["id"] == id) return core::read_json<todos::IpcTodoItem>(todo).value();
    }
    return std::nullopt;
  }
};

TEST_F(ExecuteTodoRefusalTest, EachRefusalAnswersItsTextAndLeavesItsStatus) {
  seed_meeting();
  EXPECT_EQ(envelope("execute_todo", "needs"), (Json{{"success", false}, {"error", "No active session"}}));
  EXPECT_TRUE(payloads("todo:status").empty());
  open("m");

  struct Case {
    std::string command;
    std::string id;
    std::string error;
    std::vector<std::string> statuses;  // of the "todo:status" events, in order
    std::optional<todos::TodoStatus> stored;
  };
  const std::string staging = "Cannot safely stage task files: ";
  const Case cases[] = {
      {"execute_todo", "x", "Todo not found: x", {}, std::nullopt},
      {"execute_todo", "needs", "Todo needs a file to be attached before it can run", {"executing", "pending"},
       todos::TodoStatus::Pending},
      {"retry_todo", "unfiled", "Todo is not filed to a document yet \u2014 drop it on a file group first",
       {"executing", "pending"}, todos::TodoStatus::Pending},
      {"execute_todo", "ambiguous", "Ambiguous file target 'notes.txt': use its full attached path",
       {"executing", "failed"}, todos::TodoStatus::Executing},
      {"execute_todo", "folder", staging, {"executing", "failed"}, todos::TodoStatus::Failed},
      // A completed to-do is run again; here its target cannot be staged.
      {"retry_todo", "done", staging, {"executing", "failed"}, todos::TodoStatus::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.id);
    clear_events();
    const Json answer = envelope(c.command, c.id);
    EXPECT_FALSE(answer["success"].get<bool>());
    const std::string error = answer.value("error", "");
    EXPECT_TRUE(error == c.error || (c.error == staging && error.starts_with(staging) && error.size() > staging.size()))
        << error;
    std::vector<std::string> statuses;
    for (const auto& payload : payloads("todo:status")) {
      EXPECT_EQ(payload["todoId"], c.id);
      EXPECT_EQ(payload["sessionId"], "m");
      statuses.push_back(payload["status"]);
      if (payload["status"] == "failed") {
        EXPECT_EQ(payload["error"], error);
      }
    }
    EXPECT_EQ(statuses, c.statuses);
    auto todo = stored(c.id);
    ASSERT_EQ(todo.has_value(), c.stored.has_value());
    if (!todo) continue;
    EXPECT_EQ(todo->status, *c.stored);
    if (*c.stored == todos::TodoStatus::Pending) {
      EXPECT_FALSE(todo->error);
    }
    if (*c.stored == todos::TodoStatus::Failed) {
      EXPECT_EQ(todo->error, error);
    }
  }
  // Nothing of the user's was copied for a refused staging.
  EXPECT_FALSE(fs::exists(folder("m") / "backup" / "a-folder"));
  EXPECT_FALSE(fs::exists(folder("m") / "output" / "a-folder"));
}

TEST_F(ExecuteTodoRefusalTest, AMeetingWithARunGoingRefusesAtOnceAndChangesNothing) {
  seed_meeting();
  open("m");
  auto read_guard = testing::run(storage::acquire_account_switch_read_guard());
  auto gate = sessions::check_session_run_idle("m", std::move(read_guard));
  ASSERT_TRUE(gate);
  for (const char* command : {"execute_todo", "retry_todo"}) {
    EXPECT_EQ(envelope(command, "needs"),
              (Json{{"success", false},
                    {"error", "Task execution for this meeting is still running or stopping. Please wait before retrying."}}));
  }
  EXPECT_TRUE(payloads("todo:status").empty());
  EXPECT_EQ(stored("needs")->status, todos::TodoStatus::Pending);
}

}  // namespace
}  // namespace quorvil::todo_commands
