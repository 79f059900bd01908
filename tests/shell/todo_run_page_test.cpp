// A to-do of the opened meeting run from its row in the chat window under a private X server:
// the agent server the program starts, model_peer scripting its edit of the working copy,
// carries it out; the row goes from in progress to done, the changed file appears as a card,
// and a to-do that names no file shows why it cannot run on its row.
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

namespace quorvil::todo_commands {
namespace {

using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

constexpr const char* kMeeting = "2026-03-01_100000";

class TodoRunPageTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    host = GtkHost::get();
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
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json(
                                                {{"task_execution", testing::relay_profile_json("gpt-relay")}})}}}}});
    testing::write_file(root / "api_keys.toml",
                        fmt::format("[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
                                    "server_base_url = \"{}\"\nuser_token = \"relay-token\"\n",
                                    testing::free_tcp_port(), peer.url("")));
  }
  void TearDown() override {
    if (host) {
      bridge->close();
      testing::stop_program_agent_servers();
      storage::set_active_account_scope(std::nullopt);
    }
    AgentRootTest::TearDown();
  }

  static fs::path meeting() { return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / kMeeting; }

  // A meeting "m" with notes.txt attached, a to-do bound to it and one that names no file.
  void make_meeting() {
    const fs::path notes = root / "user" / "notes.txt";
    testing::write_file(notes, "line one\n");
    storage::SessionMetadata record;
    record.id = kMeeting;
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    record.context_files = {notes.string()};
    fs::create_directories(meeting() / "data");
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
    auto fix = todos::new_todo_item("fix", "Fix the notes");
    fix.target_files = std::vector<std::string>{"notes.txt"};
    auto loose = todos::new_todo_item("loose", "Think about it");
    testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty({fix, loose}));
  }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return host->shows("chatbot", script, expected, deadline);
  }
  void click(const std::string& selector) { ASSERT_TRUE(host->click("chatbot", selector)); }
  ::testing::AssertionResult pictured(const std::string& name, const std::vector<std::string>& selectors) {
    auto scrolled = host->eval("chatbot", "document.querySelector(" + Json(selectors.front()).dump() +
                                              ").scrollIntoView({block: 'center'}); return true;");
    if (!scrolled) return ::testing::AssertionFailure() << scrolled.error().message;
    return testing::pictured(*host, "chatbot", name, selectors);
  }
  std::string status_of(const std::string& id) {
    return "return document.querySelector('[data-testid=\"todo-row-" + id +
           "\"] .meetings-todo-status')?.textContent ?? null;";
  }

  GtkHost* host = nullptr;
  std::shared_ptr<app::EventBridge> bridge = std::make_shared<app::EventBridge>();
  std::optional<testing::ScopedCwd> cwd;
  testing::PeerProcess peer = testing::start_profile_peer();
};

TEST_F(TodoRunPageTest, APersonRunsAToDoAndSeesTheChangedFile) {
  make_meeting();
  const std::string working = (meeting() / "output" / "notes.txt").string();
  // The model holds its answer until the row has been seen in progress.
  testing::script_replies(
      peer, Json::array({{{"contains", "Fix the notes"},
                          {"hold", "run"},
                          {"tools", Json::array({{{"name", "apply_patch"},
                                                  {"arguments", {{"patchText", "*** Begin Patch\n*** Update File: " + working +
                                                                                   "\n@@\n-line one\n+line one, fixed\n*** End Patch"}}}}})},
                          {"text", "I fixed the notes."}}}));
  // Signed in with the relay's token: the task runs on the account's model.
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("relay-token"));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-fix\"]')?.textContent ?? null;", "Run"));

  click("[data-testid=\"todo-run-fix\"]");
  EXPECT_TRUE(shows(status_of("fix"), "In progress", std::chrono::seconds(120)));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-loose\"]').disabled;", true));
  EXPECT_TRUE(pictured("todo-run-executing", {"[data-testid=\"todo-row-fix\"]"}));
  testing::release_held_answers(peer, "run");

  EXPECT_TRUE(shows(status_of("fix"), "Done", std::chrono::seconds(180)));
  EXPECT_TRUE(shows(R"(return [...document.querySelectorAll('[data-testid="file-card"]')].map(c =>
      [...c.children].map(p => p.textContent));)",
                    Json::array({Json::array({"notes.txt", (meeting() / "output").string(), "Fix the notes"})})));
  EXPECT_EQ(testing::read_file(working), "line one, fixed\n");
  EXPECT_EQ(testing::read_file(root / "user" / "notes.txt"), "line one\n");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-fix\"]')?.textContent ?? null;", "Run again"));
  EXPECT_TRUE(pictured("todo-run-completed", {"[data-testid=\"todo-row-fix\"]"}));
  EXPECT_TRUE(pictured("todo-run-file-card", {"[data-testid=\"file-card\"]"}));

  click("[data-testid=\"todo-run-loose\"]");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-row-error-loose\"]')?.textContent ?? null;",
                    "Todo is not filed to a document yet \u2014 drop it on a file group first"));
  EXPECT_TRUE(shows(status_of("loose"), "To do"));
  EXPECT_TRUE(pictured("todo-run-refused", {"[data-testid=\"todo-row-loose\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::todo_commands
