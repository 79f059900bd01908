// The chat window under a private X server with the agent server the program starts and
// model_peer as the account's model: the meeting list, clicks, checks and pictures of the
// to-do panel.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "app/event_bridge.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/agent_server.h"
#include "support/gtk_host.h"
#include "support/net_helpers.h"
#include "support/pipeline_model.h"
#include "support/profile_peer.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands::run_page {

using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

// Joins the shared GTK host to a fresh account folder, an event bridge, a session manager and a
// scripted model peer, so that a to-do can be run from the chat window. SetUp builds these in
// order of need: the account scope is set before the sessions root is resolved for the manager.
// Tests then save a meeting, script the peer's replies, open the window and follow the run through
// shows() and status_of().
constexpr const char* kMeeting = "2026-03-01_100000";

class TodoRunShellTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    host = GtkHost::get();
    // The skip returns from this function only. Derived fixtures test host before adding their own
    // state.
    if (!host) GTEST_SKIP();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    cwd.emplace(root / "work");
    storage::set_active_account_scope(0);
    const host::AppHandle app{&host->shell(), &host->states()};
    core::Runtime::global().spawn(app::run_event_bridge(app, bridge->subscribe()));
    auto emitter = host->states().try_manage(std::make_shared<app::EventEmitterState>(app::EventEmitterState{bridge}));
    ASSERT_TRUE(emitter) << emitter.error().message;
    auto manager = host->states().try_manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
    ASSERT_TRUE(manager) << manager.error().message;
    // The peer answers the profile request with a relay profile for task_execution, and the key
    // file below is made for the same peer.
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json(
                                                {{"task_execution", testing::relay_profile_json("gpt-relay")}})}}}}});
    testing::write_file(root / "api_keys.toml",
                        testing::relay_key_file(peer));
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp as well, and then host is null and nothing
    // below was started.
    if (host) {
      bridge->close();
      testing::stop_program_agent_servers();
      storage::set_active_account_scope(std::nullopt);
    }
    // The base goes last, mirroring SetUp, where it came first.
    AgentRootTest::TearDown();
  }

  static fs::path meeting() { return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / kMeeting; }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return host->shows("chatbot", script, expected, deadline);
  }
  // A failed click leaves only this helper, so tests follow it with a check of what the click
  // should bring about.
  void click(const std::string& selector) { ASSERT_TRUE(host->click("chatbot", selector)); }
  ::testing::AssertionResult pictured(const std::string& name, const std::vector<std::string>& selectors) {
    auto scrolled = host->eval("chatbot", "document.querySelector(" + Json(selectors.front()).dump() +
                                              ").scrollIntoView({block: 'center'}); return true;");
    if (!scrolled) return ::testing::AssertionFailure() << scrolled.error().message;
    return testing::pictured(*host, "chatbot", name, selectors);
  }
  std::string status_of(const std::string& id) {
    // This is the script to hand to shows(), not the status itself. It yields null while the row
    // or its label is missing.
    return "return document.querySelector('[data-testid=\"todo-row-" + id +
           "\"] .meetings-todo-status')?.textContent ?? null;";
  }

  GtkHost* host = nullptr;
  std::shared_ptr<app::EventBridge> bridge = std::make_shared<app::EventBridge>();
  std::optional<testing::ScopedCwd> cwd;
  // The peer starts when the fixture is constructed, so it is already there when SetUp scripts it.
  testing::PeerProcess peer = testing::start_profile_peer();
};

// The meeting "Planning" with `files` (name, content) under user/ attached.
inline void save_planning_meeting(const fs::path& root, const fs::path& folder,
                                  const std::vector<std::pair<std::string, std::string>>& files) {
  storage::SessionMetadata record;
  record.id = kMeeting;
  record.name = "Planning";
  record.state = storage::SessionState::Ready;
  record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  // Files are attached by full path, root/user/notes.txt for example, while the tests' to-dos may
  // name just notes.txt.
  for (const auto& [name, content] : files) {
    testing::write_file(root / "user" / name, content);
    record.context_files.push_back((root / "user" / name).string());
  }
  fs::create_directories(folder / "data");
  // A failure here returns from this function only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
}

}  // namespace quorvil::todo_commands::run_page
