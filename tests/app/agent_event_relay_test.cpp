// Relaying an agent session's events to the front end through the dispatcher: the session's
// events of the stream, in order, as "opencode:event" and their count as the answer; none for a
// quiet session; the stream's error when no server answers.
#include "app/agent_event_relay.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/agent_peer.h"
#include "support/agent_server.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"

namespace quorvil::app {
namespace {

using core::Json;

// The server's events of one session as the front end gets them, in the order it got them.
class AgentEventRelayTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    // The command publishes through this state. It shares m_bridge, so what is published can be
    // read from m_receiver later.
    m_harness.states().manage(std::make_shared<EventEmitterState>(EventEmitterState{m_bridge}));
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event == "opencode:event") m_relayed.push_back(event.payload);
    });
  }

  // The command takes only a session id, so the server's address has to reach it through the key
  // file, written before the call.
  void use_server_at(const std::string& base_url) {
    testing::write_file(root / "api_keys.toml", fmt::format("[opencode]\nbase_url = \"{}\"\nport = 0\n", base_url));
  }

  // Gives a null value after a failed call, so the comparison in the test fails as well instead of
  // reading an answer that is not there.
  Json relay(const Json& args) {
    auto answer = m_harness.call("opencode_stream_events", args);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer && answer->ok ? answer->value : Json();
  }

  // Forwards what the bridge holds to the page, then stops it.
  void forward() {
    // Closing first lets the bridge loop deliver what is still held and then end; an open bridge
    // would keep it waiting until the 10 s limit. The receiver is moved away, so this can be
    // called once in a test.
    m_bridge->close();
    auto done = core::Runtime::global().block_on(run_event_bridge(m_harness.app(), std::move(m_receiver)),
                                                  std::chrono::seconds(10));
    ASSERT_TRUE(done) << done.error().message;
  }

  testing::CommandHarness m_harness;
  std::shared_ptr<EventBridge> m_bridge = std::make_shared<EventBridge>();
  // Subscribed while the fixture is built, before a command can publish, because a broadcast
  // receiver gets only what is sent after it subscribed. It has to stay below m_bridge, which its
  // initialiser uses.
  core::BroadcastReceiver<BridgeEvent> m_receiver = m_bridge->subscribe();
  std::vector<Json> m_relayed;
};

std::string data_line(const Json& event) { return "data: " + event.dump() + "\n\n"; }

TEST_F(AgentEventRelayTest, TheSessionsEventsReachThePageInOrder) {
  const Json step = {{"payload",
                      {{"type", "message.part.updated"},
                       {"properties", {{"sessionID", "ses_1"}, {"part", {{"type", "step-start"}}}}}}}};
  // Same as step except for the session, so only the session id can be the reason it is left out.
  const Json other = {{"payload",
                       {{"type", "message.part.updated"},
                        {"properties", {{"sessionID", "ses_2"}, {"part", {{"type", "step-start"}}}}}}}};
  const Json delta = {{"payload",
                       {{"type", "message.part.delta"},
                        {"properties", {{"sessionID", "ses_1"}, {"field", "text"}, {"delta", "Echo: hi"}}}}}};
  // All four events arrive in one chunk. Two of them count for ses_1, the step and the delta;
  // server.connected names no session and the other one belongs to ses_2.
  const std::string events = data_line({{"payload", {{"type", "server.connected"}}}}) + data_line(step) +
                             data_line(other) + data_line(delta);
  testing::TempDir peer_dir;
  // The stream ends after its only chunk, so the command can answer without waiting for its
  // listening time to pass. The same route serves the second call.
  auto peer = testing::scripted_agent_peer(
      peer_dir, Json::array({{{"method", "GET"},
                              {"path", "/global/event"},
                              {"headers", {{"Content-Type", "text/event-stream"}}},
                              {"chunks", {{{"data", events}}}}}}));
  use_server_at(peer.url(""));

  EXPECT_EQ(relay({{"sessionId", "ses_1"}}), (Json{{"success", true}, {"data", 2}}));
  // A session the stream says nothing about.
  EXPECT_EQ(relay({{"sessionId", "ses_3"}}), (Json{{"success", true}, {"data", 0}}));
  // Both calls are over by now, so the list below also shows that the one for ses_3 published
  // nothing.
  forward();
  // The page gets a translated form: the step start becomes an Action with the session as its
  // target, and the text delta becomes a Thinking message.
  EXPECT_EQ(m_relayed, (std::vector<Json>{
                           Json{{"event", {{"Action", {{"action", "step-start"}, {"target", "ses_1"}}}}}, {"sessionId", "ses_1"}},
                           Json{{"event", {{"Thinking", {{"message", "Echo: hi"}}}}}, {"sessionId", "ses_1"}}}));
}

TEST_F(AgentEventRelayTest, WithoutAServerTheStreamsErrorIsAnswered) {
  use_server_at(fmt::format("http://127.0.0.1:{}", testing::free_tcp_port()));
  const Json answer = relay({{"sessionId", "ses_1"}});
  // The call itself succeeds, as relay() expects; the failure is reported inside the answer, with
  // an error text in place of the count.
  EXPECT_EQ(answer["success"], false);
  EXPECT_FALSE(answer.contains("data")) << answer.dump();
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Event stream error: ")) << answer.dump();
  forward();
  EXPECT_TRUE(m_relayed.empty());

  // A missing argument is different: the command is refused as a whole, and the error names the
  // argument. The call goes to the harness directly because relay() would count the refusal as a
  // test failure.
  auto missing = m_harness.call("opencode_stream_events", Json::object());
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->ok);
  EXPECT_NE(missing->error_text().find("sessionId"), std::string::npos) << missing->error_text();
}

}  // namespace
}  // namespace quorvil::app
