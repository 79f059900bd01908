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
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"

namespace quorvil::agent {
namespace {

// Given to each run call on its own, not to a whole test: the first probe test uses it three
// times, once to open the session and once per probe.
constexpr std::chrono::seconds kProbeLimit{240};

TEST(ChatStreamContractTest, TokensMustAddUpToTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::string answer;
    bool adds_up;
  };
  // Trimming lets "Hello" + " world" match "Hello world\n". A capture without tokens fails even
  // against an empty answer. In the overflow case the answer equals the part that fits, so the
  // mismatch can come only from the capture remembering that "y" did not. With limit - 1 plus 1
  // characters the turn still passes, so the limit itself is allowed.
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
    // Tokens are counted even when their text no longer fits: the overflow case expects 2.
    EXPECT_EQ(capture.tokens, c.tokens.size()) << c.name;
  }
}

using ChatStreamProbeTest = testing::ProgramAgentTest;

TEST_F(ChatStreamProbeTest, ATurnOfTheRealServerAddsUpAndAnAnswerTooLongDoesNot) {
  auto model = testing::PeerProcess::start("model_peer.py");
  ASSERT_TRUE(model) << model.error().message;
  const OpencodeAgentService service = relay_service(model->port());
  auto folder = TaskFolder::create();
  ASSERT_TRUE(folder) << folder.error().message;
  auto opened = testing::run(run_task(service, *folder, "open"), kProbeLimit);
  ASSERT_TRUE(opened) << opened.error().message();
  const std::string session = opened->session_id;

  auto probed = testing::run(probe_chat_stream(service, session, "probe the stream"), kProbeLimit);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(*probed, "Echo: probe the stream");

  // The prompt alone fills the capture and the echoed reply adds the six characters of "Echo: ",
  // so the answer runs past the limit.
  auto too_long = testing::run(probe_chat_stream(service, session, std::string(kChatCaptureLimit, 'x')), kProbeLimit);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "chat_stream_contract_failed");
}

TEST_F(ChatStreamProbeTest, AnEventStreamThatCannotOpenFailsTheSubscription) {
  OpencodeAgentService service = relay_service(9);
  // The address is replaced by a port with nothing listening, so the probe must fail before the
  // made-up session id or the model port 9 can matter.
  service.base_url = fmt::format("http://127.0.0.1:{}", testing::free_tcp_port());
  auto probed = testing::run(probe_chat_stream(service, "ses_x", "hi"), kProbeLimit);
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error(), "chat_subscription_failed");
}

}  // namespace
}  // namespace quorvil::agent
