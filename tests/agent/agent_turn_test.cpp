// Turns sent through the send path to the real agent server with the fake model provider:
// the reply comes back and the meeting's timing journal records the request; turns of one
// session run one after another; many turns open at once leave the run time's blocking pool
// free, so a health probe still answers.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>


#include "agent/agent_health.h"
#include "agent/agent_home.h"
#include "agent/send_message.h"
#include "core/join_handle.h"
#include "storage/storage_root.h"
#include "support/agent_peer.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using SendHandle = core::JoinHandle<AgentResult<std::string>>;

// The cases share one server, launched once from the suite's first service, and one fake
// model; both are put back as they started after each case.
class AgentTurnTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    log.emplace(root / "events.log", true);
  }

  // The server routed to the model peer; the service sends to the "notetaker" agent.
  void start_server() {
    ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
    route_to_model(model.port());
    service->agent = "notetaker";
    service->model = "fake/fake-model";
  }

  SendHandle send_text(const std::string& session, const std::string& text) {
    return SendHandle::spawn(send_message(*service, session, text, TurnLimits{}, *log));
  }

  static std::string reply_text(const std::string& body) {
    std::string text;
    const json reply = json::parse(body);
    for (const auto& part : reply["parts"]) {
      if (part["type"] == "text") text += part["text"].get<std::string>();
    }
    return text;
  }

  static AgentResult<std::string> result_of(const SendHandle& handle) {
    testing::run(handle.wait(), kTurnLimit);
    auto value = handle.take_value();
    if (!value) throw std::runtime_error("the send did not complete: " + handle.failure());
    return std::move(*value);
  }

  // The texts of the user messages the model has been asked to answer.
  std::vector<std::string> asked_texts() {
    std::vector<std::string> texts;
    const auto recorded = testing::fetch_json(model.url("/__peer/requests")).value();
    for (const auto& request : recorded) {
      if (request["path"] != "/v1/chat/completions") continue;
      const json messages = json::parse(request["body"].get<std::string>())["messages"];
      if (messages.empty()) continue;
      const json& content = messages.back()["content"];
      if (content.is_string()) texts.push_back(content);
      if (!content.is_array()) continue;
      std::string joined;
      for (const auto& part : content) joined += part.value("text", "");
      texts.push_back(joined);
    }
    return texts;
  }

  void release(const std::string& name) {
    testing::fetch_text(model.url("/__peer/release/" + name));
  }

  const testing::PeerProcess& model = shared_model();
  // The case's event log, <root>/events.log.
  std::optional<AgentEventLog> log;
};

TEST_F(AgentTurnTest, ReplyComesBackAndTheRequestIsJournaled) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  service->job_session_id = "meeting-1";
  const std::string session = create_agent_session(agent_directory(), "Turn");

  AgentResult<std::string> reply = result_of(send_text(session, "hello"));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply_text(*reply), "Echo: hello");
  const std::string message_id = json::parse(*reply)["info"]["parentID"];

  const fs::path journal = storage::scoped_storage_root(storage::resolve_sessions_root()).value() / "meeting-1" /
                           "data/processing-timing/diagnostics.jsonl";
  std::map<std::string, json> rows;
  std::string text = testing::read_file(journal);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    json row = json::parse(text.substr(start, end - start));
    rows[row["event"]] = row["details"];
  }
  ASSERT_TRUE(rows.contains("model_job_request_started")) << text;
  ASSERT_TRUE(rows.contains("model_job_request_finished")) << text;
  EXPECT_EQ(rows["model_job_request_started"]["request_id"], message_id);
  const json& finished = rows["model_job_request_finished"];
  EXPECT_EQ(finished["request_id"], message_id);
  EXPECT_EQ(finished["http_status"], 200);
  EXPECT_EQ(finished["completed"], true);
  EXPECT_EQ(finished["usage"]["input_tokens"], 10);
  EXPECT_EQ(finished["usage"]["output_tokens"], 5);
  EXPECT_TRUE(finished["elapsed_ms"].is_number());

  // The configuration read before the message holds the relay key in clear; the log does not.
  const std::string events = testing::read_file(root / "events.log");
  EXPECT_NE(events.find(R"("stage":"diagnostic","message":"config")"), std::string::npos) << events;
  EXPECT_EQ(events.find("relay-token"), std::string::npos) << events;
}

// The second turn's request line is written only once the first turn's answer has been
// handled: it waited for the session's lock.
TEST_F(AgentTurnTest, SecondTurnOfASessionPostsAfterTheFirstEnded) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  const std::string session = create_agent_session(agent_directory(), "Serial");
  SendHandle first = send_text(session, "WAIT:first one");
  ASSERT_TRUE(testing::wait_until([&] { return !asked_texts().empty(); }, kTurnLimit));
  SendHandle second = send_text(session, "two");
  release("first");
  AgentResult<std::string> one = result_of(first);
  AgentResult<std::string> two = result_of(second);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(reply_text(*one), "Echo: one");
  EXPECT_EQ(reply_text(*two), "Echo: two");

  std::vector<std::string> order;
  for (const auto& line : stage_lines()) {
    if (line["message"] != "send_message_legacy") continue;
    if (line["stage"] == "server-request") order.push_back("request " + line["detail"]["request"]["parts"][0]["text"].get<std::string>());
    if (line["stage"] == "server-response") order.push_back(line["stage"]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"request WAIT:first one", "server-response", "request two",
                                             "server-response"}));
}

// A turn given up for lack of progress keeps the session's lock until the server has answered
// the aborted turn: the next turn's request line comes after that answer.
TEST_F(AgentTurnTest, TurnGivenUpKeepsTheSessionUntilItsRequestEnds) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  const std::string session = create_agent_session(agent_directory(), "Stalled");
  service->timeout = std::chrono::seconds(1);
  const TurnLimits limits{.abort_interval = std::chrono::milliseconds(200)};
  AgentResult<std::string> stalled = testing::run(send_message(*service, session, "WAIT:never one", limits, *log), kTurnLimit);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().message().starts_with(
      "Message send failed: The agent stopped responding and was cancelled (no turn progress for 1s, elapsed="))
      << stalled.error().message();
  service->timeout = std::chrono::seconds(60);
  AgentResult<std::string> next = testing::run(send_message(*service, session, "two", limits, *log), kTurnLimit);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(reply_text(*next), "Echo: two");

  std::vector<std::string> order;
  for (const auto& line : stage_lines()) {
    if (line["message"] != "send_message_legacy") continue;
    if (line["stage"] == "server-request") order.push_back("request " + line["detail"]["request"]["parts"][0]["text"].get<std::string>());
    if (line["stage"] == "server-response" || line["stage"] == "activity-timeout") order.push_back(line["stage"]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"request WAIT:never one", "activity-timeout", "server-response",
                                             "request two", "server-response"}));
}

// More turns at once than the blocking pool has threads: every one completes, and a probe
// that needs the pool answers while they are all open.
TEST_F(AgentTurnTest, ManyOpenTurnsLeaveTheBlockingPoolFree) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  constexpr int kTurns = 20;
  std::vector<SendHandle> sends;
  for (int i = 0; i < kTurns; ++i) {
    const std::string session = create_agent_session(agent_directory(), fmt::format("Turn {}", i));
    // The common send: send_message would first rewrite the routing, which waits for the
    // running turns of the server to end.
    MessageRequest request;
    request.parts.push_back(TextPart{fmt::format("WAIT:all turn {}", i)});
    request.agent = "notetaker";
    request.model = ModelOverride{"fake", "fake-model"};
    sends.push_back(SendHandle::spawn(send_message_legacy(*service, session, request, TurnLimits{}, *log)));
  }
  // Every turn's request is open: its request line is written as it is dispatched, and the
  // model holds every answer until released.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        int dispatched = 0;
        for (const auto& line : stage_lines()) dispatched += line["stage"] == "server-request" ? 1 : 0;
        return dispatched >= kTurns && !asked_texts().empty();
      },
      kTurnLimit));
  // A client on the shared pool, as most of the application uses.
  EXPECT_TRUE(testing::run(health_check(testing::agent_service_at(service->base_url)), kTurnLimit));
  release("all");
  for (int i = 0; i < kTurns; ++i) {
    AgentResult<std::string> reply = result_of(sends[i]);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply_text(*reply), fmt::format("Echo: turn {}", i));
  }
}

}  // namespace
}  // namespace quorvil::agent
