// The subscription to a scripted agent server's event stream: refused or ending streams,
// closing a subscription that is still reading, a send that fails under a healthy stream and a
// reply whose turn never drains.
#include "agent/chat_stream.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/agent_peer.h"
#include "support/log_capture.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Each chunk is an object with "data" and an optional "delay_ms". Some scripts hold the stream
// open by ending it with an empty chunk that is due an hour later (3600 * 1000 ms).
json event_route(json chunks) {
  return {{"method", "GET"}, {"path", "/global/event"}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"chunks", chunks}};
}

ChatStreamRequest request_for(const testing::PeerProcess& peer) {
  ChatStreamRequest request;
  request.base_url = peer.url("");
  request.emitter = ShellTarget{};
  request.agent_session_id = "ses_a";
  request.app_session_id = "meeting1";
  request.run = ChatRun{"run1", "chat1"};
  return request;
}

// Names the turn before it fails, so the caller has to clean up a subscription whose turn id is
// already known.
core::Task<std::expected<AgentTaskResult, AgentError>> failing_send(std::shared_ptr<TurnIdWatch> turn_id) {
  turn_id->set("msg_1");
  co_return std::unexpected(AgentError{AgentError::Kind::MessageSendFailed, "the relay refused"});
}

TEST(ChatStreamTest, RefusedStreamIsNotReady) {
  testing::TempDir dir;
  testing::LogCapture logs;
  // With a 404 the subscribe call itself must return the error instead of handing out a
  // subscription that could not deliver anything.
  auto peer = testing::scripted_agent_peer(
      dir, json::array({{{"method", "GET"}, {"path", "/global/event"}, {"status", 404}, {"body", "none"}}}));
  auto subscribed = testing::run(subscribe_chat_stream(request_for(peer)));
  ASSERT_FALSE(subscribed);
  EXPECT_EQ(subscribed.error().message(), "Event stream error: chat stream subscription was not ready");
  EXPECT_TRUE(logs.contains("chat-stream progress phase=connection_failed"));
}

TEST(ChatStreamTest, StreamEndingBeforeTheTurnClosedDrainsNothing) {
  testing::TempDir dir;
  // A line that starts with a colon is a comment in an event stream: it opens the stream without
  // delivering an event. Then the script runs out and the stream ends.
  auto peer = testing::scripted_agent_peer(dir, json::array({event_route({{{"data", ": hello\n\n"}}})}));
  auto subscribed = testing::run(subscribe_chat_stream(request_for(peer)));
  ASSERT_TRUE(subscribed) << subscribed.error().message();
  // The 60 s are a ceiling: the ended stream, not the clock, must make the drain report false, and
  // the state read next tells the two apart. Closing still succeeds on a stream that is already
  // gone.
  EXPECT_FALSE(testing::run(await_turn_drain(*subscribed, 60s)));
  EXPECT_EQ(subscribed->turn_state->get(), kTurnStreamEnded);
  EXPECT_TRUE(testing::run(await_turn_close(*subscribed)));
}

TEST(ChatStreamTest, ClosingASubscriptionThatIsStillReading) {
  testing::TempDir dir;
  testing::LogCapture logs;
  auto peer = testing::scripted_agent_peer(
      dir, json::array({event_route({{{"data", ": hello\n\n"}}, {{"data", ""}, {"delay_ms", 3600 * 1000}}})}));
  auto subscribed = testing::run(subscribe_chat_stream(request_for(peer)));
  ASSERT_TRUE(subscribed) << subscribed.error().message();
  // The next chunk is an hour away, so a close that waited for the stream to end by itself would
  // hang here.
  EXPECT_TRUE(testing::run(await_turn_close(*subscribed)));
  EXPECT_TRUE(logs.contains("chat-stream progress phase=turn_closed"));
}

TEST(ChatStreamTest, FailedSendKeepsItsOwnError) {
  testing::TempDir dir;
  auto peer = testing::scripted_agent_peer(
      dir, json::array({event_route({{{"data", ": hello\n\n"}}, {{"data", ""}, {"delay_ms", 3600 * 1000}}})}));
  // The stream stays healthy, so the failure comes from the send alone, and its own text must come
  // back rather than a stream error.
  auto sent = testing::run(send_with_chat_stream(request_for(peer), failing_send));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "Message send failed: the relay refused");
}

core::Task<std::expected<AgentTaskResult, AgentError>> answering_send(std::shared_ptr<TurnIdWatch> turn_id) {
  turn_id->set("msg_1");
  AgentTaskResult result;
  result.session_id = "ses_a";
  result.output = "The budget was approved.";
  co_return result;
}

// A stream that stays open and never tells the turn's end.
json silent_stream() { return event_route({{{"data", ": hello\n\n"}}, {{"data", ""}, {"delay_ms", 3600 * 1000}}}); }

TEST(ChatStreamTest, AReplyWhoseTurnMissesItsDrainStillCounts) {
  testing::TempDir dir;
  testing::LogCapture logs;
  auto peer = testing::scripted_agent_peer(dir, json::array({silent_stream()}));
  ChatStreamLimits limits;
  // The stream gives no end of turn, so this wait has to run out; 20 ms keeps the test short. The
  // missed drain is logged, yet the send's result is returned unchanged.
  limits.drain_wait = 20ms;
  auto sent = testing::run(send_with_chat_stream(request_for(peer), answering_send, limits));
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->output, "The budget was approved.");
  EXPECT_TRUE(logs.contains("chat-stream progress phase=turn_drain_incomplete"));
  EXPECT_TRUE(logs.contains("chat-stream progress phase=turn_closed"));
}

}  // namespace
}  // namespace quorvil::agent
