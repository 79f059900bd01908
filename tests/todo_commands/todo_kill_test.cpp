// To-do commands killed at each of their moments in turn: a child process (this program again,
// running the disabled TodoKillChild test) serves a stream of item commands on one meeting and
// reports each change on standard output ("@@ ...") before it asks and once it is answered;
// the parent kills it after one to eight reports, round after round. After every kill the next
// process reads the list, and every answered change is in "data/todos.json" with "todos.md"
// beside it. The rounds run as four chains side by side (support/kill_chains.h), each with its
// own meeting.
// QUORVIL_TODO_KILLS sets the number of kills (20 by default; tests/tools/todo-kill-loop runs 200).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/process.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/command_harness.h"
#include "support/meeting_fixture.h"
#include "sessions/session_manager.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;

class TodoKillChain : public sessions::MeetingStoreTest {};

struct TodoFate {
  bool added = false;
  bool edited = false;
  bool skipped = false;
  bool removal_asked = false;
  bool removed = false;
};

namespace fs = std::filesystem;

bool answered(testing::CommandHarness& harness, const std::string& command, Json args) {
  auto answer = harness.call(command, std::move(args));
  return answer && answer->ok && answer->value.value("success", false);
}

// The child: reads the list as a restarted application would, opens the meeting and changes
// its to-dos until it is killed.
[[noreturn]] void serve(const storage::StorageRoot& root, const std::string& round) {
  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root)}));
  if (!answered(harness, "get_todos_by_session", {{"sessionId", "m1"}})) {
    testing::report_to_parent("unreadable");
    ::_exit(2);
  }
  if (!answered(harness, "load_session", {{"sessionId", "m1"}})) ::_exit(2);
  testing::report_to_parent("ready");
  std::string previous;
  for (int n = 0;; ++n) {
    const std::string name = "r" + round + "-" + std::to_string(n);
    auto added = harness.call("add_todo", {{"request", {{"sessionId", "m1"}, {"description", name}}}});
    if (!added || !added->ok || !added->value["success"].get<bool>()) ::_exit(4);
    const std::string id = added->value["data"]["id"];
    testing::report_to_parent("add " + id);
    if (!answered(harness, "update_todo", {{"request", {{"todoId", id}, {"updates", {{"description", name + " edited"}}}}}})) {
      ::_exit(4);
    }
    testing::report_to_parent("edit " + id);
    if (!answered(harness, "skip_todo", {{"todoId", id}})) ::_exit(4);
    testing::report_to_parent("skip " + id);
    if (!previous.empty()) {
      testing::report_to_parent("remove? " + previous);
      if (!answered(harness, "remove_todo", {{"request", {{"todoId", previous}}}})) ::_exit(4);
      testing::report_to_parent("remove " + previous);
    }
    previous = n % 2 == 0 ? id : std::string();
  }
}

TEST(TodoKillChild, DISABLED_ServesUntilKilled) {
  const char* sessions = std::getenv("QUORVIL_TODO_KILL_SESSIONS");
  const char* round = std::getenv("QUORVIL_TODO_KILL_ROUND");
  if (!sessions || !round) GTEST_SKIP();
  storage::set_active_account_scope(sessions::MeetingStoreTest::kUser);
  serve(storage::StorageRoot::active_account(sessions), round);
}

TEST_F(TodoKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_TODO_KILLS", 20);
  make_meeting("m1", storage::SessionState::Ready);
  std::map<std::string, TodoFate> fates;
  int answered_changes = 0;
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    auto child = core::ChildProcess::spawn(
        testing::disabled_test_child("TodoKillChild.DISABLED_ServesUntilKilled",
                                     {{"QUORVIL_TODO_KILL_SESSIONS", (dir() / "sessions").string()},
                                      {"QUORVIL_TODO_KILL_ROUND", std::to_string(round)}}));
    ASSERT_TRUE(child) << child.error().message;
    // Killed once it has reported one to eight changes: anywhere in a command.
    const int wanted = round % 8;
    int seen = 0;
    bool killed = false;
    bool unreadable = false;
    testing::read_child_reports(child->stdout_fd(), [&](const std::string& line) {
      std::istringstream words(line);
      std::string what, id;
      words >> what >> id;
      if (what == "unreadable") unreadable = true;
      if (what == "ready" || what == "unreadable") return;
      auto& fate = fates[id];
      if (what == "add") fate.added = true;
      if (what == "edit") fate.edited = true;
      if (what == "skip") fate.skipped = true;
      if (what == "remove?") fate.removal_asked = true;
      if (what == "remove") fate.removed = true;
      if (what != "remove?") ++answered_changes;
      if (!killed && ++seen > wanted) {
        child->signal(SIGKILL);
        killed = true;
      }
    });
    const auto ended = child->wait();
    ASSERT_FALSE(unreadable) << "round " << round << ": the list could not be read after a kill";
    ASSERT_TRUE(killed) << "round " << round << ": the child ended by itself (" << ended.code << ")";

    auto stored = todos::read_session_todos(root(), "m1");
    ASSERT_TRUE(stored) << "round " << round << ": " << stored.error().message();
    std::map<std::string, todos::IpcTodoItem> by_id;
    for (const auto& todo : *stored) by_id[todo.id] = todo;
    for (const auto& [id, fate] : fates) {
      if (fate.removed) {
        EXPECT_FALSE(by_id.contains(id)) << "round " << round << ": removed " << id << " is back";
        continue;
      }
      if (fate.removal_asked || !fate.added) continue;
      ASSERT_TRUE(by_id.contains(id)) << "round " << round << ": added " << id << " is lost";
      if (fate.edited) {
        EXPECT_TRUE(by_id[id].description.ends_with(" edited")) << id;
      }
      if (fate.skipped) {
        EXPECT_EQ(by_id[id].status, todos::TodoStatus::Skipped) << id;
      }
    }
    if (!stored->empty()) {
      EXPECT_TRUE(fs::exists(folder("m1") / "todos.md")) << "round " << round;
    }
  }
  std::printf("to-do kill loop, rounds %d to %d: %d kills, %d answered changes, %zu to-dos followed\n", rounds.first,
              rounds.first + rounds.count - 1, rounds.count, answered_changes, fates.size());
}

TEST(TodoKillTest, EveryAnsweredChangeSurvivesAKill) {
  testing::run_kill_chains("TodoKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_TODO_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::todo_commands
