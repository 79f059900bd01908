// Agent runs against the agent server the program starts, the fake model scripting the turns:
// two to-dos on report.txt go to the agent in one turn and one on notes.txt alone; a cancel
// while the model holds the turn puts the run's to-dos back to pending; and the runs that end
// without the agent (nothing queued, an unknown to-do, nothing runnable, a second start).
#include "chat/chat_history.h"
#include "chat_commands/send_message_command.h"
#include "host/chat_cancel_state.h"
#include "sessions/agent_runs.h"
#include "sessions/run_gate.h"
#include "storage/account_switch_lock.h"
#include "todo_commands/agent_run_commands.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "todo_commands/execute_todo_server_fixture.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using todos::TodoStatus;

// The two to-dos as the prompt of their shared turn lists them. Matching both lines together
// proves that one prompt carried both; a prompt for t1 alone would not match.
constexpr std::string_view kReportBatch = "1. [todo_id: t1] Fix the report's first line\n2. [todo_id: t2] Fix the report's "
                                          "second line";

// Doubled braces are fmt's escape for a single one. The id and summary go into the JSON as they
// are, so they must hold no quotes or backslashes.
std::string marker_block(const std::string& id, const std::string& summary) {
  return fmt::format("```todo_progress\n{{\"id\": \"{}\", \"status\": \"completed\", \"summary\": \"{}\"}}\n```", id, summary);
}

class AgentRunServerTest : public execute_server::ExecuteTodoServerTest {
 protected:
  void SetUp() override {
    // The base comes first: it sets up the harness and the meeting "m" that the lines below
    // extend.
    ExecuteTodoServerTest::SetUp();
    harness.states().manage(std::make_shared<sessions::RunCancellationState>());
    testing::write_file(report(), std::string(execute_server::kOriginal));
    const auto sessions = storage::resolve_sessions_root();
    // The saved record is loaded and added to, not replaced, so files attached earlier stay
    // attached.
    auto record = storage::load_session_metadata(sessions, "m").value();
    record.context_files.push_back(report().string());
    ASSERT_TRUE(storage::save_session_metadata(sessions, record));
  }
  // The target files decide the batches: t1 and t2 name report.txt and share a turn, t3 has its
  // own. The names are bare and are matched to the attached paths, which the ambiguous row further
  // down relies on.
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

  // A refused start adds a test failure and gives a null value, so a caller that goes on should
  // check for an object first.
  Json start(const Json& params) {
    auto answer = harness.call("start_agent_run", {{"params", params}});
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer && answer->ok ? answer->value : Json();
  }
  // The states "run:status" reported for the run, once it reported `last`.
  std::vector<std::string> run_states(const std::string& run_id, std::string_view last) {
    std::vector<std::string> states;
    // Waits for the last state but returns the whole sequence, so callers can compare every step.
    // On a timeout the states seen so far are printed and still returned.
    EXPECT_TRUE(testing::wait_until(
        [&] {
          // Each poll reads all payloads again from the start; without the clear, the states of
          // earlier polls would be repeated.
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
  // The latest status wins, and a run that reported nothing gives null.
  Json final_status(const std::string& run_id) {
    Json last;
    for (const auto& payload : payloads("run:status")) {
      if (payload["runId"] == run_id) last = payload;
    }
    return last;
  }
  // Reads the meeting's stored list and not the events, so it shows what a later opening would
  // find.
  TodoStatus stored_status(std::string_view id) {
    const auto list = todos::read_session_todos(storage::resolve_sessions_root(), "m").value();
    for (const auto& todo : list) {
      if (todo.id == id) return todo.status;
    }
    ADD_FAILURE() << "no stored to-do " << id;
    // No test here expects Skipped from this method, so a missing to-do also fails the caller's
    // comparison.
    return TodoStatus::Skipped;
  }
  std::vector<chat::ChatMessage> chat() {
    // A failed read gives an empty list, so a test that looks at the last message first asserts
    // that there is one.
    return chat::load_chat_messages(storage::resolve_sessions_root(), "m").value_or(std::vector<chat::ChatMessage>{});
  }
  // The report's batch edits its working copy and marks t1; the notes' turn edits the notes.
  // With `hold` the model keeps the report's answer until it is released.
  Json both_turns(std::optional<std::string> hold = std::nullopt) const {
    const fs::path report_copy = meeting() / "output" / "report.txt";
    // The answer marks only t1. t2 has no marker of its own and has to be settled when the turn
    // ends.
    Json report = {{"contains", std::string(kReportBatch)},
                   {"tools", Json::array({patch_call(report_copy, "-line two\n+line two, fixed")})},
                   {"text", "Working.\n" + marker_block("t1", "First line fixed.") + "\nBoth done."}};
    // The value is a label: release_held_answers with the same label lets the answer go.
    if (hold) report["hold"] = *hold;
    return Json::array({report,
                        {{"contains", "Tidy the notes"},
                         {"tools", Json::array({patch_call(working_copy(), "-line two\n+line two, tidied")})},
                         {"text", "Tidied."}}});
  }
  // Whether the model was asked a prompt holding `needle` and not `unless`.
  bool model_asked(std::string_view needle, std::string_view unless = "\x01") {
    // The default for `unless` is a control character that prompts do not contain. An empty string
    // would not do, since find matches it in every prompt and nothing would ever count.
    for (const auto& prompt : last_user_messages()) {
      if (prompt.find(needle) != std::string::npos && prompt.find(unless) == std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(AgentRunServerTest, RunsTheSharedFileInOneTurnAndTheOtherAlone) {
  // No answer is held here, so both turns run straight through.
  testing::script_replies(peer, both_turns());
  const Json answer = start({{"sessionId", "m"}, {"todoIds", {"t1", "t2", "t3"}}});
  ASSERT_EQ(answer["todoCount"], 3);
  const std::string run_id = answer["runId"];
  // The whole sequence is compared, so a repeated or extra state fails as well.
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
  // There is one record per batch, not per to-do: the shared turn is stored once under the joined
  // ids "t1,t2".
  EXPECT_EQ(record_todos, (std::vector<std::string>{"t1,t2", "t3"}));
  const auto messages = chat();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().role, "assistant");
  // The content is compared as text, with the keys in alphabetical order as the JSON library
  // writes them.
  EXPECT_EQ(messages.back().content, R"([[run_finished]]{"failed":0,"succeeded":3})");
  // The agent edits the copy in the meeting's output folder, so the user's own file must still
  // hold its first text.
  EXPECT_EQ(text_of(report()), execute_server::kOriginal);
}

TEST_F(AgentRunServerTest, CancelDuringTheTurnPutsTheRunsTodosBackToPending) {
  // Holding the answer keeps the first turn open, so the cancel is sure to arrive in the middle of
  // it.
  testing::script_replies(peer, Json::array({{{"contains", std::string(kReportBatch)}, {"hold", "turn"}, {"text", "Late."}},
                                             {{"contains", "Tidy the notes"}, {"text", "Tidied."}}}));
  const Json answer = start({{"sessionId", "m"}});
  ASSERT_EQ(answer["todoCount"], 3);
  const std::string run_id = answer["runId"];
  // Without this wait the cancel could come before the turn had begun, and the events checked
  // below would differ.
  ASSERT_TRUE(testing::wait_until([&] { return model_asked(kReportBatch); }, execute_server::kExecutionLimit));
  auto cancelled = harness.call("cancel_run", {{"runId", run_id}});
  ASSERT_TRUE(cancelled && cancelled->ok);
  EXPECT_TRUE(cancelled->value.is_null());

  EXPECT_EQ(run_states(run_id, "cancelled"), (std::vector<std::string>{"queued", "running", "cancelled"}));
  // A cancelled run reports its counts too.
  EXPECT_TRUE(final_status(run_id).contains("succeeded"));
  for (const char* id : {"t1", "t2", "t3"}) EXPECT_EQ(stored_status(id), TodoStatus::Pending) << id;
  std::vector<std::string> pending;
  for (const auto& payload : payloads("todo:status")) {
    if (payload["status"] == "pending") pending.push_back(payload["todoId"]);
  }
  // Only the to-dos of the started batch are announced as pending again. t3 never left that state,
  // so it is stored as pending without an event.
  EXPECT_EQ(pending, (std::vector<std::string>{"t1", "t2"}));
  // The second argument leaves out a prompt that also holds the report's batch, so only a turn of
  // the notes' own counts.
  EXPECT_FALSE(model_asked("Tidy the notes", kReportBatch)) << "the later batch started";
  // A cancelled run writes no finishing message to the chat.
  for (const auto& message : chat()) EXPECT_EQ(message.content.find("[[run_finished]]"), std::string::npos);

  // The run has left the registry: a second cancel finds nothing and still answers null.
  auto again = harness.call("cancel_run", {{"runId", run_id}});
  ASSERT_TRUE(again && again->ok);
  EXPECT_TRUE(again->value.is_null());
  // Released only now, so everything above happened while the model still kept its answer back.
  testing::release_held_answers(peer, "turn");
}

TEST_F(AgentRunServerTest, TheChatsApprovalStartsTheRun) {
  // Only this test goes through send_message, so the state for cancelling a chat turn is added
  // here and not in SetUp.
  harness.states().manage(std::make_shared<host::ChatCancelState>());
  // The scripted answer calls no tool and carries no marker, so the run is expected to end in
  // "error".
  testing::script_replies(peer, Json::array({{{"contains", "Fix the report's first line"}, {"text", "Nothing changed."}}}));
  auto sent = harness.call("send_message", {{"params", {{"message", "approve and execute"}, {"sessionId", "m"}}}}, {},
                           execute_server::kExecutionLimit);
  ASSERT_TRUE(sent && sent->ok) << (sent ? sent->error_text() : sent.error().message);
  const auto statuses = payloads("run:status");
  ASSERT_FALSE(statuses.empty());
  const std::string run_id = statuses.front()["runId"];
  EXPECT_EQ(statuses.front()["state"], "queued");
  // Calling value() on a null JSON throws, so this poll relies on the check above that the run has
  // already reported a status.
  ASSERT_TRUE(testing::wait_until([&] { return final_status(run_id).value("state", "") == "error"; },
                                  execute_server::kExecutionLimit));
  std::vector<std::string> contents;
  for (const auto& message : chat()) contents.push_back(message.content);
  // Guards the index arithmetic below. Counting from the end leaves room for older messages: the
  // user's words, the start notice and the finish notice must be the last three.
  ASSERT_GE(contents.size(), 3u);
  EXPECT_EQ(contents[contents.size() - 3], "approve and execute");
  EXPECT_EQ(contents[contents.size() - 2], "[[run_started]]");
  EXPECT_TRUE(contents.back().starts_with("[[run_finished]]")) << contents.back();
}

// Takes the write side, sets the flag and gives the guard back as it ends. The flag is shared and
// held by the coroutine, so it stays valid even if the switch goes through after the test has
// returned.
core::Task<void> queue_account_switch(std::shared_ptr<std::atomic<bool>> switched) {
  auto write = co_await storage::acquire_account_switch_write_guard();
  switched->store(true);
}

// The chat turn holds the read side and a switch queues behind it: the approval's run starts
// under the turn's hold instead of waiting behind the switch, and the switch follows the turn.
TEST_F(AgentRunServerTest, TheChatsApprovalStartsUnderTheTurnsHoldWhileASwitchWaits) {
  auto list = meeting_todos();
  // With every to-do completed the run has nothing to do, so it ends without a model and only the
  // locking is tested.
  for (auto& todo : list) todo.status = TodoStatus::Completed;
  testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty(list).value());
  auto turn_hold = std::make_shared<const storage::AccountSwitchReadGuard>(
      testing::run(storage::acquire_account_switch_read_guard()));
  auto switched = std::make_shared<std::atomic<bool>>(false);
  core::Runtime::global().spawn(queue_account_switch(switched));
  // The switch must already be queued before the approval. Otherwise the run could start ahead of
  // it and the test would pass without showing anything.
  ASSERT_TRUE(testing::wait_until([] { return storage::account_switch_waiters() == 1; }));

  const auto approve = chat_commands::approve_through_agent_run(harness.app(), turn_hold);
  const auto outcome = testing::run(approve("m"));
  ASSERT_TRUE(outcome);
  // The caller is told that there was nothing to execute, yet a run was started and its events
  // follow.
  EXPECT_EQ(outcome->error, std::string(kNoTodosToExecute));
  const auto statuses = payloads("run:status");
  ASSERT_FALSE(statuses.empty());
  run_states(statuses.front()["runId"], "done");
  // The run is over, but the test still has its hold, so the switch must still be waiting.
  EXPECT_FALSE(switched->load());
  turn_hold.reset();
  EXPECT_TRUE(testing::wait_until([&] { return switched->load(); }));
}

// A switch queued while the run's first turn is at the model waits for the run: the second
// turn shares the hold of the run's gate instead of queueing behind the switch.
TEST_F(AgentRunServerTest, TheRunsLaterTurnsShareItsHoldWhileASwitchWaits) {
  // Only the report's answer is held; the notes' turn is free to finish once it starts.
  testing::script_replies(peer, both_turns("turn"));
  const Json answer = start({{"sessionId", "m"}});
  const std::string run_id = answer["runId"];
  ASSERT_TRUE(testing::wait_until([&] { return model_asked(kReportBatch); }, execute_server::kExecutionLimit));
  auto switched = std::make_shared<std::atomic<bool>>(false);
  core::Runtime::global().spawn(queue_account_switch(switched));
  // The switch has to be waiting before the first answer is released, so that the second turn
  // begins behind it. A turn asking for a hold of its own would then wait for the switch while the
  // switch waits for the run, and neither would go on.
  ASSERT_TRUE(testing::wait_until([] { return storage::account_switch_waiters() == 1; }));
  testing::release_held_answers(peer, "turn");

  EXPECT_EQ(run_states(run_id, "done"), (std::vector<std::string>{"queued", "running", "done"}));
  EXPECT_TRUE(model_asked("Tidy the notes"));
  // Once the run has ended and let go of its hold, the switch gets its turn.
  EXPECT_TRUE(testing::wait_until([&] { return switched->load(); }, execute_server::kExecutionLimit));
}

// Runs that end without an agent turn: how each starts, how it ends and what its to-dos carry.
struct QuietRunRow {
  std::string name;
  Json todo_ids;  // null: the runnable to-dos
  // Prepares the meeting before the start, or is null. It takes the base fixture because the
  // derived one is declared only below; the rows cast down to it.
  std::function<void(AgentRunServerTest&)> arrange;
  // The count in the answer to the start. Ids are counted as asked for, so an unknown one still
  // gives 1.
  std::size_t todo_count = 0;
  std::string final_state;
  // Whether the run leaves a finishing message in the chat. The rows with nothing to do leave
  // none.
  bool marker = false;
  std::optional<std::string> t1_error;  // t1 ends failed with this text
};

// The base fixture takes no parameters, so the row comes in through WithParamInterface. The
// helpers are public because the rows' lambdas call them from outside the class.
class QuietAgentRunTest : public AgentRunServerTest, public ::testing::WithParamInterface<QuietRunRow> {
 public:
  // Attaches a second file named report.txt from another folder, so the bare name in t1 and t2
  // fits two paths.
  void attach_second_report() {
    const auto sessions = storage::resolve_sessions_root();
    auto record = storage::load_session_metadata(sessions, "m").value();
    testing::write_file(root / "user" / "old" / "report.txt", "old\n");
    record.context_files.push_back((root / "user" / "old" / "report.txt").string());
    ASSERT_TRUE(storage::save_session_metadata(sessions, record));
  }
  void finish_every_todo() {
    auto list = meeting_todos();
    for (auto& todo : list) todo.status = TodoStatus::Completed;
    testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty(list).value());
  }
};

// GoogleTest finds this by the row's namespace and prints the name in place of the raw bytes.
void PrintTo(const QuietRunRow& row, std::ostream* out) { *out << row.name; }

TEST_P(QuietAgentRunTest, EndsWithItsStateAndCounts) {
  const QuietRunRow& row = GetParam();
  if (row.arrange) row.arrange(*this);
  Json params = {{"sessionId", "m"}};
  // Leaving the key out and sending an empty list differ: the first asks for the runnable to-dos,
  // the second for none.
  if (!row.todo_ids.is_null()) params["todoIds"] = row.todo_ids;
  const Json answer = start(params);
  ASSERT_EQ(answer["todoCount"], row.todo_count);
  const std::string run_id = answer["runId"];
  EXPECT_EQ(run_states(run_id, row.final_state), (std::vector<std::string>{"queued", "running", row.final_state}));
  bool marker = false;
  for (const auto& message : chat()) marker = marker || message.content.starts_with("[[run_finished]]");
  EXPECT_EQ(marker, row.marker);
  // t1 and t2 share the file, so both carry the same error and the run counts two failures.
  if (row.t1_error) {
    const auto list = todos::read_session_todos(storage::resolve_sessions_root(), "m").value();
    for (const auto& todo : list) {
      if (todo.id != "t1" && todo.id != "t2") continue;
      EXPECT_EQ(todo.status, TodoStatus::Failed) << todo.id;
      EXPECT_EQ(todo.error, row.t1_error) << todo.id;
    }
    EXPECT_EQ(final_status(run_id)["failed"], 2);
  }
  // The run has let the meeting go: another one starts.
  const Json next = start({{"sessionId", "m"}, {"todoIds", Json::array()}});
  // Waits for this second run too, so it does not work on into the fixture's teardown.
  if (next.is_object()) run_states(next["runId"], "done");
}

// The casts hold because the only suite made from these rows uses QuietAgentRunTest as its
// fixture.
std::vector<QuietRunRow> quiet_rows() {
  return {
      {"NothingQueued", Json::array(), nullptr, 0, "done", false, std::nullopt},
      {"AnIdWithoutATodo", Json::array({"ghost"}), nullptr, 1, "error", true, std::nullopt},
      {"NothingRunnable", Json(), [](AgentRunServerTest& test) { static_cast<QuietAgentRunTest&>(test).finish_every_todo(); },
       0, "done", false, std::nullopt},
      {"AnAmbiguousBareName", Json::array({"t1", "t2"}),
       [](AgentRunServerTest& test) { static_cast<QuietAgentRunTest&>(test).attach_second_report(); }, 2, "error", true,
       "Ambiguous file target 'report.txt': use its full attached path"},
  };
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, QuietAgentRunTest, ::testing::ValuesIn(quiet_rows()),
                         [](const auto& info) { return info.param.name; });

TEST_F(AgentRunServerTest, AnUnreadableSessionRecordFailsEveryQueuedTodo) {
  // Only the session record is broken. The to-do list stays readable, so the failures can still be
  // stored in it.
  testing::write_file(meeting() / "session.json", "{ not json");
  const Json answer = start({{"sessionId", "m"}, {"todoIds", {"t1", "t3"}}});
  const std::string run_id = answer["runId"];
  run_states(run_id, "error");
  std::vector<std::string> failed;
  for (const auto& payload : payloads("todo:status")) {
    // Each queued to-do must be announced with an error text, in the order asked for; t2 was not
    // queued and must not appear.
    if (payload["status"] == "failed" && payload.contains("error")) failed.push_back(payload["todoId"]);
  }
  EXPECT_EQ(failed, (std::vector<std::string>{"t1", "t3"}));
  EXPECT_EQ(stored_status("t1"), TodoStatus::Failed);
  EXPECT_EQ(stored_status("t3"), TodoStatus::Failed);
}

TEST_F(AgentRunServerTest, ApprovalWithNothingRunnableStillRunsAndSaysSo) {
  auto list = meeting_todos();
  // Skipped to-dos are not runnable, just like completed ones.
  for (auto& todo : list) todo.status = TodoStatus::Skipped;
  testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty(list).value());
  auto answer = harness.call("approve_and_execute", {{"params", {{"sessionId", "m"}}}});
  // The command itself succeeds; the refusal is in its value, as success false with a text.
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value, Json::parse(R"({"success":false,"error":"No to-dos to execute."})"));
  const auto statuses = payloads("run:status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(run_states(statuses.front()["runId"], "done"), (std::vector<std::string>{"queued", "running", "done"}));
}

TEST_F(AgentRunServerTest, ASecondStartWhileTheFirstWorksIsRefusedAndApprovalStartsTheRun) {
  // The held answer keeps the first run at work, and with it the meeting's gate, until the end of
  // the test.
  testing::script_replies(peer, Json::array({{{"contains", "Fix the report's first line"}, {"hold", "turn"}, {"text", "Held."}}}));
  auto approved = harness.call("approve_and_execute", {{"params", {{"sessionId", "m"}, {"editPlanId", "p"}}}});
  ASSERT_TRUE(approved && approved->ok);
  ASSERT_EQ(approved->value["success"], true) << approved->value.dump();
  const std::string message = approved->value["data"]["message"];
  ASSERT_TRUE(message.starts_with("Agent run started: ")) << message;
  EXPECT_EQ(approved->value["data"]["modifiedFiles"], Json::array());
  // The plan id "p" sent with the approval does not come back: this field is empty in the answer.
  EXPECT_EQ(approved->value["data"]["editPlanId"], "");
  // The approval gives the run's id only inside its message, so it is cut out after the fixed
  // prefix for the cancel below.
  const std::string run_id = message.substr(std::string_view("Agent run started: ").size());

  // t3 is not in the turn being held, but the gate covers the whole meeting, so the start is
  // refused all the same.
  auto second = harness.call("start_agent_run", {{"params", {{"sessionId", "m"}, {"todoIds", {"t3"}}}}});
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->ok);
  EXPECT_EQ(second->error_text(), sessions::kRunGateBusy);
  auto again = harness.call("approve_and_execute", {{"params", {{"sessionId", "m"}}}});
  ASSERT_TRUE(again && again->ok);
  // The same refusal has two shapes: start_agent_run fails as a command, while the approval
  // answers normally with success false.
  EXPECT_EQ(again->value, Json({{"success", false}, {"error", std::string(sessions::kRunGateBusy)}}));

  ASSERT_TRUE(harness.call("cancel_run", {{"runId", run_id}}));
  // Waits for the run to end before the answer is released, so the late text cannot finish the
  // turn first.
  run_states(run_id, "cancelled");
  testing::release_held_answers(peer, "turn");
}

}  // namespace
}  // namespace quorvil::todo_commands
