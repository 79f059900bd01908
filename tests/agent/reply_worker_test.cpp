// The request worker of a turn against a scripted agent server: which answers are this turn's
// reply (by creation time, parent message, or a compaction continuing the turn), the texts of
// those that are not, what the timing row records, and the aborts of a cancelled turn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "agent/agent_http.h"
#include "agent/reply_checks.h"
#include "agent/reply_worker.h"
#include "support/agent_peer.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "core/join_handle.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The moment creation times are measured against. A reply created at 1700000000001, 1000 ms
// earlier, is still accepted; one at 1700000000000, 1001 ms earlier, is refused.
constexpr std::uint64_t kRequestStartedMs = 1'700'000'001'001;
constexpr std::string_view kTurn = "msg_turn";

// Builds an answer with no parts. The id and role are written last, so a case can add members such
// as time, parentID or error but cannot change those two.
json reply_info(json info) {
  info["id"] = "msg_reply";
  info["role"] = "assistant";
  return {{"info", std::move(info)}, {"parts", json::array()}};
}

// One message as the session history lists it. The id, session and role set here win over members
// of the same name in extra.
json history_item(const std::string& session, const std::string& id, const std::string& role, json extra,
                  json parts = json::array()) {
  extra["id"] = id;
  extra["sessionID"] = session;
  extra["role"] = role;
  return {{"info", std::move(extra)}, {"parts", std::move(parts)}};
}

// The turn, an automatic compaction, its summary, the synthetic continuation and the reply
// answering that continuation.
json compacted_history(const std::string& session) {
  // The reply's parentID is msg_k and not msg_turn, so judged by its parent alone it would be
  // refused like the foreign_parent case. The messages between the two are what ties it to the
  // turn.
  return json::array({
      history_item(session, std::string(kTurn), "user", json::object(), json::array({{{"type", "text"}, {"text", "hi"}}})),
      history_item(session, "msg_c", "user", json::object(), json::array({{{"type", "compaction"}, {"auto", true}}})),
      history_item(session, "msg_s", "assistant", {{"parentID", "msg_c"}, {"summary", true}, {"finish", "stop"}}),
      history_item(session, "msg_k", "user", json::object(),
                   json::array({{{"type", "text"}, {"text", "Continue"}, {"synthetic", true}}})),
      history_item(session, "msg_reply", "assistant", {{"parentID", "msg_k"}, {"finish", "stop"}}),
  });
}

// The result and the timing row are judged apart: a body can come back as the result while the row
// says the turn did not complete, as for not_json and provider_status_599.
struct WorkerReplyCase {
  std::string name;
  int status;
  std::string body;
  // Empty: the body is the result.
  std::string error;
  json timing;  // members the finished timing row must hold (null: must not hold)
};

class ReplyWorkerTest : public ::testing::Test {
 protected:
  // Builds the work for one turn with its lock already held, since lock_agent_turn is run to its
  // end here. The lock is taken for the base URL, directory and session together; the cases use a
  // session each, so none competes for another's lock.
  ReplyWork work_for(const OpencodeAgentService& service, const std::string& session, const fs::path& timing_dir,
                     core::CancelToken cancel = {}) {
    auto request = agent_request(service, "POST", fmt::format("/session/{}/message", percent_encode(session)), "/work",
                                 std::chrono::seconds(30));
    request.body = "{}";
    core::Json details = core::Json::object();
    // Goes into the timing details, and the cases look for it in the finished row, which ties that
    // row to the turn.
    details["request_id"] = std::string(kTurn);
    // The abort interval of 50 ms keeps the cancellation test short: the three aborts it waits for
    // take a fraction of a second.
    return ReplyWork{
        .request = std::move(request),
        .service = service,
        .session_id = session,
        .message_id = std::string(kTurn),
        .directory = "/work",
        .request_started_ms = kRequestStartedMs,
        .started = std::chrono::steady_clock::now(),
        .timing = diagnostics::ModelJobTiming(timing_dir, std::move(details), std::chrono::steady_clock::now()),
        .cancel = std::move(cancel),
        .holds = TurnHolds{{}, testing::run(lock_agent_turn(service.base_url, "/work", session)), {}},
        .limits = TurnLimits{.abort_interval = std::chrono::milliseconds(50)},
    };
  }

  // Reads the first line only and expects the finished event there, so a timing folder must serve
  // a single worker run. Without a newline, find gives npos and the whole text is parsed.
  json finished_row(const fs::path& timing_dir) {
    std::string text = testing::read_file(timing_dir / "diagnostics.jsonl");
    json row = json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(row["event"], "model_job_request_finished");
    return row["details"];
  }

  testing::TempDir dir;
};

TEST_F(ReplyWorkerTest, RepliesCheckedAgainstTheTurn) {
  // The provider's status is recorded at 599, while 600 leaves the member out. Neither makes the
  // call fail: the body is still returned, and the row alone says that the turn did not complete.
  // A body of nothing but whitespace counts as empty and does fail.
  const std::vector<WorkerReplyCase> cases{
      {"created_1000ms_before", 200, reply_info({{"time", {{"created", kRequestStartedMs - 1000}}}}).dump(), "",
       {{"completed", true}, {"http_status", 200}}},
      {"created_1001ms_before", 200, reply_info({{"time", {{"created", kRequestStartedMs - 1001}}}}).dump(),
       "Message send failed: The agent produced no reply for this turn (opencode answered with a message created "
       "1001ms before the request was sent)",
       {{"completed", false}, {"error_category", "reply_correlation_failed"}, {"http_status", 200}}},
      {"foreign_parent", 200, reply_info({{"parentID", "msg_other"}, {"sessionID", "ses_foreign_parent"}}).dump(),
       "Message send failed: The agent produced no reply for this turn (opencode answered with a message replying to "
       "msg_other rather than this turn's msg_turn)",
       {{"error_category", "reply_correlation_failed"}}},
      {"compaction", 200, compacted_history("ses_compaction").back().dump(), "", {{"completed", true}}},
      {"parent_is_the_turn", 200,
       reply_info({{"parentID", kTurn}, {"tokens", {{"input", 7}, {"output", 3}, {"cache", {{"read", 2}}}}}}).dump(), "",
       {{"usage", {{"cached_input_tokens", 2}, {"input_tokens", 7}, {"output_tokens", 3}}}}},
      {"blank_201", 201, " \n\t \n", "Message send failed: server returned 200 with empty body (model may be unavailable)",
       {{"http_status", 201}, {"error_category", "sidecar_or_provider_error"}}},
      {"provider_status_599", 200, reply_info({{"error", {{"data", {{"statusCode", 599}}}}}}).dump(), "",
       {{"provider_http_status", 599}, {"completed", false}, {"error_category", "sidecar_or_provider_error"}}},
      {"provider_status_600", 200, reply_info({{"error", {{"data", {{"statusCode", 600}}}}}}).dump(), "",
       {{"provider_http_status", nullptr}, {"completed", false}}},
      {"job_without_tools", 200,
       reply_info({{"error", {{"data", {{"message", "this job profile does not support tools"}}}}}}).dump(), "",
       {{"error_category", "job_tools_disallowed"}}},
      {"server_error", 500, "broken", "Message send failed: HTTP 500 Internal Server Error: broken",
       {{"http_status", 500}}},
      {"not_json", 200, "plain words", "", {{"completed", false}, {"error_category", "sidecar_or_provider_error"}}},
  };
  json routes = json::array();
  for (const auto& c : cases) {
    // The case's name is part of the session id, so one server can hold all the answers, each
    // under its own path.
    routes.push_back({{"method", "POST"}, {"path", fmt::format("/session/ses_{}/message", c.name)}, {"status", c.status},
                      {"body", c.body}, {"headers", {{"Content-Type", "application/json"}}}});
  }
  // History is scripted for the compaction case alone, where it is needed to follow msg_k back to
  // msg_turn.
  routes.push_back({{"method", "GET"}, {"path", "/session/ses_compaction/message"}, {"json", compacted_history("ses_compaction")}});
  auto peer = testing::scripted_agent_peer(dir, routes);
  const OpencodeAgentService service = testing::agent_service_at(peer.url(""));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One folder per case, because finished_row takes the first row it finds.
    const fs::path timing_dir = dir / c.name;
    auto result = testing::run(run_reply_worker(work_for(service, "ses_" + c.name, timing_dir)));
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      // The answer is handed back unchanged, even when it is not JSON.
      EXPECT_EQ(*result, c.body);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
    const json row = finished_row(timing_dir);
    EXPECT_EQ(row["request_id"], kTurn);
    EXPECT_TRUE(row.contains("elapsed_ms"));
    for (const auto& [key, value] : c.timing.items()) {
      // A null in the table stands for absence: the member must not be in the row at all, not even
      // as null.
      if (value.is_null()) {
        EXPECT_FALSE(row.contains(key)) << key;
      } else {
        EXPECT_EQ(row[key], value) << key;
      }
    }
  }
}

// A turn given up while its request is open is aborted on the server again and again until
// the request ends; the late answer is still checked.
TEST_F(ReplyWorkerTest, CancelledTurnIsAbortedUntilTheRequestEnds) {
  const std::string reply = reply_info({{"parentID", kTurn}}).dump();
  // The peer holds back the answer to the message until three aborts have arrived, so a worker
  // that aborted only once would leave the request open.
  auto peer = testing::scripted_agent_peer(
      dir, json::array({{{"method", "POST"}, {"path", "/session/ses_slow/message"}, {"body", reply},
                         {"until", {{"path", "/session/ses_slow/abort"}, {"count", 3}}}},
                        {{"method", "POST"}, {"path", "/session/ses_slow/abort"}, {"body", "true"}}}));
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  // The watch is held by a shared pointer, so the copy of the service inside the work publishes
  // into the same one that is read below.
  service.turn_id = std::make_shared<core::Watch<std::optional<std::string>>>(std::nullopt);
  core::CancelToken cancel;
  // Spawned rather than run to its end, because the test has to act while the request is open.
  auto worker = core::JoinHandle<AgentResult<std::string>>::spawn(
      run_reply_worker(work_for(service, "ses_slow", dir / "slow", cancel)));
  // Cancelling has to wait until the server has seen the message. Before that the worker could
  // stop ahead of dispatch, as in the next test, and no abort would be sent.
  ASSERT_TRUE(testing::wait_until([&] {
    auto seen = testing::fetch_json(peer.url("/__peer/requests"));
    return seen && !seen->empty();
  }));
  EXPECT_EQ(service.turn_id->get(), kTurn) << "the turn's id is told as it is dispatched";
  cancel.cancel();
  testing::run(worker.wait());
  auto result = worker.take_value();
  // There are two layers to rule out: a joined task that left no value, and a value that is an
  // error instead of a reply.
  ASSERT_TRUE(result && *result) << (result ? result->error().message() : "no result");
  EXPECT_EQ(**result, reply);
  auto seen = testing::fetch_json(peer.url("/__peer/requests")).value();
  // Entry 0 is the message itself, so the check begins at 1. Whatever follows must be an abort;
  // the count is left open, as one more may go out before the answer arrives.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["path"], "/session/ses_slow/abort");
    EXPECT_EQ(seen[i]["body"]["text"], R"({"force":true})");
  }
}

TEST_F(ReplyWorkerTest, CancelledBeforeDispatchSendsNothing) {
  // The peer has no routes, and its request log must stay empty: the token is already cancelled
  // when the worker starts.
  auto peer = testing::scripted_agent_peer(dir, json::array());
  const OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  core::CancelToken cancel;
  cancel.cancel();
  auto result = testing::run(run_reply_worker(work_for(service, "ses_x", dir / "x", cancel)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Message send failed: The agent request was cancelled before dispatch");
  EXPECT_TRUE(testing::fetch_json(peer.url("/__peer/requests")).value().empty());
}

TEST(ReplyChecks, CreationTimesAndParents) {
  auto created = [](json value) { return read_reply_created_ms(json{{"info", {{"time", {{"created", value}}}}}}); };
  EXPECT_EQ(created(5), 5u);
  // A negative integer wraps as an unsigned number, so -1 becomes the largest value.
  // Floating-point numbers are truncated and clamped instead: 12.9 gives 12, -3.5 gives 0 and 1e30
  // gives the largest value.
  EXPECT_EQ(created(-1), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(created(12.9), 12u);
  EXPECT_EQ(created(-3.5), 0u);
  EXPECT_EQ(created(1e30), std::numeric_limits<std::uint64_t>::max());
  // Text is not parsed as a number; a quoted 5 counts as no creation time.
  EXPECT_EQ(created("5"), std::nullopt);
  EXPECT_EQ(read_reply_created_ms(json{{"info", json::object()}}), std::nullopt);
  // The parent is read under several spellings in a fixed order, and one that holds no string is
  // passed over: the 3 under parentID gives way to b. An info that is not an object yields no
  // parent instead of throwing.
  EXPECT_EQ(read_reply_parent_id(json{{"info", {{"parentId", "a"}, {"parent_id", "b"}}}}), "a");
  EXPECT_EQ(read_reply_parent_id(json{{"info", {{"parentID", 3}, {"parent_id", "b"}}}}), "b");
  EXPECT_EQ(read_reply_parent_id(json{{"info", "x"}}), std::nullopt);
}

// A preview of an answer: its first characters, each byte that starts no valid sequence
// counting as one U+FFFD.
TEST(ReplyChecks, PreviewsKeepTheFirstCharacters) {
  EXPECT_EQ(leading_chars("abc", 5), "abc");
  EXPECT_EQ(leading_chars("abc", 0), "");
  // The limit counts characters, not bytes: the two kept here take three bytes.
  EXPECT_EQ(leading_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  // The literal is split before b because a hex escape takes in every hex digit after it, and b is
  // one. The limit of 3 is used up by a, the replacement for FF and the four-byte character.
  EXPECT_EQ(leading_chars("a\xFF\xF0\x9F\x98\x80" "b", 3), "a\xEF\xBF\xBD\xF0\x9F\x98\x80");
  // A sequence cut short is replaced byte by byte: two bytes give two replacements, still under
  // the limit of 4.
  EXPECT_EQ(leading_chars("\xE2\x82", 4), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvil::agent
