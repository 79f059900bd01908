// The watch over one agent turn against scripted agent servers: when it gives the turn up,
// how it answers permission requests, and how it meets streams that fail.
#include "agent/turn_guard.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/permission_policy.h"
#include "storage/storage_root.h"
#include "support/agent_peer.h"
#include "support/agent_server.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The blank line ends an event in this stream format; without it a reader would go on waiting for
// more of the same event.
std::string sse(const json& event) { return "data: " + event.dump() + "\n\n"; }

json tool_event(const std::string& session, const std::string& call, const std::string& tool, const std::string& status) {
  return {{"type", "message.part.updated"},
          {"properties",
           {{"part", {{"type", "tool"}, {"sessionID", session}, {"callID", call}, {"tool", tool}, {"state", {{"status", status}}}}}}}};
}

// The extra fields are merged in last, so one with the same key would replace the default.
json ask_event(const std::string& id, const std::string& permission, const json& extra = json::object()) {
  json properties = {{"sessionID", "s1"}, {"id", id}, {"permission", permission}};
  properties.update(extra);
  return {{"type", "permission.asked"}, {"properties", properties}};
}

// A global event stream that sends `events` and then stays open and silent.
json held_stream(const std::vector<json>& events) {
  json chunks = json::array();
  for (const json& event : events) chunks.push_back({{"data", sse(event)}});
  // An empty chunk delayed by 3600 * 1000 ms, one hour, keeps the connection open far beyond the
  // 60 s a test run is given. The guard therefore has to end by its own limits, not because the
  // stream closed.
  chunks.push_back({{"data", ""}, {"delay_ms", 3600 * 1000}});
  return {{"method", "GET"},
          {"path", "/global/event"},
          {"headers", {{"Content-Type", "text/event-stream"}}},
          {"chunks", chunks}};
}

// Opening and watching run in one coroutine, and the opened stream is moved from the first step
// into the second. The parameters are taken by value so that they live in the coroutine's frame;
// the caller passes a temporary service.
core::Task<void> open_and_guard(OpencodeAgentService service, TurnGuardLimits limits) {
  TurnGuardStream opened = co_await open_turn_guard(service, limits);
  co_await run_turn_guard(service, "s1", limits, std::move(opened));
}

class TurnGuardTest : public testing::AgentRootTest {
 protected:
  // Runs the guard to its end; the time it took.
  Clock::duration guard(const std::string& base_url, TurnGuardLimits limits) {
    // The time includes opening the stream, so the tests compare it only with lower bounds. The
    // upper bound is the 60 s given to the run.
    const auto start = Clock::now();
    testing::run(open_and_guard(testing::agent_service_at(base_url), limits), 60s);
    return Clock::now() - start;
  }

  testing::LogCapture logs;
};

// Events that are not JSON, empty or of another session are no progress: the silent turn is
// given up once the limit has passed since the stream opened.
TEST_F(TurnGuardTest, SilentStreamGivesTheTurnUp) {
  const json other = {{"type", "session.status"}, {"properties", {{"sessionID", "s2"}, {"status", "busy"}}}};
  json route = held_stream({other, {{"type", "permission.replied"}, {"properties", {{"sessionID", "s1"}}}}});
  // One chunk carries a line that is not JSON, an empty data line and a comment, so the reader has
  // to split it itself. The type is spelled out with json::object because insert also accepts a
  // braced list of elements, and bare braces could be taken for that.
  route["chunks"].insert(route["chunks"].begin(), json::object({{"data", "data: not json\n\ndata:\n\n: comment\n\n"}}));
  auto peer = testing::scripted_agent_peer(dir, json::array({route}));
  ::testing::internal::CaptureStdout();
  const auto took = guard(peer.url(""), {.no_progress_timeout = 300ms, .tool_ceiling = 60s});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_GE(took, 300ms);
  // The durations are printed in whole seconds, so 300 ms shows as 0s here and in the log line
  // below.
  EXPECT_NE(out.find("[opencode] turn guard connected (session=s1, no_progress_timeout=0s, tool_ceiling=60s)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(logs.contains("[opencode] turn guard: no progress for 0s for session s1"));
}

// Call c1 of s1 starts and never finishes. The completed event belongs to s2 and to another call,
// so it must not end c1: if it did, the guard would stop after about 100 ms instead of 1200 ms.
TEST_F(TurnGuardTest, RunningToolStretchesTheLimitToTheCeiling) {
  auto peer = testing::scripted_agent_peer(
      dir, json::array({held_stream({tool_event("s1", "c1", "bash", "running"), tool_event("s2", "c9", "bash", "completed")})}));
  const auto took = guard(peer.url(""), {.no_progress_timeout = 100ms, .tool_ceiling = 1200ms});
  EXPECT_GE(took, 1200ms);
  // 1200 ms is cut down to whole seconds, hence 1s.
  EXPECT_TRUE(logs.contains("[opencode] turn guard: no progress for 1s for session s1"));
}

// Each request is answered on its own address; a reply that fails keeps the request pending,
// and a pending request brings the short limit back although a tool is running.
TEST_F(TurnGuardTest, PermissionRequestsAnsweredByPolicy) {
  // A real folder under the sessions root. Requests per2 and per3 differ only in their pattern, so
  // this path is what turns the answer from once into reject.
  const std::string foreign = (storage::configured_sessions_root() / "u9").string();
  std::filesystem::create_directories(foreign);
  // The tool event comes first because per2 and per3 refer to its call c1. The id "per/1 x" has a
  // slash and a space to show that ids are encoded before they become part of an address.
  const std::vector<json> events = {
      tool_event("s1", "c1", "read", "running"),
      ask_event("per/1 x", "edit", {{"patterns", {"notes.md"}}}),
      ask_event("per2", "external_directory", {{"tool", {{"callID", "c1"}}}, {"patterns", {"/etc/*"}}}),
      ask_event("per3", "external_directory", {{"tool", {{"callID", "c1"}}}, {"patterns", {foreign + "/*"}}}),
      ask_event("per4", "grep"),
  };
  // Only the answer to per4 is refused, which leaves that one request pending.
  json refused = {{"method", "POST"}, {"path", "/permission/per4/reply"}, {"status", 500}, {"body", "no"}};
  auto peer = testing::scripted_agent_peer(dir, json::array({held_stream(events), refused}));
  ::testing::internal::CaptureStdout();
  // The 600 s ceiling is longer than the 60 s the run may take. If the running tool still
  // stretched the limit while per4 is pending, the run would not finish in time.
  guard(peer.url(""), {.no_progress_timeout = 200ms, .tool_ceiling = 600s});
  const std::string out = ::testing::internal::GetCapturedStdout();

  const std::string directory = percent_encode(agent_directory());
  const std::string reject = permission_reply_body(PermissionAnswer::Reject);
  const std::string once = R"({"reply":"once"})";
  std::vector<std::pair<std::string, std::string>> replies;
  const core::Json recorded = testing::fetch_json(peer.url("/__peer/requests")).value();
  for (const core::Json& entry : recorded) {
    // The filter leaves out the GET that opened the event stream. The raw path is compared, since
    // in a decoded one the slash inside the id would look like a separator.
    if (entry["method"] == "POST") replies.emplace_back(entry["raw_path"], entry["body"]["text"]);
  }
  // The order matters as well: the replies have to arrive in the order of the requests. The
  // refused reply to per4 is listed too, because it was sent, and it appears once.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/permission/per%2F1%20x/reply?directory=" + directory, reject},
      {"/permission/per2/reply?directory=" + directory, once},
      {"/permission/per3/reply?directory=" + directory, reject},
      {"/permission/per4/reply?directory=" + directory, once},
  };
  EXPECT_EQ(replies, expected);
  // Pins the length of the rejection text in bytes, so a change to its wording shows up here.
  EXPECT_EQ(json::parse(reject)["message"].get<std::string>().size(), 301u);
  for (const char* line : {"[opencode] permission per/1 x auto-answered: reject",
                           "[opencode] permission per2 auto-answered: once",
                           "[opencode] permission per3 auto-answered: reject"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // A reply the server refused must not be reported as an answer; it appears in the log as a
  // failure instead.
  EXPECT_EQ(out.find("per4 auto-answered"), std::string::npos) << out;
  EXPECT_TRUE(logs.contains("[opencode] permission reply for per4 failed: HTTP 500 Internal Server Error"));
}

TEST_F(TurnGuardTest, MissingEventEndpointFallsBackToThreeTimesTheLimit) {
  auto peer = testing::scripted_agent_peer(
      dir, json::array({{{"method", "GET"}, {"path", "/global/event"}, {"status", 404}, {"body", "gone"}}}));
  const auto took = guard(peer.url(""), {.no_progress_timeout = 200ms, .tool_ceiling = 60s});
  // Three times the 200 ms limit is 600 ms, well below the 60 s ceiling, so the fallback and not
  // the ceiling ends the wait.
  EXPECT_GE(took, 600ms);
  EXPECT_TRUE(logs.contains("[opencode] turn guard: endpoint returned 404 Not Found, falling back"));
}

// Streams that end, break or carry bytes that are not UTF-8 give the turn up at once; a
// server that cannot be reached leaves the fallback ceiling.
TEST_F(TurnGuardTest, StreamsThatFail) {
  struct Case {
    std::string reply;
    std::string line;
  };
  // The backslashes are doubled so that the escapes reach the peer script as text on its command
  // line, where raw line breaks and the byte 0xff would be awkward to pass.
  const std::string head = "HTTP/1.1 200 OK\\r\\nContent-Type: text/event-stream\\r\\n";
  // The first reply closes after a complete event, which is an orderly end. The second promises
  // 500 bytes but sends only the 10 of "data: {}" and its two line breaks, so the close cuts it
  // short. The third carries 0xff, a byte that cannot occur in UTF-8.
  const std::vector<Case> cases = {
      {head + "Connection: close\\r\\n\\r\\ndata: {}\\n\\n", "[opencode] turn guard: stream ended (server closed connection)"},
      {head + "Content-Length: 500\\r\\n\\r\\ndata: {}\\n\\n", "[opencode] turn guard stream error: "},
      {head + "Connection: close\\r\\n\\r\\ndata: \\xff\\n\\n", "chat-stream progress phase=invalid_stream_encoding"},
  };
  for (const Case& c : cases) {
    auto peer = testing::PeerProcess::start("raw_peer.py", {"--reply", c.reply});
    ASSERT_TRUE(peer) << peer.error().message;
    // Both limits equal the 60 s of the run itself, so the guard can only return in time if the
    // failing stream ends it.
    guard(peer->url(""), {.no_progress_timeout = 60s, .tool_ceiling = 60s});
    EXPECT_TRUE(logs.contains(c.line)) << c.line;
  }
  // The port was free a moment ago and nothing is started on it, so the connection fails. The
  // short limit keeps the fallback wait brief.
  guard(fmt::format("http://127.0.0.1:{}", testing::free_tcp_port()), {.no_progress_timeout = 100ms});
  EXPECT_TRUE(logs.contains("[opencode] turn guard: request failed ("));
}

}  // namespace
}  // namespace quorvil::agent
