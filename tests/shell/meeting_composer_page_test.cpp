// Asking about an opened meeting in the chat window under a private X server, with the agent
// server the program starts and the fake model behind the relay: the question shown at once,
// a partial answer streaming in with Stop offered, then the whole answer; Stop on a second
// answer; an answer whose to-do block adds a to-do to the list, approved and run by the agent,
// its new file a card; a turn the model refuses, its text where the answer would be. With no
// meeting open, the first question prepares a meeting, which opens and keeps the streamed
// answer in its chat. Each is pictured.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "account/token_store.h"
#include "agent/opencode_agent_service.h"
#include "agent/managed_sidecar.h"
#include "host/chat_cancel_state.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/agent_runs.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/meeting_window_fixture.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

constexpr const char* kAsked = "2026-03-09_100000";
// A turn of the agent server on a loaded machine: its start, the session and the model's turn.
constexpr std::chrono::seconds kAnswerLimit{120};

class MeetingComposerPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The agent server keeps its homes, its temporary files and its logs in this test's folder.
    m_env.set("QUORVIL_DATA_DIR", (dir() / "data").string())
        .set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string())
        .set("TMPDIR", (dir() / "tmp").string())
        .set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    fs::create_directories(dir() / "tmp");
    m_cwd.emplace(dir() / "work");
    agent::set_managed_scope(std::nullopt);
    make_summarised_meeting(kAsked, "2026-03-09T10:00:00+01:00", "We approve the budget of 40,000 euros.",
                            "## Decisions\n- The budget is approved.\n");

    // The signed-in user's turns go through the relay of the product server, the model peer.
    if (!host->states().try_state<account::AuthState>()) {
      (void)host->states().try_manage(std::make_shared<account::AuthState>(
          std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()), nullptr));
    }
    (void)host->states().try_manage(std::make_shared<host::ChatCancelState>());
    // The approval starts an agent run, which the program's one run registry tracks.
    (void)host->states().try_manage(std::make_shared<sessions::RunCancellationState>());
    m_tokens = host->states().state<account::AuthState>().token_store;
    ASSERT_TRUE(m_tokens && m_tokens->save("relay-token"));
    testing::script_peer(m_model, {{"/api/model-job-profiles",
                                    {{{"json", testing::profile_document_json(
                                                   {{"task_execution", testing::relay_profile_json("gpt-relay")}})}}}}});
    m_keys.opencode.base_url = "";
    m_keys.opencode.port = testing::free_tcp_port();
    m_keys.opencode.use_velterand_server = true;
    m_keys.opencode.server_base_url = m_model.url("");
    // The key file names no sign-in server, so the relay gets its own token from the key file.
    m_keys.opencode.user_token = "relay-token";
    settings::install_self_check_api_keys(m_keys);
  }
  void TearDown() override {
    if (!host) return;
    testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), 60s);
    if (m_tokens) {
      EXPECT_TRUE(m_tokens->remove());
    }
    settings::install_self_check_api_keys(std::nullopt);
    MeetingWindowTest::TearDown();
  }

  void open_meeting() {
    const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kAsked + "\"]";
    ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
    click(row);
    ASSERT_TRUE(shows("return document.querySelector('.meetings-opened .aui-composer-input') !== null;", true));
  }

  void ask(const std::string& question) {
    auto typed = host->eval("chatbot", "const input = document.querySelector('.aui-composer-input');"
                                       "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')"
                                       ".set.call(input, " + Json(question).dump() + ");"
                                       "input.dispatchEvent(new Event('input', {bubbles: true})); return 1;");
    ASSERT_TRUE(typed) << typed.error().message;
    ASSERT_TRUE(shows("return document.querySelector('.aui-composer-send').disabled;", false));
    click(".aui-composer-send");
  }

  // The last exchange's state, reply text and error, as shown.
  ::testing::AssertionResult last_answer(const Json& expected, std::chrono::milliseconds limit = kAnswerLimit) {
    return host->shows("chatbot",
                       "const all = document.querySelectorAll('.meetings-composer .aui-assistant-message-root');"
                       "const last = all[all.length - 1];"
                       "return last ? [last.dataset.state, last.querySelector('.aui-assistant-message-content').textContent,"
                       " last.querySelector('.aui-message-error-root')?.textContent ?? null] : null;",
                       expected, limit);
  }

  void scroll_to(const std::string& selector) {
    auto scrolled = host->eval("chatbot", "document.querySelector(" + Json(selector).dump() +
                                              ").scrollIntoView({block: 'end'}); return 1;");
    ASSERT_TRUE(scrolled) << scrolled.error().message;
  }

  // The contents of the meeting's stored chat messages, in order.
  std::vector<std::string> stored(const std::string& id = kAsked) {
    std::vector<std::string> out;
    for (const auto& message : Json::parse(read(data(id) / "chat.json"))) out.push_back(message.value("content", ""));
    return out;
  }

  testing::PeerProcess m_model = testing::start_profile_peer();
  testing::ScopedEnv m_env;
  std::optional<testing::ScopedCwd> m_cwd;
  std::shared_ptr<account::TokenStore> m_tokens;
  settings::ApiKeysConfig m_keys = settings::default_app_config();
};

TEST_F(MeetingComposerPageTest, AnAnswerStreamsStopsAddsToDosAndFailsOnScreen) {
  const std::string plan = (folder(kAsked) / "output" / "launch-plan.md").string();
  testing::script_replies(
      m_model,
      Json::array({{{"contains", "What was decided"}, {"text", "The budget of 40,000 euros "}, {"pause", "first"},
                    {"rest", "was approved."}},
                   {{"contains", "Who pays"}, {"text", "Nobody has "}, {"pause", "second"}, {"rest", "said."}},
                   {{"contains", "Plan the launch"},
                    {"text", "Added.\n```todo_ops\n[{\"op\":\"add\",\"description\":\"Write the launch plan\","
                             "\"group\":\"NEW\",\"taskType\":\"doc\"}]\n```"}},
                   {{"contains", "Break the rules"}, {"status", 400}, {"message", "The model refused this request"}},
                   // The approved run's turn: it writes the new plan into the meeting's output folder.
                   {{"contains", "Write the launch plan"},
                    {"hold", "run"},
                    {"tools", Json::array({{{"name", "apply_patch"},
                                            {"arguments", {{"patchText", "*** Begin Patch\n*** Add File: " + plan +
                                                                             "\n+# Launch plan\n*** End Patch"}}}}})},
                    {"text", "Wrote the plan.\n```files_modified\n[{\"path\":" + Json(plan).dump() +
                                 ",\"backupPath\":\"\",\"summary\":\"The launch plan\"}]\n```"}}}));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_NO_FATAL_FAILURE(open_meeting());

  // A partial answer while the model is held, Stop offered and sending closed.
  ask("What was decided?");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-composer .aui-user-message-root')?.textContent ?? null;",
                    "What was decided?"));
  ASSERT_TRUE(last_answer(Json::array({"running", "The budget of 40,000 euros", nullptr})));
  EXPECT_TRUE(shows("return [!!document.querySelector('.aui-composer-cancel'),"
                    " document.querySelector('.aui-composer-send').disabled];",
                    Json::array({true, true})));
  scroll_to(".meetings-composer-row");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-streaming",
                                {".meetings-composer .aui-assistant-message-content", ".aui-composer-cancel"}));
  testing::release_held_answers(m_model, "first");
  ASSERT_TRUE(last_answer(Json::array({"final", "The budget of 40,000 euros was approved.", nullptr})));
  EXPECT_TRUE(shows("return document.querySelector('.aui-composer-cancel') === null;", true));
  scroll_to(".meetings-composer-row");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-answered",
                                {".meetings-composer .aui-user-message-root", ".meetings-composer .aui-assistant-message-content"}));

  // Stop during the second answer: the partial reply stays, the run is said stopped.
  ask("Who pays for it?");
  ASSERT_TRUE(last_answer(Json::array({"running", "Nobody has", nullptr})));
  click(".aui-composer-cancel");
  ASSERT_TRUE(last_answer(Json::array({"stopped", "Nobody has", nullptr})));
  scroll_to(".meetings-composer-row");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-stopped",
                                {".meetings-composer .aui-assistant-message-root[data-state=\"stopped\"]"}));
  testing::release_held_answers(m_model, "second");

  // The answer's to-do block adds a to-do the list shows.
  ask("Plan the launch");
  ASSERT_TRUE(last_answer(Json::array({"final", "Added.", nullptr})));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-todo-description')].map(d => d.textContent);",
                    Json::array({"Write the launch plan"})));
  scroll_to(".meetings-todos");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-todo-added", {".meetings-todo-description"}));

  // Approving runs the new to-do: the control closes while the run works, the new file is a card.
  const std::string approve = "return document.querySelector('[data-testid=\"todo-approve-execute\"]')?.disabled ?? null;";
  ASSERT_TRUE(shows(approve, false));
  click("[data-testid=\"todo-approve-execute\"]");
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.meetings-todo-status')?.textContent ?? null;", "In progress", kAnswerLimit));
  EXPECT_TRUE(shows(approve, true));
  testing::release_held_answers(m_model, "run");
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('[data-testid=\"todo-run-status\"]')?.textContent ?? null;",
                    "Run finished: 1 done, 0 failed", kAnswerLimit));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('[data-testid=\"file-card\"] .file-card-name')].map(c => c.textContent);",
                    Json::array({"launch-plan.md"})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-error\"]')?.textContent ?? null;", nullptr));
  EXPECT_TRUE(shows(approve, true));
  EXPECT_EQ(read(plan), "# Launch plan\n");
  scroll_to(".meetings-todos");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-approved-run", {"[data-testid=\"todo-run-status\"]"}));
  scroll_to("[data-testid=\"file-card\"]");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-approved-file", {"[data-testid=\"file-card\"]"}));

  // The model refuses: its error as the answer's text.
  ask("Break the rules");
  ASSERT_TRUE(last_answer(Json::array({"final", "[APIError] The model refused this request", nullptr})));

  // The product server cannot be reached: the turn ends with the agent's error on screen.
  m_keys.opencode.server_base_url = "http://127.0.0.1:9";
  settings::install_self_check_api_keys(m_keys);
  ask("Anything else?");
  ASSERT_TRUE(last_answer(Json::array({"failed", "", "Opencode error: Invalid configuration: Quorvil job profiles unavailable; retry or ask an administrator"})));
  scroll_to(".meetings-composer-row");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-failed", {".aui-message-error-root"}));

  const auto history = stored();
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[0], "What was decided?");
  EXPECT_EQ(history[1], "The budget of 40,000 euros was approved.");
  EXPECT_EQ(history.back(),
            "Error: Invalid configuration: Quorvil job profiles unavailable; retry or ask an administrator");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"chat-warmup-error\"]') === null;", true));
  (void)host->shell().close_window("chatbot");
}

TEST_F(MeetingComposerPageTest, WithNoMeetingOpenTheFirstQuestionOpensAMeetingThatKeepsItsChat) {
  testing::script_replies(m_model, Json::array({{{"contains", "What is on today"},
                                                 {"text", "Only the budget "},
                                                 {"pause", "first"},
                                                 {"rest", "review."}}}));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(shows("return document.querySelector('main.meetings > .meetings-composer h2')?.textContent ?? null;",
                    "Ask the assistant"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-no-meeting-open",
                                {".meetings-composer h2", ".aui-composer-input"}));

  ask("What is on today?");
  std::string id;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        auto opened = host->eval("chatbot", "return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;");
        if (!opened || !opened->is_string()) return false;
        id = opened->get<std::string>();
        return true;
      },
      kAnswerLimit));
  EXPECT_NE(id, kAsked);
  EXPECT_TRUE(shows("return document.querySelector('.meetings-opened .aui-user-message-root')?.textContent ?? null;",
                    "What is on today?"));
  ASSERT_TRUE(last_answer(Json::array({"running", "Only the budget", nullptr})));
  EXPECT_TRUE(shows("return !!document.querySelector('.meetings-opened .aui-composer-cancel');", true));
  scroll_to(".meetings-composer-row");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-composer-first-question-streaming",
                                {".meetings-opened .aui-user-message-root", ".aui-composer-cancel"}));
  testing::release_held_answers(m_model, "first");
  ASSERT_TRUE(last_answer(Json::array({"final", "Only the budget review.", nullptr})));
  EXPECT_EQ(stored(id), (std::vector<std::string>{"What is on today?", "Only the budget review."}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
