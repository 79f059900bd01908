// The send path of one message against a scripted agent server and on its own: the message
// defaults a service gives, the refusals made before anything is sent, the configuration read
// before the message with its keys made tags, the request and its stage lines, and the lock
// that lets one turn of a session run at a time.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/config_snapshot.h"
#include "agent/credential_tag.h"
#include "agent/message_options.h"
#include "agent/self_check_guards.h"
#include "agent/send_message.h"
#include "agent/turn_lock.h"
#include "core/join_handle.h"
#include "sealed_case/mounted_ui_isolation.h"
#include "sealed_case/ui_check_state.h"
#include "support/agent_peer.h"
#include "support/agent_server.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The setting is trimmed and split at its slash, and exactly one slash is needed: "a/b/c" and
// "gpt-5" both give no override. One whole name is rewritten, so "openai/gpt-5.2" becomes
// gpt-5.2-codex under openai-codex while "openai/gpt-5.2-mini" passes unchanged. A missing model
// after the slash is not refused; "openai/" gives an empty model name.
TEST(MessageOptions, ModelSettings) {
  const std::vector<std::pair<std::string, std::optional<ModelOverride>>> cases{
      {"  openai/gpt-5.2 \n", ModelOverride{"openai-codex", "gpt-5.2-codex"}},
      {"openai/gpt-5.2-mini", ModelOverride{"openai", "gpt-5.2-mini"}},
      {"openai/", ModelOverride{"openai", ""}},
      {"a/b/c", std::nullopt},
      {"gpt-5", std::nullopt},
  };
  for (const auto& [setting, expected] : cases) EXPECT_EQ(parse_model_setting(setting), expected) << setting;
}

// The "question" tool is switched off whatever the setting says. A missing setting, a JSON array
// and text that is no JSON all end in the same one-entry object, so a bad setting neither fails
// the message nor drops that entry.
TEST(MessageOptions, ToolsAgentAndVariant) {
  testing::ScopedEnv env("OPENCODE_VARIANT", "high");
  OpencodeAgentService service;
  for (const std::optional<std::string>& tools : {std::optional<std::string>(), std::optional<std::string>("[1,2]"),
                                                   std::optional<std::string>("not json")}) {
    service.tools_json = tools;
    EXPECT_EQ(resolve_message_options(service).tools, (json{{"question", false}}));
  }
  // The object's other entries are kept, but its own "question": true is overwritten with false.
  service.tools_json = R"({"question":true,"bash":false})";
  service.agent = "notetaker";
  MessageOptions plain = resolve_message_options(service);
  EXPECT_EQ(plain.tools, (json{{"bash", false}, {"question", false}}));
  EXPECT_EQ(plain.variant, "high");
  EXPECT_EQ(plain.agent, "notetaker");

  // A job profile takes over two defaults: the variant from the environment is dropped, and the
  // agent "notetaker" gives way to the job analysis agent. "extraction" keeps its name even in a
  // job, and once the profile allows tools "notetaker" is kept as well.
  service.job_profile = sidecars::ResolvedJobProfile{};
  MessageOptions job = resolve_message_options(service);
  EXPECT_EQ(job.variant, std::nullopt);
  EXPECT_EQ(job.agent, "quorvil-job-analysis");
  service.agent = "extraction";
  EXPECT_EQ(resolve_message_options(service).agent, "extraction");
  service.job_profile->profile.tool_use = true;
  service.agent = "notetaker";
  EXPECT_EQ(resolve_message_options(service).agent, "notetaker");
}

// Two rules meet here: a value is tagged because of its field name (apiKey, key) or because it is
// the relay token, whatever field holds it. The relay's address is in the same credentials but
// stays readable, so only the token counts as secret.
TEST(ConfigSnapshot, KeysBecomeTags) {
  OpencodeAgentService service;
  service.credentials = RelayCredentials{"http://relay", "relay-token"};
  const std::string body =
      R"({"provider":{"openai":{"options":{"apiKey":"sk-1","baseURL":"http://relay"}},"x":{"key":"k-2","note":"relay-token"}}})";
  const json redacted = json::parse(redact_credentials(body, service));
  EXPECT_EQ(redacted["provider"]["openai"]["options"]["apiKey"], credential_tag("sk-1"));
  EXPECT_EQ(redacted["provider"]["openai"]["options"]["baseURL"], "http://relay");
  EXPECT_EQ(redacted["provider"]["x"]["key"], credential_tag("k-2"));
  EXPECT_EQ(redacted["provider"]["x"]["note"], credential_tag("relay-token"));
  // Text that does not parse as JSON has no field names to go by, so the token is replaced inside
  // the plain string.
  EXPECT_EQ(redact_credentials("token relay-token here", service),
            fmt::format("token {} here", credential_tag("relay-token")));
}

TEST(TurnLock, OneTurnOfASessionAtATime) {
  auto first = testing::run(lock_agent_turn("http://a", "/d", "ses_1"));
  // The first lock is still held, so this attempt has to wait. It is spawned as a task of its own
  // because running it in place would block the test for good.
  auto second = core::JoinHandle<TurnLock>::spawn(lock_agent_turn("http://a", "/d", "ses_1"));
  // Another session, directory or server is not held up.
  testing::run(lock_agent_turn("http://a", "/d", "ses_2"));
  // The lock's key is server, directory and session together. If one of them were left out of the
  // key, one of these calls would wait for the first lock and never return. Each returned lock is
  // a temporary and is released at the end of its line.
  testing::run(lock_agent_turn("http://a", "/e", "ses_1"));
  testing::run(lock_agent_turn("http://b", "/d", "ses_1"));
  EXPECT_FALSE(second.is_finished());
  { [[maybe_unused]] TurnLock released = std::move(first); }
  // The wait ends only because the first lock was moved into the block above and destroyed there;
  // nothing else releases it.
  testing::run(second.wait());
  EXPECT_EQ(second.end(), core::TaskEnd::Completed);
}

// The check's state is held outside the test, so it is cleared before the first probe and again
// after the last. The probe gives a short code, and the code used here becomes a general
// configuration error that does not repeat it.
TEST(SelfCheckGuards, MountedUiRefusals) {
  sealed_case::install_ui_check_state(std::nullopt);
  EXPECT_EQ(sealed_case::check_mounted_ui_isolation("/checks/root"), "fixed_ui_mode_required");
  EXPECT_EQ(mounted_ui_isolation_error("fixed_ui_mode_required").error().message(),
            "Invalid configuration: Mounted UI fixture isolation changed");
  // With a state installed the probe goes further than the mode and finds that the process does
  // not match the fixture, hence a different code for the same root.
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{4555, "/checks/root", 2, 5});
  EXPECT_EQ(sealed_case::check_mounted_ui_isolation("/checks/root"), "fixture_isolation_changed");
  sealed_case::install_ui_check_state(std::nullopt);

  sidecars::ResolvedJobProfile no_tools;
  no_tools.job = "task_execution";
  sidecars::ResolvedJobProfile with_tools = no_tools;
  with_tools.profile.tool_use = true;
  // The first three fields are what the route is judged by; `allowed` is the expected verdict.
  struct RouteCase {
    std::optional<std::string> job_kind;
    std::optional<std::string> config_error;
    std::optional<sidecars::ResolvedJobProfile> profile;
    bool allowed;
  };
  // The route passes only for the job kind "task_execution", without a configuration error, and
  // with a profile that is either absent or allows tools. Each refused row breaks one of these
  // conditions, and the two allowed rows differ only in having a profile or not.
  const std::vector<RouteCase> cases{
      {"meeting_summary", std::nullopt, std::nullopt, false}, {"task_execution", std::nullopt, no_tools, false},
      {"task_execution", "no route", std::nullopt, false},    {std::nullopt, std::nullopt, std::nullopt, false},
      {"task_execution", std::nullopt, with_tools, true},     {"task_execution", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh request, since an allowed route writes into it: the agent is
    // replaced and the tools given here are removed.
    MessageRequest request;
    request.tools = json{{"bash", true}};
    auto routed = apply_mounted_ui_route(request, c.job_kind, c.config_error, c.profile, "quorvil-mounted-ui-chat");
    EXPECT_EQ(routed.has_value(), c.allowed) << c.job_kind.value_or("-");
    if (c.allowed) {
      EXPECT_EQ(request.agent, "quorvil-mounted-ui-chat");
      EXPECT_EQ(request.tools, std::nullopt);
    } else {
      EXPECT_EQ(routed.error().message(), "Invalid configuration: Mounted UI fixture requires the normal task route");
    }
  }
  // Without a mounted agent name the route does nothing and succeeds, even though the missing job
  // kind would be refused if a name were given.
  MessageRequest untouched;
  untouched.agent = "notetaker";
  EXPECT_TRUE(apply_mounted_ui_route(untouched, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(untouched.agent, "notetaker");
}

class SendPathTest : public testing::AgentRootTest {
 protected:
  // Reads the event log as one JSON object per line. The three bytes ahead of the first object are
  // skipped, as the parser gets only what follows them; a file shorter than that makes substr
  // throw. A log that was never written gives an empty list instead of an error.
  std::vector<json> stage_lines(const fs::path& file) {
    std::vector<json> lines;
    if (!fs::exists(file)) return lines;
    std::string text = testing::read_file(file).substr(3);
    // Only text closed by a newline is parsed, so a last line without one is left out:
    // "{..}\n{..}" gives one entry.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(json::parse(text.substr(start, end - start)));
    }
    return lines;
  }
};

// Each service points at a peer that would record a request, and each breaks a single guard, so
// the error text shows which guard stopped it.
TEST_F(SendPathTest, RefusedBeforeAnythingIsSent) {
  auto peer = testing::scripted_agent_peer(dir, json::array());
  OpencodeAgentService guarded = testing::agent_service_at(peer.url(""));
  guarded.guard_error = "Filesystem guard missing";
  OpencodeAgentService standalone = testing::agent_service_at(peer.url(""));
  standalone.standalone_root = root / "not-a-fixture";
  OpencodeAgentService mounted = testing::agent_service_at(peer.url(""));
  mounted.self_check_root = (root / "ui").string();
  const std::vector<std::pair<OpencodeAgentService, std::string>> cases{
      {guarded, "Invalid configuration: Filesystem guard missing"},
      {standalone, "Invalid configuration: Standalone fixture isolation changed"},
      {mounted, "Invalid configuration: Mounted UI fixture isolation changed"},
  };
  for (const auto& [service, text] : cases) {
    auto sent = testing::run(send_message_legacy(service, "ses_1", MessageRequest{}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), text);
  }
  // The error alone would not prove that nothing went out; the peer's own record of requests does.
  EXPECT_TRUE(testing::fetch_json(peer.url("/__peer/requests")).value().empty());
}

// The configuration is read and logged with its keys as tags, then the message goes to the
// session's percent-encoded address with a message id the stage line does not show yet.
TEST_F(SendPathTest, SnapshotThenThePost) {
  const std::string reply = R"({"info":{"id":"msg_r","role":"assistant"},"parts":[]})";
  // The space and the slash in the session id would change the address if they were sent as they
  // are. The log shows them encoded (ses%20a%2Fb), while the peer lists the decoded path.
  const std::string session = "ses a/b";
  // The token is planted in both kinds of answer: as a key in well-formed JSON, and in the plain
  // text of a failed read. Both ways of redacting must work for the log to stay free of it.
  auto peer = testing::scripted_agent_peer(
      dir, json::array({
               {{"method", "GET"}, {"path", "/config"},
                {"json", {{"provider", {{"openai", {{"options", {{"apiKey", "relay-token"}}}}}}}}}},
               {{"method", "GET"}, {"path", "/config/providers"}, {"status", 500}, {"body", "down relay-token"}},
               {{"method", "POST"}, {"path", "/session/ses a/b/message"}, {"body", reply}},
           }));
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  service.credentials = RelayCredentials{"http://relay", "relay-token"};
  AgentEventLog log(root / "events.log", true);
  MessageRequest request;
  request.parts.push_back(TextPart{"hello"});
  request.agent = "notetaker";
  auto sent = testing::run(send_message_legacy(service, session, request, TurnLimits{}, log));
  ASSERT_TRUE(sent) << sent.error().message();
  // The server's reply comes back as the text it sent, not parsed and written out again.
  EXPECT_EQ(*sent, reply);

  const std::string events = testing::read_file(root / "events.log");
  EXPECT_EQ(events.find("relay-token"), std::string::npos) << events;
  std::vector<std::string> stages;
  json server_request;
  for (const auto& line : stage_lines(root / "events.log")) {
    stages.push_back(line["stage"].get<std::string>() + " " + line["message"].get<std::string>());
    if (line["stage"] == "server-request") server_request = line["detail"];
  }
  // The providers read answers 500 and no answer is scripted for the provider_auth one, yet each
  // leaves its stage line and the message still goes out: a failed diagnostic read does not stop
  // the send.
  EXPECT_EQ(stages, (std::vector<std::string>{"diagnostic config", "diagnostic providers", "diagnostic provider_auth",
                                              "server-request send_message_legacy",
                                              "server-response send_message_legacy"}));
  // The whole object is compared, so a message id in the logged request would fail here. The id is
  // looked for in the posted body further down.
  EXPECT_EQ(server_request["request"],
            (json{{"agent", "notetaker"}, {"parts", json::array({{{"type", "text"}, {"text", "hello"}}})}}));
  EXPECT_EQ(server_request["url"], peer.url("/session/ses%20a%2Fb/message"));
  EXPECT_EQ(server_request["directory"], agent_directory());
  EXPECT_EQ(server_request["activityTimeoutSec"], 180);

  const auto seen = testing::fetch_json(peer.url("/__peer/requests")).value();
  const auto post = std::find_if(seen.begin(), seen.end(), [](const auto& entry) { return entry["method"] == "POST"; });
  ASSERT_NE(post, seen.end());
  EXPECT_EQ((*post)["path"], "/session/ses a/b/message");
  // The peer records the body as a string, so it has to be parsed a second time. The id differs
  // from send to send, which leaves only its prefix to check.
  const json body = json::parse((*post)["body"]["text"].get<std::string>());
  EXPECT_TRUE(body["messageID"].get<std::string>().starts_with("msg_")) << body;
}

// A turn whose event stream stays silent is given up after the activity timeout; its worker
// aborts the turn on the server every interval until the message request ends, and only then
// may the next turn of that session start.
TEST_F(SendPathTest, SilentTurnIsGivenUpAndTheNextWaitsForItsRequest) {
  const std::string reply = R"({"info":{"id":"msg_r","role":"assistant"},"parts":[]})";
  // The event stream opens and then stays silent for an hour, so no progress is ever seen. The
  // message request is answered only after three aborts have arrived, which a worker that aborted
  // once and stopped would never reach.
  auto peer = testing::scripted_agent_peer(
      dir, json::array({
               {{"method", "GET"}, {"path", "/global/event"}, {"headers", {{"Content-Type", "text/event-stream"}}},
                {"chunks", json::array({{{"data", ": open\n\n"}}, {{"data", ""}, {"delay_ms", 3'600'000}}})}},
               {{"method", "POST"}, {"path", "/session/ses_quiet/message"}, {"body", reply},
                {"until", {{"path", "/session/ses_quiet/abort"}, {"count", 3}}}},
               {{"method", "POST"}, {"path", "/session/ses_quiet/abort"}, {"body", "true"}},
           }));
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  service.timeout = std::chrono::seconds(1);
  AgentEventLog log(root / "events.log", true);
  // The turn is given up after one second and aborted every tenth of a second, so the three aborts
  // the peer waits for take well under a second more.
  const TurnLimits limits{.abort_interval = std::chrono::milliseconds(100)};
  MessageRequest request;
  request.parts.push_back(TextPart{"hello"});

  auto first = testing::run(send_message_legacy(service, "ses_quiet", request, limits, log));
  ASSERT_FALSE(first);
  // Only the beginning is compared, because the elapsed time that follows varies from run to run.
  EXPECT_TRUE(first.error().message().starts_with(
      "Message send failed: The agent stopped responding and was cancelled (no turn progress for 1s, elapsed="))
      << first.error().message();
  // The log line holds the same text as the returned error without its "Message send failed: "
  // prefix, elapsed time included, so both must come from one message.
  json given_up;
  for (const auto& line : stage_lines(root / "events.log")) {
    if (line["stage"] == "activity-timeout") given_up = line;
  }
  EXPECT_EQ(given_up["message"], "send_message_legacy");
  EXPECT_EQ("Message send failed: " + given_up["detail"].get<std::string>(), first.error().message());

  // This call starts while the first turn's worker may still be aborting. It must wait for the
  // session's lock and then succeed, not fail because of the turn before it.
  auto second = testing::run(send_message_legacy(service, "ses_quiet", request, limits, log));
  ASSERT_TRUE(second) << second.error().message();

  // In arrival order: the first message, its aborts, and only then the second turn's reads.
  std::vector<std::string> arrivals;
  // The record is kept in a variable of its own: looping directly over the value of the temporary
  // result would leave the loop reading a destroyed object.
  const auto recorded = testing::fetch_json(peer.url("/__peer/requests")).value();
  for (const auto& entry : recorded) {
    if (entry["path"] != "/global/event") arrivals.push_back(entry["method"].get<std::string>() + " " + entry["path"].get<std::string>());
  }
  const auto first_post = std::find(arrivals.begin(), arrivals.end(), "POST /session/ses_quiet/message");
  const auto second_post = std::find(first_post + 1, arrivals.end(), "POST /session/ses_quiet/message");
  ASSERT_NE(second_post, arrivals.end());
  // The first read after the first message marks where the second turn begins, since that turn
  // reads the configuration before it posts. The first turn's own reads lie ahead of first_post
  // and are not counted.
  const auto reads = std::find_if(first_post + 1, second_post, [](const auto& a) { return a.starts_with("GET"); });
  // With the arrivals POST, abort, abort, abort, GET, `reads` is four places after first_post and
  // the difference less one is 3. More aborts are allowed, because the worker may send another
  // before it sees the request end.
  EXPECT_GE(reads - first_post - 1, 3) << "the message request ended on the third abort";
  for (auto it = first_post + 1; it != reads; ++it) EXPECT_EQ(*it, "POST /session/ses_quiet/abort");
  for (auto it = reads; it != second_post; ++it) EXPECT_TRUE(it->starts_with("GET /config") || it->starts_with("GET /provider")) << *it;
}

// The agent may ask a permission as soon as it has the message: the guard's event stream is
// open and greeted before the message goes out, however slowly the server greets it.
TEST_F(SendPathTest, TheGuardListensBeforeTheMessageIsSent) {
  const std::string reply = R"({"info":{"id":"msg_r","role":"assistant"},"parts":[]})";
  const std::string greeting = "data: {\"payload\":{\"type\":\"server.connected\",\"properties\":{}}}\n\n";
  // The greeting is held back for 300 ms and leaves a MARK entry in the peer's record. A send that
  // waited only for the connection and not for the greeting would put its POST ahead of that mark.
  auto peer = testing::scripted_agent_peer(
      dir, json::array({
               {{"method", "GET"}, {"path", "/global/event"}, {"headers", {{"Content-Type", "text/event-stream"}}},
                {"chunks", json::array({{{"data", greeting}, {"delay_ms", 300}, {"mark", "greeting"}},
                                        {{"data", ""}, {"delay_ms", 3'600'000}}})}},
               {{"method", "POST"}, {"path", "/session/ses_g/message"}, {"body", reply}},
           }));
  AgentEventLog log(root / "events.log", true);
  MessageRequest request;
  request.parts.push_back(TextPart{"hello"});
  auto sent = testing::run(send_message_legacy(testing::agent_service_at(peer.url("")), "ses_g", request,
                                               TurnLimits{}, log));
  ASSERT_TRUE(sent) << sent.error().message();

  std::vector<std::string> order;
  const json recorded = testing::fetch_json(peer.url("/__peer/requests")).value();
  for (const auto& entry : recorded) {
    const std::string arrival = entry["method"].get<std::string>() + " " + entry["path"].get<std::string>();
    // The configuration reads are left out, as their place relative to the stream is not what this
    // test fixes.
    if (arrival == "GET /global/event" || arrival.starts_with("MARK") || arrival.starts_with("POST")) {
      order.push_back(arrival);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"GET /global/event", "MARK greeting", "POST /session/ses_g/message"}));
}

}  // namespace
}  // namespace quorvil::agent
