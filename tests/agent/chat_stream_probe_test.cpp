// The chat stream probe: the captured tokens must add up to the task's answer; against the
// real server with the fake model provider a turn passes, an answer too long to capture fails
// the contract, and a server whose event stream cannot be opened fails the subscription.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/agent_tasks.h"
#include "agent/chat_stream_probe.h"
#include "agent/sidecar_scope.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/agent_server.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"

namespace quorvil::agent {
namespace {

constexpr std::chrono::seconds kProbeLimit{240};

TEST(ChatStreamContractTest, TokensMustAddUpToTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::string answer;
    bool adds_up;
  };
  const std::vector<Case> cases = {
      {"trimmed on both sides", {"Hello", " world"}, "Hello world\n", true},
      {"no token", {}, "Echo: hi", false},
      {"no token, no answer", {}, "", false},
      {"a token short", {"Hello"}, "Hello world", false},
      {"a token too many", {"Hello", " world", "!"}, "Hello world", false},
      {"an overflow", {std::string(kChatCaptureLimit, 'x'), "y"}, std::string(kChatCaptureLimit, 'x'), false},
      {"exactly the limit", {std::string(kChatCaptureLimit - 1, 'x'), "y"}, std::string(kChatCaptureLimit - 1, 'x') + "y",
       true},
  };
  for (const Case& c : cases) {
    ChatTokenCapture capture;
    for (const std::string& token : c.tokens) capture_chat_token(capture, token);
    EXPECT_EQ(chat_stream_adds_up(capture, c.answer), c.adds_up) << c.name;
    EXPECT_EQ(capture.tokens, c.tokens.size()) << c.name;
  }
}

class ChatStreamProbeTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    cwd.emplace(root / "work");
    sessions::set_active_account_scope(0);
    set_managed_scope(std::nullopt);
  }
  void TearDown() override {
    testing::run(manager->stop_all_sidecars(), std::chrono::seconds(60));
    sessions::set_active_account_scope(std::nullopt);
    AgentRootTest::TearDown();
  }

  OpencodeAgentService probe_service(std::uint16_t model_port) {
    auto config = app::parse_api_keys_config(fmt::format(
        "[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
        "server_base_url = \"http://127.0.0.1:{}\"\nuser_token = \"relay-token\"\n",
        testing::free_tcp_port(), model_port));
    if (!config) throw std::runtime_error(config.error().message);
    OpencodeAgentService built = create_opencode_agent_service(config->opencode);
    built.sidecar_manager = manager;
    return built;
  }

  std::optional<testing::ScopedCwd> cwd;
  std::shared_ptr<sidecars::SidecarManager> manager = std::make_shared<sidecars::SidecarManager>();
};

TEST_F(ChatStreamProbeTest, ATurnOfTheRealServerAddsUpAndAnAnswerTooLongDoesNot) {
  auto model = testing::PeerProcess::start("model_peer.py");
  ASSERT_TRUE(model) << model.error().message;
  const OpencodeAgentService service = probe_service(model->port());
  auto opened = testing::run(run_task(service, "open", {}), kProbeLimit);
  ASSERT_TRUE(opened) << opened.error().message();
  const std::string session = opened->session_id;

  auto probed = testing::run(probe_chat_stream(service, session, "probe the stream"), kProbeLimit);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(*probed, "Echo: probe the stream");

  auto too_long = testing::run(probe_chat_stream(service, session, std::string(kChatCaptureLimit, 'x')), kProbeLimit);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "chat_stream_contract_failed");
}

TEST_F(ChatStreamProbeTest, AnEventStreamThatCannotOpenFailsTheSubscription) {
  OpencodeAgentService service = probe_service(9);
  service.base_url = fmt::format("http://127.0.0.1:{}", testing::free_tcp_port());
  auto probed = testing::run(probe_chat_stream(service, "ses_x", "hi"), kProbeLimit);
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error(), "chat_subscription_failed");
}

}  // namespace
}  // namespace quorvil::agent
