// An agent run of three batches killed at each of its moments in turn: a child process (this
// program again, running the disabled AgentRunKillChild test) opens the meeting and starts a
// run over two to-dos on report.txt, two on notes.txt and one on plan.txt with the agent server
// it starts itself, the model editing each working copy, and reports the run's events
// ("@@ ..."). The parent kills the child's whole process group as the run starts, after one to
// six model requests, or once the run ended, round after round through these moments. After
// every kill each user's file is unchanged, each backup equals it or is absent, each working
// copy is whole, the meeting's records read, and opening the meeting leaves no to-do executing
// (the chat then tells of the interrupted run). The rounds run as four chains side by side
// (support/kill_chains.h), each with its own meeting, model peer and agent servers.
// QUORVIL_AGENT_RUN_KILLS sets the number of kills (16 by default, each moment twice;
// tests/tools/agent-run-kill-loop runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "chat/chat_history.h"
#include "core/process.h"
#include "sessions/agent_runs.h"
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

constexpr std::string_view kRunKillOriginal = "line one\nline two\n";
constexpr const char* kRunKillMeeting = "m";
constexpr std::array<const char*, 3> kRunKillFiles{"report.txt", "notes.txt", "plan.txt"};

struct RunKillTodo {
  const char* id;
  const char* description;
  const char* file;
};
constexpr std::array<RunKillTodo, 5> kRunKillTodos{{{"t1", "Fix the report's first line", "report.txt"},
                                                     {"t2", "Fix the report's second line", "report.txt"},
                                                     {"t3", "Fix the notes' first line", "notes.txt"},
                                                     {"t4", "Fix the notes' second line", "notes.txt"},
                                                     {"t5", "Fix the plan", "plan.txt"}}};

fs::path run_kill_meeting() { return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / kRunKillMeeting; }

// Runs only when the parent starts it, in the parent's environment: one run to its end.
TEST(AgentRunKillChild, DISABLED_RunsTheBatchesUntilKilled) {
  const char* root = std::getenv("QUORVIL_RUN_KILL_ROOT");
  if (root == nullptr) GTEST_SKIP();
  settings::override_api_keys_toml_path(fs::path(root) / "api_keys.toml");
  testing::ScopedCwd cwd(fs::path(root) / "work");
  storage::set_active_account_scope(0);
  testing::CommandHarness harness;
  std::mutex lock;
  std::string final_state;
  harness.shell().set_event_observer([&](const shell::EmittedEvent& event) {
    if (event.event == "todo:status") {
      testing::report_to_parent(fmt::format("status {} {}", event.payload.value("todoId", ""), event.payload.value("status", "")));
    }
    if (event.event != "run:status") return;
    const std::string state = event.payload.value("state", "");
    testing::report_to_parent("run " + state);
    std::lock_guard guard(lock);
    final_state = state;
  });
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
  harness.states().manage(std::make_shared<sessions::RunCancellationState>());
  auto opened = harness.call("load_session", {{"sessionId", kRunKillMeeting}});
  if (!opened || !opened->ok) {
    testing::report_to_parent("failed to open the meeting");
    ::_exit(4);
  }
  Json ids = Json::array();
  for (const auto& todo : kRunKillTodos) ids.push_back(todo.id);
  auto started = harness.call("start_agent_run", {{"params", {{"sessionId", kRunKillMeeting}, {"todoIds", ids}}}});
  if (!started || !started->ok) {
    testing::report_to_parent("failed " + (started ? started->value.dump() : started.error().message));
    ::_exit(4);
  }
  const bool ended = testing::wait_until(
      [&] {
        std::lock_guard guard(lock);
        return final_state == "done" || final_state == "error" || final_state == "cancelled";
      },
      240s);
  testing::report_to_parent(ended ? "ended " + final_state : "failed to end");
  std::fflush(stdout);
  ::_exit(0);  // the agent server goes with the process group the parent ends
}

class AgentRunKillChain : public testing::ProgramAgentTest {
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
    storage::SessionMetadata record;
    record.id = kRunKillMeeting;
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    for (const char* file : kRunKillFiles) {
      testing::write_file(original(file), std::string(kRunKillOriginal));
      record.context_files.push_back(original(file).string());
    }
    fs::create_directories(run_kill_meeting() / "data");
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
    std::vector<todos::IpcTodoItem> list;
    for (const auto& [id, description, file] : kRunKillTodos) {
      auto todo = todos::new_todo_item(id, description);
      todo.task_type = todos::TaskType::Doc;
      todo.target_files = std::vector<std::string>{file};
      list.push_back(std::move(todo));
    }
    testing::write_file(run_kill_meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty(list).value());
  }

  fs::path original(std::string_view file) const { return root / "user" / file; }
  static fs::path working_copy(std::string_view file) { return run_kill_meeting() / "output" / file; }

  // Each batch's turn adds a line under the first line of its working copy.
  void script_round(int round) const {
    auto turn = [round](const char* contains, const char* file, std::string text) {
      const std::string path = working_copy(file).string();
      const Json patch = {{"name", "apply_patch"},
                          {"arguments", {{"patchText", fmt::format("*** Begin Patch\n*** Update File: {}\n@@\n line one\n"
                                                                   "+round {}\n*** End Patch",
                                                                   path, round)}}}};
      return Json{{"contains", contains}, {"tools", Json::array({patch})}, {"text", std::move(text)}};
    };
    const std::string reported = "```todo_progress\n{\"id\": \"t1\", \"summary\": \"Done.\"}\n```\nDone.";
    testing::script_replies(peer, Json::array({turn("[todo_id: t1]", "report.txt", reported),
                                               turn("[todo_id: t3]", "notes.txt", "Done."),
                                               turn("Fix the plan", "plan.txt", "Done.")}));
  }
  int completions_started() const { return testing::fetch_json(peer.url("/__peer/started")).value().get<int>(); }

  void expect_whole_meeting() const {
    for (const char* file : kRunKillFiles) {
      SCOPED_TRACE(file);
      EXPECT_EQ(testing::read_file(original(file)), kRunKillOriginal);
      const auto backup = run_kill_meeting() / "backup" / file;
      if (fs::exists(backup)) {
        EXPECT_EQ(testing::read_file(backup), kRunKillOriginal);
      }
      if (fs::exists(working_copy(file))) {
        const std::string copy = testing::read_file(working_copy(file));
        EXPECT_TRUE(copy.starts_with("line one\n") && copy.ends_with("line two\n")) << copy;
      }
    }
    auto registry = storage::load_staged_files(run_kill_meeting());
    EXPECT_TRUE(registry) << registry.error().message();
    auto records = sessions::load_edited_files(storage::resolve_sessions_root(), kRunKillMeeting);
    EXPECT_TRUE(records) << records.error().message();
    auto chat = chat::load_chat_messages(storage::resolve_sessions_root(), kRunKillMeeting);
    EXPECT_TRUE(chat) << chat.error().message();
    auto record = storage::load_session_metadata(storage::resolve_sessions_root(), kRunKillMeeting);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->name, "Planning");
  }
  bool any_executing() const {
    const auto list = todos::read_session_todos(storage::resolve_sessions_root(), kRunKillMeeting).value();
    return std::ranges::any_of(list, [](const auto& todo) { return todo.status == todos::TodoStatus::Executing; });
  }
  std::string last_chat_message() const {
    auto chat = chat::load_chat_messages(storage::resolve_sessions_root(), kRunKillMeeting);
    return chat && !chat->empty() ? chat->back().content : std::string();
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  testing::CommandHarness harness;
};

// The moments a round kills at: 0, as the run starts; 1-6, once that many model requests of the
// run were asked for (the three turns take two each); 7, let it end.
constexpr int kRunKillMoments = 8;
constexpr int kRunKills = 2 * kRunKillMoments;

TEST_F(AgentRunKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_AGENT_RUN_KILLS", kRunKills);
  std::map<std::string, int> fates;
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    script_round(round);
    const int requests_before = completions_started();
    const int wanted = round % kRunKillMoments;
    auto options = testing::disabled_test_child("AgentRunKillChild.DISABLED_RunsTheBatchesUntilKilled", {{"QUORVIL_RUN_KILL_ROOT", root.string()}});
    options.pipe_stderr = true;
    options.new_process_group = true;
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    {
      testing::ChildOutput out(child->stdout_fd());
      testing::ChildOutput err(child->stderr_fd());
      const bool ready = testing::wait_until(
          [&] {
            if (out.holds("@@ ended") || out.holds("@@ failed")) return true;
            if (wanted == 0) return out.holds("@@ run running");
            return wanted < kRunKillMoments - 1 && out.holds("@@ run running") &&
                   completions_started() - requests_before >= wanted;
          },
          240s);
      // The whole group: the child and the agent server it started.
      child->signal(SIGKILL);
      (void)child->wait();
      ::kill(-child->pid(), SIGKILL);
      const std::string said = out.text();
      ASSERT_TRUE(ready) << said;
      ASSERT_FALSE(out.holds("@@ failed")) << said << err.text();
      ++fates[out.holds("@@ ended") ? "after the run ended" : wanted == 0 ? "as the run started" : "during the run"];
      if (out.holds("@@ ended")) {
        EXPECT_TRUE(out.holds("@@ ended done")) << said;
      }
    }
    expect_whole_meeting();
    const bool was_executing = any_executing();
    auto opened = harness.call("load_session", {{"sessionId", kRunKillMeeting}});
    ASSERT_TRUE(opened && opened->ok) << (opened ? opened->value.dump() : opened.error().message);
    EXPECT_FALSE(any_executing());
    if (was_executing) {
      ++fates["with a to-do left executing"];
      EXPECT_TRUE(last_chat_message().starts_with(sessions::kRunInterruptedMarker)) << last_chat_message();
    }
    if (HasFailure()) return;
  }
  std::printf("agent run kill loop, rounds %d to %d: %d kills:", rounds.first, rounds.first + rounds.count - 1,
              rounds.count);
  for (const auto& [fate, count] : fates) std::printf(" %d %s;", count, fate.c_str());
  std::printf("\n");
}

TEST(AgentRunKillTest, AKilledRunLeavesTheFilesWholeAndNoTodoExecuting) {
  testing::run_kill_chains("AgentRunKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_AGENT_RUN_KILLS", kRunKills);
}

}  // namespace
}  // namespace quorvil::todo_commands
