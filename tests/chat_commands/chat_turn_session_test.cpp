// A meeting's agent session that the agent server no longer knows: the next question of the
// meeting makes a fresh session and is answered in it. A network failing the question's
// request: retried twice, then once in a fresh session, then the turn's error.
#include <gtest/gtest.h>

#include "agent/sidecar_start.h"
#include "chat_commands/chat_turn_fixture.h"
#include "chat_commands/chat_turn_steps.h"
#include "support/net_helpers.h"
#include "support/run_task.h"

namespace quorvil::chat_commands {
namespace {

using turn_testing::ChatTurnTest;
using turn_testing::kTurnLimit;

TEST_F(ChatTurnTest, ASessionDeletedOnTheServerIsMadeAgainAndTheQuestionAnswered) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, nlohmann::json::array({{{"contains", "First question"}, {"text", "First."}},
                                                           {{"contains", "Second question"}, {"text", "Second."}}}));
  auto first = testing::run(run_chat_turn(params("First question"), context()), kTurnLimit);
  ASSERT_TRUE(first) << first.error().message;
  auto sessions = testing::run(m_manager->agent_session_cache());
  ASSERT_TRUE(sessions.contains("m1"));
  const std::string deleted = sessions.at("m1");

  core::net::HttpRequest removal;
  removal.method = "DELETE";
  removal.url = "/session/" + deleted;
  ASSERT_EQ(send(std::move(removal)).status, 200);

  auto second = testing::run(run_chat_turn(params("Second question"), context()), kTurnLimit);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->terminal_error);
  EXPECT_EQ(history().back().content, "Second.");
  sessions = testing::run(m_manager->agent_session_cache());
  ASSERT_TRUE(sessions.contains("m1"));
  EXPECT_NE(sessions.at("m1"), deleted) << "the meeting works in a fresh agent session";
}

// The waits before the network retries, taken at once.
core::Task<void> no_retry_wait(std::chrono::milliseconds) { co_return; }

// The agent server reached through a way that resets the questions' requests unanswered (the
// event stream and the sessions pass): failures that stop after two retries end in the reply;
// failures that last end, after a try in a fresh session, in the turn's error.
TEST_F(ChatTurnTest, QuestionsTheNetworkFailsAreRetriedThenAnsweredOrEndInTheTurnsError) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, nlohmann::json::array({{{"contains", "approved"}, {"text", "Yes, approved."}}}));
  auto started = testing::run(agent::start(*service), kTurnLimit);
  ASSERT_TRUE(started) << started.error().message();
  set_network_retry_wait_for_tests(no_retry_wait);
  struct Case {
    std::string question;
    std::string drop_first;  // "-1": every one
    int dropped;
    std::optional<std::string> reply;  // none: the turn ends in its error
  };
  const std::vector<Case> cases = {
      {"Is the budget approved?", "2", 2, "Yes, approved."},
      {"Are we on budget?", "-1", 4, std::nullopt},  // three tries in the session, one in a fresh one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    {
      std::lock_guard lock(m_mutex);
      m_events.clear();
    }
    auto proxy = testing::PeerProcess::start("agent_proxy_peer.py",
                                             {"--upstream", service->base_url, "--drop-first", c.drop_first});
    ASSERT_TRUE(proxy) << proxy.error().message;
    auto through_proxy = *service;
    through_proxy.base_url = proxy->url("");
    auto job = [through_proxy](std::string) -> core::Task<agent::OpencodeAgentService> { co_return through_proxy; };
    ChatTurnContext broken{*m_manager, *m_cancel, m_harness.app(), {}, job, {}};

    ::testing::internal::CaptureStdout();
    auto turn = testing::run(run_chat_turn(params(c.question), broken), kTurnLimit);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(turn) << turn.error().message;
    std::vector<std::string> statuses;
    for (const auto& event : chat_events()) {
      if (event["type"] == "status") statuses.push_back(event["state"].get<std::string>());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"running", "reconnecting", "reconnecting"}));
    int dropped = 0;
    auto seen = testing::fetch_json(proxy->url("/__peer/requests"));
    ASSERT_TRUE(seen && seen->is_array()) << (seen ? seen->dump() : seen.error().message);
    for (const auto& request : *seen) {
      if (request.value("dropped", false)) ++dropped;
    }
    EXPECT_EQ(dropped, c.dropped);
    const auto kept = history();
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[kept.size() - 2].content, c.question);
    EXPECT_EQ(kept.back().role, "assistant");

    if (c.reply) {
      EXPECT_FALSE(turn->terminal_error);
      EXPECT_EQ(chat_events().back()["type"], "final");
      EXPECT_EQ(kept.back().content, *c.reply);
      EXPECT_EQ(printed.find("re-resolving"), std::string::npos) << printed;
      continue;
    }
    ASSERT_TRUE(turn->terminal_error);
    const std::string shown = turn->terminal_error->error;
    ASSERT_TRUE(shown.starts_with("Opencode error: ")) << shown;
    const std::string cause = shown.substr(std::string_view("Opencode error: ").size());
    EXPECT_EQ(turn->terminal_error->session_id, "m1");
    EXPECT_EQ(chat_events().back()["type"], "error");
    EXPECT_EQ(chat_events().back()["error"], shown);
    EXPECT_NE(cause.find("Connection reset by peer"), std::string::npos) << cause;
    EXPECT_NE(printed.find("stale for app_session=m1, re-resolving: Message send failed: "), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[send_message] opencode error: " + cause), std::string::npos) << printed;
    EXPECT_EQ(kept.back().content, "Error: " + cause);
    EXPECT_FALSE(asked(c.question)) << "the question never reached the model";
  }
  set_network_retry_wait_for_tests(nullptr);
}

}  // namespace
}  // namespace quorvil::chat_commands
