// The fixture of the to-do executions against the agent server the program starts: a meeting
// "m" with notes.txt attached and its to-dos, the fake model scripting the agent's tool calls
// and answers, the events the program emits, and readers of what the model was asked. The
// cases of a suite share one server and one model, put back as they started after each; the
// program's start in a case takes the running server.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "artifacts/artifact_store.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/temp_dir.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands::execute_server {

namespace fs = std::filesystem;
using core::Json;

constexpr std::chrono::seconds kExecutionLimit{240};
constexpr std::string_view kOriginal = "line one\nline two\n";

class ExecuteTodoServerTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    Json profile = testing::relay_profile_json("gpt-relay");
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json({{"task_execution", profile}})}}}}});
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(event.event, event.payload);
    });
    manager = std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root());
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{manager}));
    make_meeting();
  }
  static fs::path meeting() {
    return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / "m";
  }
  fs::path original() const { return root / "user" / "notes.txt"; }
  static fs::path working_copy() { return meeting() / "output" / "notes.txt"; }

  // The to-dos of the meeting as it opens: the first bound to notes.txt.
  virtual std::vector<todos::IpcTodoItem> meeting_todos() const {
    auto fix = todos::new_todo_item("fix", "Fix the notes");
    fix.task_type = todos::TaskType::Doc;
    fix.target_files = std::vector<std::string>{"notes.txt"};
    auto other = todos::new_todo_item("other", "Call Ana");
    other.status = todos::TodoStatus::Completed;
    return {fix, other};
  }

  // A meeting "m" with notes.txt attached and two to-dos, the first bound to it.
  void make_meeting() {
    testing::write_file(original(), std::string(kOriginal));
    const auto sessions = storage::resolve_sessions_root();
    storage::SessionMetadata record;
    record.id = "m";
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    record.context_files = {original().string()};
    fs::create_directories(meeting() / "data");
    ASSERT_TRUE(storage::save_session_metadata(sessions, record));
    testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty(meeting_todos()).value());
    testing::write_file(meeting() / "summary.md", "# Summary\n- The notes need a fix.\n");
    auto opened = harness.call("load_session", {{"sessionId", "m"}});
    ASSERT_TRUE(opened && opened->ok);
  }

  Json execute(const std::string& command = "execute_todo") {
    auto answer = harness.call(command, {{"todoId", "fix"}}, {}, kExecutionLimit);
    EXPECT_TRUE(answer && answer->ok);
    return answer && answer->ok ? answer->value : Json();
  }
  std::vector<Json> payloads(const std::string& name) {
    std::lock_guard lock(m_mutex);
    std::vector<Json> out;
    for (const auto& [event, payload] : m_events) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }
  todos::IpcTodoItem stored_fix() { return todos::read_session_todos(storage::resolve_sessions_root(), "m").value().front(); }
  static std::string text_of(const fs::path& path) { return testing::read_file(path); }
  std::vector<std::string> artifact_types() {
    std::vector<std::string> types;
    auto listing = artifacts::list_artifacts(storage::account_artifacts_dir());
    if (!listing) return types;
    for (const auto& artifact : listing->artifacts) {
      if (artifact.workspace_id != "m") continue;
      using artifacts::ArtifactType;
      types.push_back(artifact.type == ArtifactType::FileDiff       ? "fileDiff"
                      : artifact.type == ArtifactType::FileSnapshot ? "fileSnapshot"
                      : artifact.type == ArtifactType::ExecutionResult ? "executionResult"
                                                                       : "other");
    }
    std::sort(types.begin(), types.end());
    return types;
  }

  // The last user message of each chat request the model received.
  std::vector<std::string> last_user_messages() { return testing::last_user_messages(peer); }

  // The agent's edit of a file (the server gives a GPT model the patch tool for its edits).
  static Json patch_call(const fs::path& file, const std::string& change) {
    return {{"name", "apply_patch"},
            {"arguments", {{"patchText", "*** Begin Patch\n*** Update File: " + file.string() + "\n@@\n line one\n" + change +
                                             "\n*** End Patch"}}}};
  }

  // A new file by the agent's patch tool.
  static Json add_call(const fs::path& file, const std::string& line) {
    return {{"name", "apply_patch"},
            {"arguments", {{"patchText", "*** Begin Patch\n*** Add File: " + file.string() + "\n+" + line + "\n*** End Patch"}}}};
  }
  static Json shell_call(const std::string& command) {
    return {{"name", "bash"}, {"arguments", {{"command", command}, {"description", "Run a command"}}}};
  }
  std::optional<std::string> stored_agent_session() {
    return storage::load_session_metadata(storage::resolve_sessions_root(), "m").value().opencode_session_id;
  }
  // The body of the model's last request: the turn's tool results are in it.
  std::string last_request_body() {
    const auto requests = testing::peer_requests(peer);
    return requests.empty() ? std::string() : requests.back()["body"].get<std::string>();
  }

  // The agent's scripted turn: the tools called in order, then the answer.
  void script_turn(const Json& tools, const std::string& answer) {
    testing::script_replies(peer, Json::array({{{"contains", "Fix the notes"}, {"tools", tools}, {"text", answer}}}));
  }

  // The suite's model, also its product server.
  const testing::PeerProcess& peer = shared_model();
  std::shared_ptr<sessions::SessionManager> manager;

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;

 protected:
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness harness;
};

}  // namespace quorvil::todo_commands::execute_server
