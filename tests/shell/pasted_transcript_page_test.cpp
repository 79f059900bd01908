// A transcript pasted into the chat window's meeting list under a private X server becomes a
// meeting: the agent server the program starts and model_peer behind it find its to-dos and
// write its summary, and the meeting opens with both; one whose summary failed gets it from
// its page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "app/event_bridge.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/agent_server.h"
#include "support/gtk_host.h"
#include "support/pipeline_model.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "tools/tool_registry.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {
namespace {

using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

class PastedTranscriptPageTest : public testing::AgentRootTest {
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
    auto tools = host->states().try_manage(std::make_shared<tools::McpServerState>(tools::ToolRegistry{"test-tools", "1"}));
    ASSERT_TRUE(tools) << tools.error().message;
    auto manager = host->states().try_manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
    ASSERT_TRUE(manager) << manager.error().message;
  }
  void TearDown() override {
    bridge->close();
    testing::stop_program_agent_servers();
    storage::set_active_account_scope(std::nullopt);
    AgentRootTest::TearDown();
  }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return host->shows("chatbot", script, expected, deadline);
  }
  void click(const std::string& selector) { ASSERT_TRUE(host->click("chatbot", selector)); }
  // Types into a React field the way a keyboard would reach it.
  void type(const std::string& selector, const std::string& value) {
    auto typed = host->eval("chatbot", "const f = document.querySelector(" + Json(selector).dump() +
                                           "); const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(f), "
                                           "'value').set; set.call(f, " +
                                           Json(value).dump() +
                                           "); f.dispatchEvent(new Event('input', {bubbles: true})); return true;");
    ASSERT_TRUE(typed) << typed.error().message;
  }

  GtkHost* host = nullptr;
  std::shared_ptr<app::EventBridge> bridge = std::make_shared<app::EventBridge>();
  std::optional<testing::ScopedCwd> cwd;
};

TEST_F(PastedTranscriptPageTest, APastedTranscriptOpensAsAMeetingWithItsSummaryAndToDos) {
  testing::PipelineModel model(root / "api_keys.toml");
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(shows("return document.querySelector('.meetings-paste-open') !== null;", true));

  click(".meetings-paste-open");
  type(".meetings-paste-name", "Vendor call");
  type(".meetings-paste-text", "Ada: The budget goes out on Friday. Bo sends it to Ada and books the venue.");
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-paste').requestSubmit(); return true;"));

  EXPECT_TRUE(shows("return document.querySelector('.meetings-opened h1')?.textContent ?? null;", "Vendor call",
                    std::chrono::seconds(180)));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                    Json::array({"The budget goes out on Friday.", "Send the budget to Ada", "Book the venue"})));
  EXPECT_TRUE(shows(R"(return [...document.querySelectorAll('.meetings-todo')].map(t =>
      [t.querySelector('.meetings-todo-description').textContent, t.querySelector('.meetings-todo-priority').textContent,
       t.querySelector('.meetings-todo-status').textContent]);)",
                    Json::array({Json::array({"Send the budget to Ada", "High", "To do"}),
                                 Json::array({"Book the venue", "High", "To do"})})));
  // The summary and the to-dos below the window's own controls.
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); "
                                    "return 1;"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "pasted-transcript-meeting", {".meetings-note", ".meetings-todo"}));
  (void)host->shell().close_window("chatbot");
}

// Whether a meeting of the store keeps its agent session in its record (its warm-up is done).
bool warmed_meeting_session() {
  std::error_code error;
  for (fs::recursive_directory_iterator it(storage::resolve_sessions_root().path(), error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() != "session.json") continue;
    if (testing::read_file(it->path()).find("opencodeSessionId") != std::string::npos) return true;
  }
  return false;
}

// A pasted transcript of "Name: text" lines whose summary the model failed to write: the form
// says why and the meeting it kept is listed; opened, it shows the text as pasted (its own
// speakers, no unknown one, no live panel above it) and offers its summary, made once the
// model answers.
TEST_F(PastedTranscriptPageTest, APastedMeetingWhoseSummaryFailedGetsItFromItsPage) {
  testing::PipelineModel model(root / "api_keys.toml");
  // Signed in with the relay's token: the summary asked from the page runs with the account's.
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("relay-token"));
  // An answer that names participants itself is refused.
  model.answer(testing::kTwoTasks, "@participants: Ada, Bo");
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(shows("return document.querySelector('.meetings-paste-open') !== null;", true));
  click(".meetings-paste-open");
  type(".meetings-paste-name", "Vendor call");
  const std::string pasted = "Ada: The budget goes out on Friday.\nBo: I send it to Ada and book the venue.";
  type(".meetings-paste-text", pasted);
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-paste').requestSubmit(); return true;"));

  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"paste-transcript-error\"]')?.textContent ?? null;",
                    std::string(kParticipantReferencesInAnswer), std::chrono::seconds(180)));
  const std::string row = "[data-testid=session-history-row]";
  EXPECT_TRUE(shows("return [...document.querySelectorAll('" + row + " .meetings-title')].map(t => t.textContent);",
                    Json::array({"Vendor call"})));
  click(row);
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-text')].map(t => t.textContent);",
                    Json::array({pasted})));
  EXPECT_TRUE(shows("return document.querySelectorAll('.meetings-speaker').length;", 0));
  EXPECT_TRUE(shows("return !!document.querySelector('.chat');", false));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"make-summary-button\"]')?.textContent ?? null;",
                    "Make summary"));
  // The offer, below the meeting's heading, its account line and its tray; then the pasted
  // line, below the meeting's to-dos and its question box.
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('[data-testid=\"make-summary\"]').scrollIntoView({block: "
                                    "'start'}); return 1;"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "pasted-meeting-without-summary", {"[data-testid=\"make-summary\"]"}));
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-line').scrollIntoView({block: 'end'}); return 1;"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "pasted-meeting-transcript", {".meetings-line"}));

  // Opening the meeting warms its agent session; the summary is asked once that has settled, so
  // the two starts of the agent server never race each other on a loaded machine.
  ASSERT_TRUE(testing::wait_until([] { return warmed_meeting_session(); }, std::chrono::seconds(120)));
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);
  click("[data-testid=\"make-summary-button\"]");
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                    Json::array({"The budget goes out on Friday.", "Send the budget to Ada", "Book the venue"}),
                    std::chrono::seconds(60)));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"make-summary\"]')?.textContent ?? null;", nullptr));
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); "
                                    "return 1;"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "pasted-meeting-summary-made", {".meetings-note"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::workstream
