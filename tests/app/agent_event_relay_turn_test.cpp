// The relay during real turns of the agent server the program starts, with the fake model:
// while the command listens, turns run one after another in one agent session; the page gets
// each turn's events in order (the user's text before the model's answer) and the answer
// counts them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "agent/agent_tasks.h"
#include "app/agent_event_relay.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "support/run_task.h"

namespace quorvil::app {
namespace {

using core::Json;
constexpr std::chrono::seconds kTurnLimit{120};

// Keeps what the command publishes, in order.
class KeptEvents final : public EventEmitter {
 public:
  void emit(BridgeEvent event) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
  }
  std::vector<std::pair<std::string, Json>> messages() {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& event : m_events) out.push_back(bridge_event_message(event));
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<BridgeEvent> m_events;
};

class AgentEventRelayTurnTest : public testing::ProgramAgentTest {};

// The position of the first relayed event from `from` on whose text contains `text`.
std::optional<std::size_t> first_mention(const std::vector<std::pair<std::string, Json>>& relayed, const std::string& text,
                                         std::size_t from = 0) {
  for (std::size_t i = from; i < relayed.size(); ++i) {
    if (relayed[i].second["event"].dump().find(text) != std::string::npos) return i;
  }
  return std::nullopt;
}

TEST_F(AgentEventRelayTurnTest, TheEventsOfTurnsAreRelayedInOrder) {
  auto model = testing::PeerProcess::start("model_peer.py");
  ASSERT_TRUE(model) << model.error().message;
  service = relay_service(model->port());
  // The command builds its client from the key file: it names the same server.
  testing::write_file(root / "api_keys.toml", fmt::format("[opencode]\nbase_url = \"\"\nport = {}\n", service->port));
  auto folder = agent::TaskFolder::create();
  ASSERT_TRUE(folder) << folder.error().message;
  auto first = testing::run(agent::run_task(*service, *folder, "first"), kTurnLimit);
  ASSERT_TRUE(first) << first.error().message();
  const std::string session = first->session_id;

  testing::CommandHarness harness;
  auto kept = std::make_shared<KeptEvents>();
  harness.states().manage(std::make_shared<EventEmitterState>(EventEmitterState{kept}));
  auto pending = harness.invoke("opencode_stream_events", Json{{"sessionId", session}});
  ASSERT_TRUE(pending.dispatched());
  // Turns until the command has listened long enough: the stream may open after the first.
  int turns = 0;
  while (!pending.answered()) {
    const std::string text = fmt::format("turn {}", ++turns);
    auto reply = testing::run(agent::run_task_in_session(*service, session, text), kTurnLimit);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->output, "Echo: " + text);
  }
  auto answer = pending.wait(kTurnLimit);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);

  const auto relayed = kept->messages();
  EXPECT_EQ(answer->value, (Json{{"success", true}, {"data", relayed.size()}}));
  for (const auto& [name, payload] : relayed) {
    EXPECT_EQ(name, "opencode:event");
    EXPECT_EQ(payload["sessionId"], session);
  }
  // Each turn the stream saw whole: its question before its answer; at least one was seen.
  int seen = 0;
  for (int turn = 1; turn <= turns; ++turn) {
    const std::string text = fmt::format("turn {}", turn);
    const auto asked = first_mention(relayed, "\"" + text + "\"");
    const auto answered = first_mention(relayed, "Echo: " + text + "\"");
    if (!asked || !answered) continue;
    ++seen;
    // The question, the model's step starting, its answer, the step finishing.
    const auto started = first_mention(relayed, "step-start", *asked);
    const auto finished = first_mention(relayed, "step-finish", *asked);
    ASSERT_TRUE(started && finished) << text;
    EXPECT_LT(*started, *answered) << text;
    EXPECT_LT(*answered, *finished) << text;
  }
  EXPECT_GE(seen, 1) << Json(relayed).dump();
}

}  // namespace
}  // namespace quorvil::app
