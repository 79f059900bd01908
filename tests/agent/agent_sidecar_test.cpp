// The real agent server launched from an agent service built from a relay key file, with
// the fake model provider: the password guards every route, nothing is installed at start and
// the filesystem guard decides which of the agent's writes happen.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "agent/agent_health.h"
#include "agent/agent_home.h"
#include "agent/agent_sessions.h"
#include "agent/chat_stream.h"
#include "agent/job_registration.h"
#include "agent/message_request.h"
#include "agent/model_catalogue.h"
#include "agent/provider_routing.h"
#include "agent/opencode_agent_service.h"
#include "agent/permission_policy.h"
#include "agent/server_password.h"
#include "agent/task_result.h"
#include "agent/turn_guard.h"
#include "core/net/http_client.h"
#include "settings/api_keys_config.h"
#include "shell/headless/headless_shell.h"
#include "support/agent_peer.h"
#include "support/agent_sidecar.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using core::net::HttpRequest;
using core::net::HttpResponse;

// Serves both as the HTTP timeout of a turn and as the limit for the test's wait on longer tasks.
constexpr std::chrono::seconds kTurnLimit{60};

// This request goes straight through the service's own HTTP client and not through the fixture's
// helpers, so it has to carry the full URL and the authorization header itself.
core::net::HttpRequest turn_request(const OpencodeAgentService& service, const std::string& session,
                                    const std::string& directory, const std::string& text) {
  nlohmann::json body = {{"agent", "notetaker"},
                         {"model", {{"providerID", "fake"}, {"modelID", "fake-model"}}},
                         {"parts", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}};
  HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/session/{}/message?directory={}", service.base_url, session, directory);
  request.body = body.dump();
  request.header("Content-Type", "application/json");
  request.header("Authorization", agent_server_authorization());
  request.timeout = kTurnLimit;
  return request;
}

// One turn watched by the turn guard; the reply's text, or why there is none.
core::Task<std::string> guarded_turn(OpencodeAgentService service, std::string session, std::string directory,
                                     std::string text) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The no-progress limit of 30 seconds is half the request timeout, so a silent turn is ended by
  // the guard before the request itself times out.
  const TurnGuardLimits limits{.no_progress_timeout = std::chrono::seconds(30), .tool_ceiling = std::chrono::seconds(60)};
  // As the send path does: the guard listens before the agent has the message.
  TurnGuardStream opened = co_await open_turn_guard(service, limits);
  // This line and the next only prepare the two operations; both start when the race is awaited.
  // They can use the parameters throughout, because those are taken by value and live in the
  // coroutine's frame.
  auto guard = run_turn_guard(service, session, limits, std::move(opened));
  auto send = service.http->send(turn_request(service, session, directory, text));
  // The operator finishes with the first side that completes and cancels the other. The guard
  // stands on the left, so index 0 means it ended first and index 1 holds the answer to the
  // request.
  auto race = std::move(guard) || std::move(send);
  auto first = co_await std::move(race);
  if (first.index() == 0) co_return "the guard gave the turn up";
  auto& answer = std::get<1>(first);
  // A transport error is returned as ordinary text, so the caller's search for the expected words
  // fails and prints the reason.
  if (!answer) co_return answer.error().message;
  co_return parse_agent_task_result(answer->body).output;
}

// The cases share one server, launched once from the suite's first service, and one fake
// model; both are put back as they started after each case.
class AgentSidecarTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  // The base set-up has to run first, as it provides root. The "outside" folder is created so that
  // a write there cannot fail merely because its parent is missing.
  void SetUp() override {
    ProgramAgentTest::SetUp();
    fs::create_directories(root / "outside");
  }

  // Sends one message and waits for its answer, so callers can look at the file system right after
  // it. It returns void because ASSERT_EQ needs that; a failure leaves this helper but does not by
  // itself end the calling test.
  void turn(const std::string& session, const std::string& directory, const std::string& text) {
    nlohmann::json body = {{"agent", "notetaker"},
                           {"model", {{"providerID", "fake"}, {"modelID", "fake-model"}}},
                           {"parts", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}};
    HttpResponse answer = post_json(fmt::format("/session/{}/message?directory={}", session, directory), body);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // Reads the configuration back from the running server, so the cases check what it took over and
  // not what was sent. EXPECT is used since a function with a return value cannot use ASSERT.
  nlohmann::json global_config() {
    HttpRequest request;
    request.url = "/global/config";
    HttpResponse answer = send(std::move(request));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return nlohmann::json::parse(answer.body);
  }

  // Only a reference: the peer is shared between cases and is not owned by the fixture.
  const testing::PeerProcess& model = shared_model();
};

TEST_F(AgentSidecarTest, GuardKeepsWritesInTheAllowedRoots) {
  // A fatal failure inside a helper only returns from that helper. This wrapper ends the case as
  // well, so nothing below runs against a server that did not start.
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));

  HttpRequest health;
  health.url = "/global/health";
  // The second argument leaves the password out; even the health route then answers 401, and the
  // same request with it gets 200.
  EXPECT_EQ(send(health, false).status, 401);
  HttpResponse healthy = send(health);
  ASSERT_EQ(healthy.status, 200);
  // The whole body is compared, which pins the server version. The plug-in version expected in
  // package.json at the end of this case is the same string, so an upgrade touches both.
  EXPECT_EQ(nlohmann::json::parse(healthy.body), (nlohmann::json{{"healthy", true}, {"version", "1.2.27"}}));

  route_to_model(model.port());
  const std::string directory = agent_directory();
  HttpResponse created = post_json(fmt::format("/session?directory={}", directory), {{"title", "Guard check"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string session = nlohmann::json::parse(created.body).at("id");

  // The message text steers the fake model: the tool name, then the path, then the content. The
  // second write below therefore leaves a file holding "inside".
  turn(session, directory, fmt::format("TOOL:write {} outside", (root / "outside" / "x.txt").string()));
  EXPECT_FALSE(fs::exists(root / "outside" / "x.txt"));
  // The allowed write is the counter-check: without it, the missing file above would also be
  // explained by a write tool that never ran.
  turn(session, directory, fmt::format("TOOL:write {}/y.txt inside", directory));
  EXPECT_EQ(testing::read_file(fs::path(directory) / "y.txt"), "inside");

  // The seeded configuration folder kept the server from installing packages.
  const fs::path config_folder = root / "work/.quorvil/opencode-home/u0/.config/opencode";
  // A lock file would be the trace of an install; the package file next to it must still hold
  // exactly the seeded text.
  EXPECT_FALSE(fs::exists(config_folder / "bun.lock"));
  EXPECT_EQ(testing::read_file(config_folder / "package.json"), R"({"dependencies":{"@opencode-ai/plugin":"1.2.27"}})");
}

// The agent asks before it reads or edits; the turn guard grants the read and refuses the edit
// with the policy message, which reaches the model as the tool's answer.
TEST_F(AgentSidecarTest, TurnGuardAnswersTheAgentsPermissionRequests) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
  // "ask" makes the server raise a permission request for reads and edits, which is what gives the
  // turn guard something to answer.
  route_to_model(model.port(), {{"edit", "ask"}, {"read", "ask"}, {"bash", "deny"}, {"webfetch", "deny"}});
  const std::string directory = agent_directory();
  HttpResponse created = post_json(fmt::format("/session?directory={}", directory), {{"title", "Guarded"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string session = nlohmann::json::parse(created.body).at("id");
  // Written by the test itself, so the read has known content to return without depending on an
  // agent write.
  testing::write_file(fs::path(directory) / "notes.txt", "kept notes");

  ::testing::internal::CaptureStdout();
  // Both turns use one session and run one after the other, each with its own guard. Standard
  // output is captured around them because the guard's answers are looked for there.
  const std::string read =
      testing::run(guarded_turn(*service, session, directory, "TOOL:read " + directory + "/notes.txt"), kTurnLimit);
  const std::string written =
      testing::run(guarded_turn(*service, session, directory, "TOOL:write " + directory + "/z.txt inside"), kTurnLimit);
  // Capture ends before the first check, so that failure messages are printed and not swallowed by
  // the buffer.
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_NE(read.find("kept notes"), std::string::npos) << read;
  // The refusal has to show up in the reply text as well: that proves the model was told why, and
  // not just that no file appeared.
  EXPECT_NE(written.find(WRITE_POLICY_MESSAGE), std::string::npos) << written;
  EXPECT_FALSE(fs::exists(fs::path(directory) / "z.txt"));
  // The read is granted with "once" and the edit answered with "reject"; both turns share the
  // captured output, so both lines are expected in it.
  EXPECT_NE(out.find("auto-answered: once"), std::string::npos) << out;
  EXPECT_NE(out.find("auto-answered: reject"), std::string::npos) << out;
}

// A chat turn sent under a subscription: the reply, streamed by the model in several pieces,
// reaches the chat as tokens in order; the turn closes on the stream (busy, then idle).
TEST_F(AgentSidecarTest, ChatTurnStreamsItsReplyAsTokens) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
  route_to_model(model.port());
  const std::string directory = agent_directory();
  HttpResponse created = post_json(fmt::format("/session?directory={}", directory), {{"title", "Chat"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string session = nlohmann::json::parse(created.body).at("id");

  shell::HeadlessShell shell;
  std::mutex mutex;
  std::vector<std::string> tokens;
  shell.set_event_observer([&](const shell::EmittedEvent& event) {
    // Other events are dropped before the payload is read, since at() throws when the key is
    // absent.
    if (event.event != "chat:event") return;
    // The observer may be called from a thread other than the test's, so the list is guarded here
    // and again when it is read.
    std::lock_guard lock(mutex);
    tokens.push_back(event.payload.at("token").get<std::string>());
  });
  ChatStreamRequest request{service->base_url, ShellTarget{&shell}, session, "meeting1", ChatRun{"run1", "chat1"}, {}};
  const OpencodeAgentService agent = *service;
  // The message is handed over as a callback and not sent here, which leaves it to the chat stream
  // when to send. The callback borrows agent and session by reference; both outlive it because the
  // run below blocks until the turn is over.
  TurnSend send = [&](std::shared_ptr<TurnIdWatch> turn_id) {
    MessageRequest message;
    message.agent = "notetaker";
    message.model = ModelOverride{"fake", "fake-model"};
    message.parts.push_back(TextPart{"one two three"});
    return send_chat_message(agent, session, std::move(message), std::move(turn_id));
  };
  testing::LogCapture logs;
  auto result = testing::run(send_with_chat_stream(std::move(request), send), kTurnLimit);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->output, "Echo: one two three");

  std::lock_guard lock(mutex);
  // More than one token is required because a single token with the whole reply would pass the
  // joined comparison without any streaming.
  EXPECT_GT(tokens.size(), 1u);
  std::string joined;
  for (const std::string& token : tokens) joined += token;
  EXPECT_EQ(joined, "Echo: one two three");
  EXPECT_TRUE(logs.contains("chat-stream progress phase=turn_drained"));
  // The trailing space closes the number: with 3 tokens the pattern is "emitted_tokens=3 ", which
  // a logged 31 does not match.
  EXPECT_TRUE(logs.contains(fmt::format("emitted_tokens={} ", tokens.size())))
      << "the closed line counts the tokens sent";
  EXPECT_TRUE(logs.contains("chat-stream progress phase=turn_closed"));
}

// Walks one session through its life on the real server: created, found, aborted, deleted, then no
// longer found.
TEST_F(AgentSidecarTest, SessionsCreatedVerifiedAbortedAndStale) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
  EXPECT_TRUE(testing::run(health_check(*service)));
  const std::string directory = agent_directory();
  auto created = testing::run(create_session_in_dir(*service, directory), kTurnLimit);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_TRUE(created->starts_with("ses_")) << *created;
  // Nothing in this case sets up routing explicitly, so the relay key in the server's
  // configuration must have been put there by the session creation above.
  EXPECT_EQ(global_config()["provider"]["openai"]["options"]["apiKey"], "relay-token")
      << "creating a session routes the server first";
  EXPECT_TRUE(testing::run(verify_opencode_session(*service, *created)));
  // No turn was ever sent to this session; aborting an idle one still counts as success.
  EXPECT_EQ(testing::run(abort_session(*service, *created, directory, true)), true);

  HttpRequest remove;
  remove.method = "DELETE";
  remove.url = fmt::format("/session/{}?directory={}", *created, directory);
  ASSERT_EQ(send(remove).status, 200);
  // A deleted session and an id that never existed both give a plain false. The second id contains
  // a space and a slash, characters that have a meaning of their own in a URL path.
  EXPECT_FALSE(testing::run(verify_opencode_session(*service, *created)));
  EXPECT_FALSE(testing::run(verify_opencode_session(*service, "ses_no such/session")));

  // Without a directory argument the session must still be one that the same server can verify
  // afterwards.
  auto in_working_directory = testing::run(create_session(*service), kTurnLimit);
  ASSERT_TRUE(in_working_directory) << in_working_directory.error().message();
  EXPECT_TRUE(testing::run(verify_opencode_session(*service, *in_working_directory)));
}

TEST_F(AgentSidecarTest, RoutingPointsTheBuiltInProvidersAtTheRelay) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
  const std::string directory = agent_directory();
  const std::string relay = fmt::format("http://127.0.0.1:{}/v1", model.port());
  AgentEventLog log(root / "events.log", true);

  ASSERT_TRUE(testing::run(ensure_sidecar_routing(*service, directory, log), kTurnLimit));
  nlohmann::json config = global_config();
  // Both provider ids have to carry the relay address and the key; a model chosen under either one
  // then goes to the relay.
  for (const char* id : {"openai", "openai-codex"}) {
    EXPECT_EQ(config["provider"][id]["api"], relay) << id;
    EXPECT_EQ(config["provider"][id]["options"]["apiKey"], "relay-token") << id;
  }
  EXPECT_TRUE(config["agent"]["extraction"]["prompt"].get<std::string>().starts_with(
      "You are a meeting transcript analysis agent."));
  // Flattens each logged stage to "stage provider status", reading the log afresh on every call.
  // Missing fields become an empty string and 0, which is why the configuration entry reads
  // "provider-config  0" with two spaces.
  auto stages = [&] {
    std::vector<std::string> out;
    for (const auto& line : stage_lines()) {
      out.push_back(line["stage"].get<std::string>() + " " + line["detail"].value("providerID", std::string()) + " " +
                    std::to_string(line["detail"].value("status", 0)));
    }
    return out;
  };
  // The order is part of the check: the configuration is patched first, then the key is registered
  // for one provider after the other.
  EXPECT_EQ(stages(), (std::vector<std::string>{"provider-config  0", "provider-auth openai 200",
                                                "provider-auth openai-codex 200"}));

  // Routed already: no second patch, but the key is registered again.
  ASSERT_TRUE(testing::run(ensure_sidecar_routing(*service, directory, log), kTurnLimit));
  // Three lines from the first pass plus two key registrations make 5; a second patch of the
  // configuration would have made it 6.
  EXPECT_EQ(stages().size(), 5u);
  EXPECT_EQ(stages().back(), "provider-auth openai-codex 200");
}

// Jobs sharing one profile register it once, even when they start together; the server then
// lists the job's model, and the Responses protocol reaches the relay without any install.
TEST_F(AgentSidecarTest, ConcurrentJobsRegisterTheirProfileOnce) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
  const std::string directory = agent_directory();

  // A copy, so the job's profile stays out of the fixture's own service.
  OpencodeAgentService job = *service;
  sidecars::ResolvedJobProfile profile = testing::summary_job_profile("", 'c');
  // The base ends in "/v1" here, so the model peer later records the request under
  // "/v1/responses".
  profile.relay_base = fmt::format("http://127.0.0.1:{}/v1", model.port());
  profile.profile.channel_id = 1;
  profile.profile.context_window = 128000;
  profile.profile.output_limit = 4096;
  job.job_profile = profile;
  job.job_model_required = true;

  testing::LogCapture logs;
  std::vector<std::thread> jobs;
  // The threads only count their successes and the test's thread does the checking. The counter is
  // atomic because all eight may raise it at once.
  std::atomic<int> routed{0};
  for (int i = 0; i < 8; ++i) {
    jobs.emplace_back([&] {
      // Both layers of the result have to be good before a job counts, so a total of 8 means that
      // every job got its routing.
      auto hold = core::Runtime::global().block_on(acquire_sidecar_routing(job, directory), kTurnLimit);
      if (hold && *hold) ++routed;
    });
  }
  // The threads hold references to locals of this test, so they must all have ended before the
  // results are read.
  for (auto& thread : jobs) thread.join();
  EXPECT_EQ(routed.load(), 8);
  // Eight jobs but one log line: the jobs that did not write the entry still succeeded, as the
  // count above shows.
  EXPECT_EQ(logs.count("OpenCode job registration written"), 1u);
  // The server answers the entry as it was written, so a later job writes nothing.
  ASSERT_TRUE(testing::run(ensure_sidecar_routing(job, directory), kTurnLimit));
  EXPECT_EQ(logs.count("OpenCode job registration written"), 1u);

  // The provider id is derived from the profile, so a request has to use this value to reach the
  // registered entry.
  const ModelOverride wanted{job_provider_id(profile), "gpt-6-sol"};
  AgentEventLog log(root / "events.log", true);
  EXPECT_EQ(testing::run(resolve_model_override(job, wanted, directory, log), kTurnLimit), wanted);
  // A model the catalogue never lists is looked for until the job's limit, here two seconds of
  // looks a quarter of a second apart, then refused.
  auto unknown =
      testing::run(resolve_model_override(job, ModelOverride{wanted.provider_id, "gpt-0"}, directory, log, std::chrono::seconds(2)));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().detail.starts_with("Configured Quorvil job model")) << unknown.error().detail;

  HttpResponse created = post_json(fmt::format("/session?directory={}", directory), {{"title", "Job"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string session = nlohmann::json::parse(created.body).at("id");
  nlohmann::json body = {{"agent", "quorvil-job-analysis"},
                         {"model", {{"providerID", wanted.provider_id}, {"modelID", wanted.model_id}}},
                         {"parts", nlohmann::json::array({{{"type", "text"}, {"text", "Summarise"}}})}};
  HttpResponse answer = post_json(fmt::format("/session/{}/message?directory={}", session, directory), body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  nlohmann::json reply = nlohmann::json::parse(answer.body);
  // Status 200 is not taken as proof of a good turn: the reply is also checked for an error in its
  // own info block.
  EXPECT_FALSE(reply["info"].contains("error")) << answer.body;
  std::string text;
  // A reply can hold parts of other types, so only the text parts are joined before comparing.
  for (const auto& part : reply["parts"]) {
    if (part["type"] == "text") text += part["text"].get<std::string>();
  }
  EXPECT_EQ(text, "Echo: Summarise");
  auto requests = testing::fetch_json(model.url("/__peer/requests")).value();
  ASSERT_FALSE(requests.empty());
  // The peer records requests in order, so the last one belongs to the turn just sent.
  EXPECT_EQ(requests.back()["path"], "/v1/responses");
  EXPECT_EQ(requests.back()["headers"]["Authorization"], "Bearer relay-token");
  const fs::path config_folder = root / "work/.quorvil/opencode-home/u0/.config/opencode";
  // is_empty throws for a missing path, so this also requires that the folder exists.
  EXPECT_TRUE(fs::is_empty(config_folder / "node_modules")) << "nothing was installed";
}

// The summary cache plug-in, loaded by the real server, splits the transcript of an
// extraction request to a meeting-summary relay off behind a cache breakpoint.
TEST_F(AgentSidecarTest, SummaryRequestCarriesTheTranscriptBehindACacheBreakpoint) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(model.port()));
  const std::string directory = agent_directory();
  AgentEventLog log(root / "events.log", true);
  // Two registrations are made in this case: the plain service is routed here, the job's profile
  // further down.
  ASSERT_TRUE(testing::run(ensure_sidecar_routing(*service, directory, log), kTurnLimit));

  OpencodeAgentService job = *service;
  // This relay base has no "/v1". The path expected below, with the profile version and
  // "meeting_summary", is built on top of it.
  sidecars::ResolvedJobProfile profile =
      testing::summary_job_profile(fmt::format("http://127.0.0.1:{}", model.port()), 'd');
  profile.profile.channel_id = 1;
  profile.profile.context_window = 128000;
  profile.profile.output_limit = 4096;
  job.job_profile = profile;
  ASSERT_TRUE(testing::run(ensure_sidecar_routing(job, directory), kTurnLimit));

  HttpResponse created = post_json(fmt::format("/session?directory={}", directory), {{"title", "Summary"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string session = nlohmann::json::parse(created.body).at("id");
  // The tags mark where the transcript begins and ends. There is text on both sides, so the case
  // shows what happens to the part after the closing tag.
  const std::string prompt =
      "Summarise this meeting.\n<quorvil-meeting-transcript>\nA: hello\n</quorvil-meeting-transcript>\nIn English.";
  nlohmann::json body = {{"agent", "extraction"},
                         {"model", {{"providerID", job_provider_id(profile)}, {"modelID", "gpt-6-sol"}}},
                         {"parts", nlohmann::json::array({{{"type", "text"}, {"text", prompt}}})}};
  HttpResponse answer = post_json(fmt::format("/session/{}/message?directory={}", session, directory), body);
  ASSERT_EQ(answer.status, 200) << answer.body;

  auto requests = testing::fetch_json(model.url("/__peer/requests")).value();
  ASSERT_FALSE(requests.empty());
  const auto& sent = requests.back();
  EXPECT_EQ(sent["path"], fmt::format("/api/model-job-relay/{}/meeting_summary/v1/responses", profile.version));
  EXPECT_FALSE(sent["headers"].contains("x-quorvil-desktop-summary-cache")) << "the marker never leaves the server";
  // The peer recorded the body as a string inside its own JSON, so it needs a second parse.
  nlohmann::json input = nlohmann::json::parse(sent["body"].get<std::string>())["input"];
  std::vector<nlohmann::json> users;
  for (const auto& item : input) {
    // Items of other roles are skipped, and value() with a default copes with items that have no
    // role at all.
    if (item.value("role", "") == "user") users.push_back(item);
  }
  // The single text part sent above must arrive as two user items; the count is asserted first
  // because both are indexed below.
  ASSERT_EQ(users.size(), 2u) << input.dump();
  EXPECT_EQ(users[0]["content"][0]["text"],
            "Summarise this meeting.\n<quorvil-meeting-transcript>\nA: hello\n</quorvil-meeting-transcript>");
  // The breakpoint sits on the first item, the one ending with the transcript, so the closing
  // instruction stays behind it.
  EXPECT_EQ(users[0]["content"][0]["prompt_cache_breakpoint"], (nlohmann::json{{"mode", "explicit"}}));
  // The cut falls directly after the closing tag: the line break starts the second item, and the
  // two texts joined give the original prompt unchanged.
  EXPECT_EQ(users[1]["content"][0]["text"], "\nIn English.");
}

}  // namespace
}  // namespace quorvil::agent
