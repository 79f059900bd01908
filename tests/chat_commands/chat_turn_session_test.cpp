// A meeting's agent session that the agent server no longer knows: the next question of the
// meeting makes a fresh session and is answered in it.
#include <gtest/gtest.h>

#include "chat_commands/chat_turn_fixture.h"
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

}  // namespace
}  // namespace quorvil::chat_commands
