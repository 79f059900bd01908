// A meeting's agent session that the agent server no longer knows: the next question of the
// meeting makes a fresh session and is answered in it. A network that keeps failing the
// question's request: retried twice, then once in a fresh session, then the turn's error.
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

// The agent server reached through a way that closes every question's request unanswered: the
// event stream and the sessions work, the question never arrives.
TEST_F(ChatTurnTest, AQuestionTheNetworkKeepsFailingEndsInTheTurnsErrorAfterEveryRetry) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  auto started = testing::run(agent::start(*service), kTurnLimit);
  ASSERT_TRUE(started) << started.error().message();
  auto proxy = testing::PeerProcess::start("agent_proxy_peer.py", {"--upstream", service->base_url});
  ASSERT_TRUE(proxy) << proxy.error().message;
  set_network_retry_wait_for_tests(no_retry_wait);
  auto through_proxy = *service;
  through_proxy.base_url = proxy->url("");
  auto job = [through_proxy](std::string) -> core::Task<agent::OpencodeAgentService> { co_return through_proxy; };
  ChatTurnContext broken{*m_manager, *m_cancel, m_harness.app(), {}, job, {}};

  ::testing::internal::CaptureStdout();
  auto turn = testing::run(run_chat_turn(params("Are we on budget?"), broken), kTurnLimit);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  set_network_retry_wait_for_tests(nullptr);
  ASSERT_TRUE(turn) << turn.error().message;
  ASSERT_TRUE(turn->terminal_error);
  const std::string shown = turn->terminal_error->error;
  ASSERT_TRUE(shown.starts_with("Opencode error: ")) << shown;
  const std::string cause = shown.substr(std::string_view("Opencode error: ").size());
  EXPECT_EQ(turn->terminal_error->session_id, "m1");

  std::vector<std::string> statuses;
  for (const auto& event : chat_events()) {
    if (event["type"] == "status") statuses.push_back(event["state"].get<std::string>());
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "reconnecting", "reconnecting"}));
  EXPECT_EQ(chat_events().back()["type"], "error");
  EXPECT_EQ(chat_events().back()["error"], shown);
  EXPECT_NE(cause.find("Connection reset by peer"), std::string::npos) << cause;
  EXPECT_NE(printed.find("stale for app_session=m1, re-resolving: Message send failed: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("[send_message] opencode error: " + cause), std::string::npos) << printed;

  // Three tries in the meeting's session and one in a fresh one; the question and the error kept.
  int questions = 0;
  auto seen = testing::fetch_json(proxy->url("/__peer/requests"));
  ASSERT_TRUE(seen && seen->is_array()) << (seen ? seen->dump() : seen.error().message);
  for (const auto& request : *seen) {
    if (request.value("dropped", false)) ++questions;
  }
  EXPECT_EQ(questions, 4);
  const auto kept = history();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].content, "Are we on budget?");
  EXPECT_EQ(kept[1].role, "assistant");
  EXPECT_EQ(kept[1].content, "Error: " + cause);
  EXPECT_FALSE(asked("Are we on budget?")) << "the question never reached the model";
}

}  // namespace
}  // namespace quorvil::chat_commands
