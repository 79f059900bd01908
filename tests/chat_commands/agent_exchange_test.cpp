// One chat exchange with the real agent server the program starts, the fake model behind the
// relay: the streamed reply as tokens in order, two pictures that reach the model, a job that
// takes no pictures refusing before it sends, the stored and announced final reply, and the
// end of a run's registration that a newer run replaced.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "agent/agent_tasks.h"
#include "agent/job_registration.h"
#include "chat/chat_history.h"
#include "chat_commands/agent_exchange.h"
#include "shell/headless/headless_shell.h"
#include "support/agent_sidecar.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::chrono::seconds kExchangeLimit{180};
// Bare base64 without the data URL prefix. The test adds the prefix when it builds the image and
// later searches the model's request for this same text, so the two constants must differ, or one
// picture could stand in for the other.
constexpr std::string_view kRedPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
constexpr std::string_view kBluePixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// The cases share one agent server and one fake model, put back as they started after each.
class ChatAgentExchangeTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  // Runs one plain task first, because an exchange continues an agent session that already exists
  // and m_session is empty until this task returns its id. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE: a failed ASSERT in a helper only leaves the helper, and the test
  // would go on without a session.
  void start_model() {
    ASSERT_NO_FATAL_FAILURE(relay_through_shared_model(m_model));
    auto folder = agent::TaskFolder::create();
    ASSERT_TRUE(folder) << folder.error().message;
    auto first = testing::run(agent::run_task(*service, *folder, "first"), kExchangeLimit);
    ASSERT_TRUE(first) << first.error().message();
    m_session = first->session_id;
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      // Other events are dropped here, so the checks on m_events can expect a chat payload in each
      // entry.
      if (event.event != "chat:event") return;
      std::lock_guard lock(m_mutex);
      m_events.push_back(event.payload);
    });
  }

  // Fills the request by position, so the values must keep the order of the fields in
  // AgentExchangeRequest. m_session is the agent's own session, while "meeting1" and "run1" are
  // the ids that come back as sessionId and runId in the token events. Needs start_model first,
  // and the request points at m_shell, so it must not outlive the fixture.
  AgentExchangeRequest exchange(const std::string& prompt, std::vector<chat::InlineImage> images = {}) {
    return {*service, agent::ShellTarget{&m_shell}, m_session, prompt, std::move(images), "meeting1", "run1", {}};
  }

  // Null until start_model has run; the fixture doesn't delete it.
  const testing::PeerProcess* m_model = nullptr;
  std::string m_session;
  shell::HeadlessShell m_shell;
  // Guards m_events, which the observer appends to and the test reads.
  std::mutex m_mutex;
  std::vector<json> m_events;
};

TEST_F(ChatAgentExchangeTest, AStreamedReplyArrivesAsTokensWithBothPictures) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  std::vector<chat::InlineImage> images = {
      {"image/png", "data:image/png;base64," + std::string(kRedPixel), "red.png"},
      {"image/png", "data:image/png;base64," + std::string(kBluePixel), "blue.png"}};
  // Created before the exchange starts, since the line checked below is logged while the exchange
  // runs.
  testing::LogCapture logs;
  auto outcome = testing::run(run_chat_agent_exchange(exchange("one two three", images)), kExchangeLimit);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->output, "Echo: one two three");
  EXPECT_FALSE(is_network_error(outcome));
  EXPECT_TRUE(logs.contains("chat-stream progress phase=turn_drained"));
  {
    std::lock_guard lock(m_mutex);
    std::string joined;
    for (const auto& event : m_events) {
      EXPECT_EQ(event["type"], "token");
      EXPECT_EQ(event["runId"], "run1");
      EXPECT_EQ(event["sessionId"], "meeting1");
      // Joined before comparing because the split into tokens isn't fixed: "Echo: " followed by
      // "one two three" passes just as one whole token does, but a lost, repeated or swapped piece
      // fails.
      joined += event["token"].get<std::string>();
    }
    EXPECT_FALSE(m_events.empty());  // the relay's protocol may deliver the answer in one piece
    EXPECT_EQ(joined, "Echo: one two three");
  }
  const auto requests = testing::fetch_json(m_model->url("/__peer/requests")).value();
  // The model's list also holds earlier requests, such as the first task's, so the last entry is
  // the one this exchange caused. The body has to be a JSON string, or this conversion throws.
  const std::string asked = requests.back()["body"];
  EXPECT_NE(asked.find(kRedPixel), std::string::npos);
  EXPECT_NE(asked.find(kBluePixel), std::string::npos);
}

TEST_F(ChatAgentExchangeTest, AJobWithoutImageInputRefusesBeforeSending) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  auto request = exchange("look", {{"image/png", "data:image/png;base64," + std::string(kRedPixel), "red.png"}});
  sidecars::ResolvedJobProfile profile;
  profile.version = std::string(64, 'e');
  profile.job = "task_execution";
  // The path repeats the version and the job set above, so the relay address and the profile name
  // the same job.
  profile.relay_base = m_model->url("/api/model-job-relay/" + profile.version + "/task_execution/v1");
  profile.profile.model = "gpt-relay";
  profile.profile.protocol = "chat_completions";
  profile.profile.context_window = 128000;
  profile.profile.output_limit = 8192;
  // The request carries one picture, and this is the setting that the refusal depends on.
  profile.profile.image_input = false;
  request.agent.job_profile = profile;
  request.agent.job_model_required = true;
  request.agent.model = agent::job_provider_id(profile) + "/gpt-relay";
  // Counted after start_model, whose task has already asked the model. The cases share that model,
  // so a fixed number would depend on which cases ran before; an equal count afterwards shows that
  // the refused exchange sent nothing.
  const auto asked_before = testing::fetch_json(m_model->url("/__peer/requests")).value().size();
  auto refused = testing::run(run_chat_agent_exchange(std::move(request)), kExchangeLimit);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Invalid configuration: This task uses screenshots"))
      << refused.error().message();
  EXPECT_FALSE(is_network_error(refused));
  EXPECT_EQ(testing::fetch_json(m_model->url("/__peer/requests")).value().size(), asked_before);
}

TEST_F(ChatAgentExchangeTest, TheFinalReplyIsStoredAndAnnouncedAndOnlyItsOwnRunIsReleased) {
  shell::HeadlessShell shell;
  // Unlike m_events this list has no lock: the test relies on the reply having been announced by
  // the time finish_assistant_reply returns.
  std::vector<json> events;
  shell.set_event_observer([&](const shell::EmittedEvent& event) {
    if (event.event == "chat:event") events.push_back(event.payload);
  });
  fs::create_directories(root / "sessions" / "m1" / "data");
  const auto store = storage::StorageRoot::fixed(root / "sessions");
  host::AppHandle app{&shell, nullptr};
  finish_assistant_reply(app, store, "m1", "run1", "The budget was approved.");
  auto history = chat::load_chat_messages(store, "m1");
  ASSERT_TRUE(history) << history.error().message();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].role, "assistant");
  EXPECT_EQ((*history)[0].content, "The budget was approved.");
  EXPECT_TRUE((*history)[0].attachments.empty());
  EXPECT_TRUE((*history)[0].created_at.ends_with("+00:00")) << (*history)[0].created_at;
  // Looks at the raw file, because the loaded message would have an empty list whether the key was
  // left out or stored as an empty array.
  EXPECT_EQ(testing::read_file(root / "sessions" / "m1" / "data" / "chat.json").find("attachments"), std::string::npos);
  ASSERT_EQ(events.size(), 1u);
  // Compares the whole object, so an extra or missing key fails too; the order of the keys doesn't
  // matter.
  EXPECT_EQ(events[0], (json{{"type", "final"}, {"runId", "run1"}, {"sessionId", "m1"},
                             {"fullContent", "The budget was approved."}}));

  host::ChatCancelState state;
  auto older = state.register_run("m1", "run1");
  auto newer = state.register_run("m1", "run2");
  // run2 has already taken the meeting's place from run1, so this late release must change
  // nothing. If it went by the meeting alone, the newer run would no longer count as running.
  release_chat_run(state, "m1", "run1");
  EXPECT_EQ(state.running_run("m1"), "run2");
  release_chat_run(state, "m1", "run2");
  EXPECT_FALSE(state.any_running());
}

TEST_F(ChatAgentExchangeTest, AStoppedServerIsNoNetworkFailureOfTheStream) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  // The session comes from the running server, which leaves the address changed below as the only
  // thing wrong with the request.
  auto request = exchange("hello");
  request.agent.base_url = "http://127.0.0.1:9";  // nothing listens there
  auto outcome = testing::run(run_chat_agent_exchange(std::move(request)), kExchangeLimit);
  ASSERT_FALSE(outcome);
  // The stream is opened first: a refused port ends the exchange as a stream error, which the
  // turn neither retries nor takes for a stale session.
  EXPECT_EQ(outcome.error().kind, agent::AgentError::Kind::EventStreamError) << outcome.error().message();
  EXPECT_FALSE(is_network_error(outcome));
}

}  // namespace
}  // namespace quorvil::chat_commands
