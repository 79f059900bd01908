// Agent runs against the agent server the program starts, the fake model scripting the turns:
// two to-dos on report.txt go to the agent in one turn and one on notes.txt alone; a cancel
// while the model holds the turn puts the run's to-dos back to pending; and the runs that end
// without the agent (nothing queued, an unknown to-do, nothing runnable, a second start).
#include "chat/chat_history.h"
#include "sessions/agent_runs.h"
#include "support/wait.h"
#include "todo_commands/execute_todo_server_fixture.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using todos::TodoStatus;

constexpr std::string_view kReportBatch = "1. [todo_id: t1] Fix the report's first line\n2. [todo_id: t2] Fix the report's "
                                          "second line";

class AgentRunServerTest : public execute_server::ExecuteTodoServerTest {
 protected:
  void SetUp() override {
    ExecuteTodoServerTest::SetUp();
    harness.states().manage(std::make_shared<sessions::RunCancellationState>());
    testing::write_file(report(), std::string(execute_server::kOriginal));
    const auto sessions = storage::resolve_sessions_root();
    auto record = storage::load_session_metadata(sessions, "m").value();
    record.context_files.push_back(report().string());
    ASSERT_TRUE(storage::save_session_metadata(sessions, record));
  }
  std::vector<todos::IpcTodoItem> meeting_todos() const override {
    std::vector<todos::IpcTodoItem> list;
    const std::array<std::array<const char*, 3>, 3> rows{{{"t1", "Fix the report's first line", "report.txt"},
                                                          {"t2", "Fix the report's second line", "report.txt"},
                                                          {"t3", "Tidy the notes", "notes.txt"}}};
    for (const auto& [id, text, file] : rows) {
      auto todo = todos::new_todo_item(id, text);
      todo.task_type = todos::TaskType::Doc;
      todo.target_files = std::vector<std::string>{file};
      list.push_back(std::move(todo));
    }
    return list;
  }
  fs::path report() const { return root / "user" / "report.txt"; }

  Json start(const Json& params) {
    auto answer = harness.call("start_agent_run", {{"params", params}});
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer && answer->ok ? answer->value : Json();
  }
  // The states "run:status" reported for the run, once it reported `last`.
  std::vector<std::string> run_states(const std::string& run_id, std::string_view last) {
    std::vector<std::string> states;
    EXPECT_TRUE(testing::wait_until(
        [&] {
          states.clear();
          for (const auto& payload : payloads("run:status")) {
            if (payload["runId"] == run_id) states.push_back(payload["state"].get<std::string>());
          }
          return !states.empty() && states.back() == last;
        },
        execute_server::kExecutionLimit))
        << fmt::format("{}", fmt::join(states, ","));
    return states;
  }
  Json final_status(const std::string& run_id) {
    Json last;
    for (const auto& payload : payloads("run:status")) {
      if (payload["runId"] == run_id) last = payload;
    }
    return last;
  }
  TodoStatus stored_status(std::string_view id) {
    const auto list = todos::read_session_todos(storage::resolve_sessions_root(), "m").value();
    for (const auto& todo : list) {
      if (todo.id == id) return todo.status;
    }
    ADD_FAILURE() << "no stored to-do " << id;
    return TodoStatus::Skipped;
  }
  std::vector<chat::ChatMessage> chat() {
    return chat::load_chat_messages(storage::resolve_sessions_root(), "m").value_or(std::vector<chat::ChatMessage>{});
  }
  // Whether the model was asked a prompt holding `needle` and not `unless`.
  bool model_asked(std::string_view needle, std::string_view unless = "\x01") {
    for (const auto& prompt : last_user_messages()) {
      if (prompt.find(needle) != std::string::npos && prompt.find(unless) == std::string::npos) return true;
    }
    return false;
  }
};

std::string marker_block(const std::string& id, const std::string& summary) {
  return fmt::format("```todo_progress\n{{\"id\": \"{}\", \"status\": \"completed\", \"summary\": \"{}\"}}\n```", id, summary);
}

TEST_F(AgentRunServerTest, RunsTheSharedFileInOneTurnAndTheOtherAlone) {
  const fs::path report_copy = meeting() / "output" / "report.txt";
  testing::script_replies(
      peer, Json::array({{{"contains", std::string(kReportBatch)},
                          {"tools", Json::array({patch_call(report_copy, "-line two\n+line two, fixed")})},
                          {"text", "Working.\n" + marker_block("t1", "First line fixed.") + "\nBoth done."}},
                         {{"contains", "Tidy the notes"},
                          {"tools", Json::array({patch_call(working_copy(), "-line two\n+line two, tidied")})},
                          {"text", "Tidied."}}}));
  const Json answer = start({{"sessionId", "m"}, {"todoIds", {"t1", "t2", "t3"}}});
  ASSERT_EQ(answer["todoCount"], 3);
  const std::string run_id = answer["runId"];
  EXPECT_EQ(run_states(run_id, "done"), (std::vector<std::string>{"queued", "running", "done"}));
  EXPECT_EQ(final_status(run_id)["succeeded"], 3);
  EXPECT_EQ(final_status(run_id)["failed"], 0);
  for (const char* id : {"t1", "t2", "t3"}) EXPECT_EQ(stored_status(id), TodoStatus::Completed) << id;

  // t1's marker is announced once, as it streamed.
  std::size_t t1_completed = 0;
  for (const auto& payload : payloads("todo:status")) {
    if (payload["todoId"] == "t1" && payload["status"] == "completed") ++t1_completed;
  }
  EXPECT_EQ(t1_completed, 1u);
  const Json records = Json::parse(text_of(meeting() / "data" / "edited_files.json"));
  std::vector<std::string> record_todos;
  for (const auto& record : records) record_todos.push_back(record["todoId"]);
  EXPECT_EQ(record_todos, (std::vector<std::string>{"t1,t2", "t3"}));
  const auto messages = chat();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().role, "assistant");
  EXPECT_EQ(messages.back().content, R"([[run_finished]]{"failed":0,"succeeded":3})");
  EXPECT_EQ(text_of(report()), execute_server::kOriginal);
}

TEST_F(AgentRunServerTest, CancelDuringTheTurnPutsTheRunsTodosBackToPending) {
  testing::script_replies(peer, Json::array({{{"contains", std::string(kReportBatch)}, {"hold", "turn"}, {"text", "Late."}},
                                             {{"contains", "Tidy the notes"}, {"text", "Tidied."}}}));
  const Json answer = start({{"sessionId", "m"}});
  ASSERT_EQ(answer["todoCount"], 3);
  const std::string run_id = answer["runId"];
  ASSERT_TRUE(testing::wait_until([&] { return model_asked(kReportBatch); }, execute_server::kExecutionLimit));
  auto cancelled = harness.call("cancel_run", {{"runId", run_id}});
  ASSERT_TRUE(cancelled && cancelled->ok);
  EXPECT_TRUE(cancelled->value.is_null());

  EXPECT_EQ(run_states(run_id, "cancelled"), (std::vector<std::string>{"queued", "running", "cancelled"}));
  EXPECT_TRUE(final_status(run_id).contains("succeeded"));
  for (const char* id : {"t1", "t2", "t3"}) EXPECT_EQ(stored_status(id), TodoStatus::Pending) << id;
  std::vector<std::string> pending;
  for (const auto& payload : payloads("todo:status")) {
    if (payload["status"] == "pending") pending.push_back(payload["todoId"]);
  }
  EXPECT_EQ(pending, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_FALSE(model_asked("Tidy the notes", kReportBatch)) << "the later batch started";
  for (const auto& message : chat()) EXPECT_EQ(message.content.find("[[run_finished]]"), std::string::npos);

  // The run has left the registry: a second cancel finds nothing and still answers null.
  auto again = harness.call("cancel_run", {{"runId", run_id}});
  ASSERT_TRUE(again && again->ok);
  EXPECT_TRUE(again->value.is_null());
  testing::release_held_answers(peer, "turn");
}

}  // namespace
}  // namespace quorvil::todo_commands
