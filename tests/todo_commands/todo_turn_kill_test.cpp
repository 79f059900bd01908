// A to-do run killed at each of its moments in turn: a child process (this program again,
// running the disabled TodoTurnKillChild test) runs one to-do of a meeting with the agent
// server it starts itself, the model scripting a read and an edit of the working copy, and
// reports the to-do's status changes ("@@ ..."). The parent kills the child's whole process
// group (the child and its agent server) as the run starts, after one to four model requests
// in the turn, or once the run ended, round after round through these moments. After every kill the user's file is
// unchanged, the backup equals it or is absent, the working copy is whole, the registry, the
// edit records and the meeting's record read, and opening the meeting sets a to-do left
// executing back to pending; the next child then runs the same to-do again. The rounds run as
// four chains side by side (support/kill_chains.h), each with its own meeting, model peer and
// agent servers.
// QUORVIL_TODO_TURN_KILLS sets the number of kills (10 by default, each moment twice;
// tests/tools/todo-turn-kill-loop runs 200). The staging of a large file killed at random moments is StagingKillTest's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/process.h"
#include "sessions/edited_files.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/staged_files.h"
#include "support/agent_sidecar.h"
#include "support/child_output.h"
#include "support/command_harness.h"
#include "support/kill_chains.h"
#include "support/net_helpers.h"
#include "support/pipeline_model.h"
#include "support/profile_peer.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

constexpr std::string_view kTurnKillOriginal = "line one\nline two\n";
constexpr const char* kTurnKillMeeting = "m";

fs::path turn_kill_meeting() { return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / kTurnKillMeeting; }

// Runs only when the parent starts it, in the parent's environment: one run of the to-do.
TEST(TodoTurnKillChild, DISABLED_RunsTheToDoUntilKilled) {
  const char* root = std::getenv("QUORVIL_TURN_KILL_ROOT");
  if (root == nullptr) GTEST_SKIP();
  settings::override_api_keys_toml_path(fs::path(root) / "api_keys.toml");
  testing::ScopedCwd cwd(fs::path(root) / "work");
  storage::set_active_account_scope(0);
  testing::CommandHarness harness;
  harness.shell().set_event_observer([](const shell::EmittedEvent& event) {
    if (event.event == "todo:status") testing::report_to_parent("status " + event.payload.value("status", std::string()));
  });
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
  auto opened = harness.call("load_session", {{"sessionId", kTurnKillMeeting}});
  if (!opened || !opened->ok) {
    testing::report_to_parent("failed to open the meeting");
    ::_exit(4);
  }
  auto answer = harness.call("retry_todo", {{"todoId", "fix"}}, {}, 240s);
  if (!answer || !answer->ok) {
    testing::report_to_parent("failed " + (answer ? answer->value.dump() : answer.error().message));
    ::_exit(4);
  }
  testing::report_to_parent("ended " + answer->value.dump());
  std::fflush(stdout);
  ::_exit(0);  // the agent server goes with the process group the parent ends
}

class TodoTurnKillChain : public testing::ProgramAgentTest {
 protected:
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json(
                                                {{"task_execution", testing::relay_profile_json("gpt-relay")}})}}}}});
    testing::write_file(root / "api_keys.toml",
                        testing::relay_key_file(peer));
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
    testing::write_file(original(), std::string(kTurnKillOriginal));
    storage::SessionMetadata record;
    record.id = kTurnKillMeeting;
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    record.context_files = {original().string()};
    fs::create_directories(turn_kill_meeting() / "data");
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
    auto fix = todos::new_todo_item("fix", "Fix the notes");
    fix.task_type = todos::TaskType::Doc;
    fix.target_files = std::vector<std::string>{"notes.txt"};
    testing::write_file(turn_kill_meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty({fix}).value());
  }

  fs::path original() const { return root / "user" / "notes.txt"; }
  static fs::path working_copy() { return turn_kill_meeting() / "output" / "notes.txt"; }

  // The agent's turn: it reads the working copy and adds a line under the first.
  void script_round(int round) const {
    const std::string file = working_copy().string();
    const Json read = {{"name", "read"}, {"arguments", {{"filePath", file}}}};
    const Json patch = {{"name", "apply_patch"},
                        {"arguments", {{"patchText", fmt::format("*** Begin Patch\n*** Update File: {}\n@@\n line one\n"
                                                                 "+round {}\n*** End Patch",
                                                                 file, round)}}}};
    testing::script_replies(peer, Json::array({{{"contains", "Fix the notes"},
                                                {"tools", Json::array({read, patch})},
                                                {"text", fmt::format("Added round {}.", round)}}}));
  }
  int completions_started() const { return testing::fetch_json(peer.url("/__peer/started")).value().get<int>(); }

  // What a kill must leave: the user's file as it was, a backup equal to it or none, a whole
  // working copy, and the meeting's files readable.
  void expect_whole_meeting() const {
    EXPECT_EQ(testing::read_file(original()), kTurnKillOriginal);
    const auto backup = turn_kill_meeting() / "backup" / "notes.txt";
    if (fs::exists(backup)) {
      EXPECT_EQ(testing::read_file(backup), kTurnKillOriginal);
    }
    if (fs::exists(working_copy())) {
      const std::string copy = testing::read_file(working_copy());
      EXPECT_TRUE(copy.starts_with("line one\n") && copy.ends_with("line two\n")) << copy;
    }
    auto registry = storage::load_staged_files(turn_kill_meeting());
    EXPECT_TRUE(registry) << registry.error().message();
    auto records = sessions::load_edited_files(storage::resolve_sessions_root(), kTurnKillMeeting);
    EXPECT_TRUE(records) << records.error().message();
    auto record = storage::load_session_metadata(storage::resolve_sessions_root(), kTurnKillMeeting);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->name, "Planning");
  }
  todos::TodoStatus stored_status() const {
    return todos::read_session_todos(storage::resolve_sessions_root(), kTurnKillMeeting).value().front().status;
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  testing::CommandHarness harness;
};

// The moments a round kills at: 0, as the run starts; 1-4, once that many model requests of the
// turn were asked for.
constexpr int kTurnKillMoments = 5;
constexpr int kTurnKills = 2 * kTurnKillMoments;

TEST_F(TodoTurnKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_TODO_TURN_KILLS", kTurnKills);
  std::map<std::string, int> fates;
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    script_round(round);
    const int requests_before = completions_started();
    const int wanted = round % kTurnKillMoments;
    auto options = testing::disabled_test_child("TodoTurnKillChild.DISABLED_RunsTheToDoUntilKilled", {{"QUORVIL_TURN_KILL_ROOT", root.string()}});
    options.pipe_stderr = true;
    options.new_process_group = true;
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    std::string errors;
    {
      testing::ChildOutput out(child->stdout_fd());
      testing::ChildOutput err(child->stderr_fd());
      const bool ready = testing::wait_until(
          [&] {
            if (out.holds("@@ ended") || out.holds("@@ failed")) return true;
            if (wanted == 0) return out.holds("@@ status executing");
            return out.holds("@@ status executing") && completions_started() - requests_before >= wanted;
          },
          240s);
      // The whole group: the child and the agent server it started.
      child->signal(SIGKILL);
      (void)child->wait();
      ::kill(-child->pid(), SIGKILL);
      const std::string said = out.text();
      ASSERT_TRUE(ready) << said;
      ASSERT_FALSE(out.holds("@@ failed")) << said << err.text();
      ASSERT_FALSE(out.holds("@@ status failed")) << said << err.text();
      ++fates[out.holds("@@ ended") ? "after the run ended" : wanted == 0 ? "as the run started" : "during the turn"];
      if (out.holds("@@ ended")) {
        EXPECT_TRUE(out.holds("\"success\":true")) << said;
      }
    }
    expect_whole_meeting();
    const auto before = stored_status();
    auto opened = harness.call("load_session", {{"sessionId", kTurnKillMeeting}});
    ASSERT_TRUE(opened && opened->ok) << (opened ? opened->value.dump() : opened.error().message);
    const auto after = stored_status();
    EXPECT_NE(after, todos::TodoStatus::Executing);
    if (before == todos::TodoStatus::Executing) {
      EXPECT_EQ(after, todos::TodoStatus::Pending);
    }
    if (HasFailure()) return;
  }
  std::printf("to-do run kill loop, rounds %d to %d: %d kills:", rounds.first, rounds.first + rounds.count - 1,
              rounds.count);
  for (const auto& [fate, count] : fates) std::printf(" %d %s;", count, fate.c_str());
  std::printf("\n");
}

TEST(TodoTurnKillTest, AKilledRunLeavesTheFilesWholeAndTheToDoPending) {
  testing::run_kill_chains("TodoTurnKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_TODO_TURN_KILLS", kTurnKills);
}

}  // namespace
}  // namespace quorvil::todo_commands
