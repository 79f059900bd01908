// Chat turns killed while their reply is acted on: a child process (this test binary, running
// the disabled child test below) stores a question, then acts on the agent's reply (a to-do
// block applied to the list, the reply stored) and reports each finished turn; the parent kills
// it with SIGKILL in the turn after one to four finished ones, in turn, and checks that the
// history parses with every reply after its question, the to-dos are whole and the meeting
// still opens. The runs go as four chains side by side (support/kill_chains.h), each with its
// own meeting.
//
// QUORVIL_CHAT_TURN_KILLS sets the number of kills (20 by default; tests/tools/chat-turn-kill-loop
// runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "chat/chat_history.h"
#include "chat_commands/chat_reply.h"
#include "core/process.h"
#include "core/runtime.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/kill_chains.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr storage::UserId kReplyKillUser = 12;
constexpr const char* kReplyKillMeeting = "2026-03-11_100000";

std::string reply_kill_env(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

storage::StorageRoot reply_kill_root(const fs::path& folder) {
  return storage::StorageRoot::active_account(folder / "sessions");
}

// Runs only when the parent starts it; takes turns until it is killed.
TEST(ChatReplyKillChild, DISABLED_TakesTurnsUntilKilled) {
  storage::set_active_account_scope(kReplyKillUser);
  const auto root = reply_kill_root(reply_kill_env("QUORVIL_REPLY_ROOT", ""));
  const std::string run = reply_kill_env("QUORVIL_REPLY_RUN", "0");
  sessions::SessionManager manager(root);
  host::ChatCancelState cancel;
  host::AppHandle app;
  ChatTurnContext context{manager, cancel, app, {}, {}, {}};
  for (int i = 0;; ++i) {
    const std::string tag = run + ":" + std::to_string(i);
    if (!chat::append_chat_message(root, kReplyKillMeeting, {"user", "Question " + tag, "2026-03-11T10:00:00+00:00", {}})) {
      std::printf("@@ failed to store the question\n");
      std::fflush(stdout);
      return;
    }
    auto list = todos::load_todo_list_artifact(storage::account_artifacts_dir(), kReplyKillMeeting);
    ReplyTurn turn{context, {app, "run-" + tag, kReplyKillMeeting}, "Question " + tag, std::chrono::system_clock::now(),
                   todos::todo_group_signatures({}, list.value_or(std::vector<todos::IpcTodoItem>{})), {}};
    const std::string reply = "Answer " + tag + "\n```todo_ops\n[{\"op\":\"add\",\"description\":\"Follow up " + tag +
                              "\",\"group\":\"NEW\",\"taskType\":\"doc\"}]\n```";
    core::Runtime::global().block_on(finish_chat_reply(std::move(turn), reply), std::chrono::minutes(1));
    std::printf("@@ turn %d\n", i);
    std::fflush(stdout);
  }
}

TEST(ChatReplyKillChain, DISABLED_KillsItsShareOfTheRuns) {
  const testing::KillRounds runs = testing::kill_chain_rounds("QUORVIL_CHAT_TURN_KILLS", 20);
  testing::TempDir dir;
  const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"QUORVIL_REPLY_ROOT", dir.path().string()},
      {"QUORVIL_SESSIONS_DIR", (dir.path() / "sessions").string()},
      {"QUORVIL_ARTIFACTS_DIR", (dir.path() / "artifacts").string()},
      {"XDG_DATA_HOME", (dir.path() / "xdg").string()}};
  testing::ScopedEnv scoped;
  for (const auto& [name, value] : env) scoped.set(name, *value);
  storage::set_active_account_scope(kReplyKillUser);
  const auto root = reply_kill_root(dir.path());
  storage::SessionMetadata record;
  record.id = kReplyKillMeeting;
  record.name = "Launch review";
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-11T10:00:00+00:00";
  record.updated_at = record.created_at;
  fs::create_directories(storage::session_dir_path(root, kReplyKillMeeting) / "data");
  ASSERT_TRUE(storage::save_session_metadata(root, record));
  const std::vector<todos::IpcTodoItem> seed = {todos::new_todo_item("t1", "Send the deck")};
  ASSERT_TRUE(todos::save_todos(root, kReplyKillMeeting, seed));
  ASSERT_TRUE(todos::publish_todo_list_artifact(kReplyKillMeeting, {{"todos", todos::todo_items_to_json(seed)}},
                                                host::AppHandle{}, "seed"));

  for (int run = runs.first; run < runs.first + runs.count; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    core::SpawnOptions options;
    options.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                    "--gtest_filter=ChatReplyKillChild.DISABLED_TakesTurnsUntilKilled"};
    options.env = env;
    options.env.emplace_back("QUORVIL_REPLY_RUN", std::to_string(run));
    options.pipe_stdout = true;
    options.new_process_group = true;
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    std::string out;
    std::mutex out_mutex;
    std::thread reader([&, fd = child->stdout_fd()] {
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(out_mutex);
        out.append(buffer, static_cast<std::size_t>(got));
      }
    });
    // The kill lands somewhere in the turn after one to four finished ones.
    const std::string mark = "@@ turn " + std::to_string(run % 4) + "\n";
    const bool ready = testing::wait_until(
        [&] {
          std::lock_guard lock(out_mutex);
          return out.find(mark) != std::string::npos || out.find("@@ failed") != std::string::npos;
        },
        120s);
    child->signal(SIGKILL);
    (void)child->wait();
    reader.join();
    ASSERT_TRUE(ready) << out;
    ASSERT_EQ(out.find("@@ failed"), std::string::npos) << out;

    auto messages = chat::load_chat_messages(root, kReplyKillMeeting);
    ASSERT_TRUE(messages) << messages.error().message();
    for (std::size_t i = 0; i < messages->size(); ++i) {
      const auto& message = (*messages)[i];
      if (message.role != "assistant") continue;
      ASSERT_GT(i, 0u);
      const auto& question = (*messages)[i - 1];
      ASSERT_EQ(question.role, "user") << message.content;
      EXPECT_EQ(message.content, "Answer " + question.content.substr(9)) << "a reply follows its own question";
    }
    auto stored = todos::read_session_todos(root, kReplyKillMeeting);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->front().id, "t1");
    auto meeting = storage::load_session_metadata(root, kReplyKillMeeting);
    ASSERT_TRUE(meeting) << meeting.error().message();
    EXPECT_EQ(meeting->name, "Launch review");
  }
  auto stored = todos::read_session_todos(root, kReplyKillMeeting);
  ASSERT_TRUE(stored);
  EXPECT_GT(stored->size(), 1u) << "the replies' to-do blocks were applied";
  storage::set_active_account_scope(std::nullopt);
}

TEST(ChatReplyKillTest, AKilledTurnLeavesAWholeHistoryToDosAndMeeting) {
  testing::run_kill_chains("ChatReplyKillChain.DISABLED_KillsItsShareOfTheRuns", "QUORVIL_CHAT_TURN_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::chat_commands
